// SPDX-License-Identifier: GPL-3.0-or-later
// Saves screenshots of the Templates section, the template editor (simple and pipeline, with the
// consent sheet of a live test), the icon picker and the import dialog, in the light and the dark
// theme, in preview mode, for a look at them:
//
//   cd web && node tests/settings/templates-screenshots.mjs [output-folder]   (default /tmp/quillet-templates-shots)
import { eachScheme, outputFolder, withBuiltPage } from '../panel/preview-page.mjs';

const out = await outputFolder('/tmp/quillet-templates-shots');
const CONFIG = {
  customTemplates: [
    { id: 'blunt', version: 2, name: 'Blunt', icon: 'lucide:hammer', category: 'rework', kind: 'llm', system: 'Say it plainly.', user: '{{input}}', author: 'you' },
    { id: 'upper', version: 1, name: 'Upper', icon: 'lucide:arrow-big-up', category: 'custom', kind: 'pipeline', steps: [{ type: 'llm', system: 'Tidy it.', user: '{{input}}' }, { type: 'command', command: 'tr a-z A-Z' }], author: 'you' },
  ],
  hiddenTemplates: ['corporate'],
  pinnedTemplates: ['blunt'],
};

const storeConfig = (config) => localStorage.setItem('quillet-dev-config', JSON.stringify(config));
const options = { viewport: { width: 960, height: 760 }, scripts: [[storeConfig, CONFIG]], settleMs: 250 };

await withBuiltPage('settings.html', (browser, pageUrl) =>
  eachScheme(browser, pageUrl, out, options, async (page, shot) => {
    await page.getByRole('navigation').getByRole('button', { name: 'Templates' }).click();
    await page.getByRole('heading', { name: 'Custom templates' }).scrollIntoViewIfNeeded();
    await shot('section');

    await page.getByRole('button', { name: 'Edit Blunt' }).click();
    await page.getByRole('button', { name: 'Choose icon' }).click();
    await page.getByLabel('Search icons').fill('ham');
    await shot('icon-picker');
    await page.keyboard.press('Escape');
    await page.getByText('Advanced').click();
    await shot('editor-simple');
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'Edit Upper' }).click();
    await page.getByPlaceholder('Sample input to run through this template…').fill('hello');
    await page.getByRole('button', { name: 'Run' }).click();
    await page.getByRole('alertdialog').scrollIntoViewIfNeeded();
    await shot('editor-pipeline-consent');
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'Import', exact: true }).click();
    await page.getByRole('dialog', { name: 'Import template' }).getByRole('textbox').fill('{"id": "lister", "name": "Lister", "category": "fun", "kind": "pipeline", "steps": [{"type": "command", "command": "ls"}]}');
    await shot('import');
  }),
);
