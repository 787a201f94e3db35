// SPDX-License-Identifier: GPL-3.0-or-later
import { mount } from 'svelte';
import '../shared/base.css';
import { isPreview } from '../../bridge/index';
import App from './App.svelte';
import { keepTabInPage } from '../shared/focus-cycle';
import { startScriptRuns } from './script-runs';

mount(App, { target: document.getElementById('app') as HTMLElement });
keepTabInPage();
if (!isPreview()) {
  startScriptRuns().catch((error: unknown) => console.error('quillet: scripted runs are unavailable', error));
}
