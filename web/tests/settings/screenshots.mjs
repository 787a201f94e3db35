// SPDX-License-Identifier: GPL-3.0-or-later
// Saves screenshots of every settings section in the light and the dark theme, in preview
// mode, for a look at them:
//
//   cd web && node tests/settings/screenshots.mjs [output-folder]   (default /tmp/quillet-settings-shots)
import { eachScheme, outputFolder, withBuiltPage } from '../panel/preview-page.mjs';

const out = await outputFolder('/tmp/quillet-settings-shots');
const SECTIONS = ['General', 'Templates', 'Model', 'Appearance', 'Updates', 'About'];

const diagnosis = () => {
  window.__quilletDevCaptureDiag = () => ({ axTrusted: true, axResult: 'found', fallbackAttempted: false, fallbackResult: 'notNeeded', durationMs: 4 });
};

await withBuiltPage('settings.html', (browser, pageUrl) =>
  eachScheme(browser, pageUrl, out, { viewport: { width: 860, height: 760 }, scripts: [[diagnosis]] }, async (page, shot) => {
    for (const section of SECTIONS) {
      await page.getByRole('button', { name: section, exact: true }).click();
      await shot(section.toLowerCase());
    }
  }),
);
