// SPDX-License-Identifier: GPL-3.0-or-later
// Saves screenshots of the Templates section, the template editor (simple and pipeline, with the
// consent sheet of a live test), the icon picker and the import dialog, in the light and the dark
// theme, in preview mode, for a look at them:
//
//   cd web && node tests/settings/templates-screenshots.mjs [output-folder]   (default /tmp/quillet-templates-shots)
import { join } from 'node:path';
import { outputFolder, withBuiltPage } from '../panel/preview-page.mjs';

const out = await outputFolder('/tmp/quillet-templates-shots');
const CONFIG = {
  customTemplates: [
    { id: 'blunt', version: 2, name: 'Blunt', icon: 'lucide:hammer', category: 'rework', kind: 'llm', system: 'Say it plainly.', user: '{{input}}', author: 'you' },
    { id: 'upper', version: 1, name: 'Upper', icon: 'lucide:arrow-big-up', category: 'custom', kind: 'pipeline', steps: [{ type: 'llm', system: 'Tidy it.', user: '{{input}}' }, { type: 'command', command: 'tr a-z A-Z' }], author: 'you' },
  ],
  hiddenTemplates: ['corporate'],
  pinnedTemplates: ['blunt'],
};

await withBuiltPage('settings.html', async (browser, pageUrl) => {
  for (const scheme of ['light', 'dark']) {
    const context = await browser.newContext({ viewport: { width: 960, height: 760 }, colorScheme: scheme, reducedMotion: 'reduce' });
    const page = await context.newPage();
    await page.addInitScript((config) => localStorage.setItem('quillet-dev-config', JSON.stringify(config)), CONFIG);
    await page.goto(pageUrl);
    const shot = async (name) => {
      await page.waitForTimeout(250);
      await page.screenshot({ path: join(out, `${name}-${scheme}.png`) });
    };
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
    await context.close();
  }
  console.log(`screenshots in ${out}`);
});
