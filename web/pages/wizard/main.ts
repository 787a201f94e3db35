// SPDX-License-Identifier: GPL-3.0-or-later
import { mount } from 'svelte';
import '../shared/base.css';
import '../settings/settings.css';
import './wizard.css';
import App from './App.svelte';
import { keepTabInPage } from '../shared/focus-cycle';

mount(App, { target: document.getElementById('app') as HTMLElement });
keepTabInPage();
