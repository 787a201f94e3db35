import { mount } from 'svelte';
import '../shared/base.css';
import WindowPage from '../shared/WindowPage.svelte';

mount(WindowPage, { target: document.getElementById('app') as HTMLElement, props: { title: 'Quillet Settings' } });
