// SPDX-License-Identifier: GPL-3.0-or-later
// Saves screenshots of every wizard step in the light and the dark theme, in preview mode,
// for a look at them:
//
//   cd web && node tests/wizard/screenshots.mjs [output-folder]   (default /tmp/quillet-wizard-shots)
import { eachScheme, outputFolder, withBuiltPage } from '../panel/preview-page.mjs';

const out = await outputFolder('/tmp/quillet-wizard-shots');

const setup = () => {
  window.__quilletDevAxTrusted = false;
  window.__quilletDevLocalProbe = async () => ({ ollama: ['llama3.2:3b', 'qwen2.5:7b'], lmstudio: null });
};

await withBuiltPage('wizard.html', (browser, pageUrl) =>
  eachScheme(browser, pageUrl, out, { viewport: { width: 820, height: 700 }, scripts: [[setup]], settleMs: 300 }, async (page, shot) => {
    const next = () => page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('heading', { name: 'Welcome to Quillet' }).waitFor();
    await shot('1-welcome');
    await next();
    await page.getByRole('button', { name: /Free with Google/ }).click();
    await page.getByRole('button', { name: /Add a free fallback/ }).click();
    await shot('2-model-free');
    await page.getByRole('button', { name: /Bring your own key/ }).click();
    await page.getByRole('button', { name: 'OpenAI', exact: true }).click();
    await shot('2-model-cloud');
    await page.getByRole('button', { name: /Run it on this computer/ }).click();
    await page.getByRole('button', { name: 'qwen2.5:7b' }).click();
    await shot('2-model-local');
    await next();
    await shot('3-template');
    await next();
    await shot('4-permissions');
    await next();
    await shot('5-try-it');
    await page.getByRole('button', { name: 'Simulate success (dev)' }).click();
    await shot('5-try-it-done');
  }),
);
