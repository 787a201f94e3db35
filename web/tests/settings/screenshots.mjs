// SPDX-License-Identifier: GPL-3.0-or-later
// Saves screenshots of every settings section in the light and the dark theme, in preview
// mode, for a look at them:
//
//   cd web && node tests/settings/screenshots.mjs [output-folder]   (default /tmp/quillet-settings-shots)
import { join } from 'node:path';
import { outputFolder, withBuiltPage } from '../panel/preview-page.mjs';

const out = await outputFolder('/tmp/quillet-settings-shots');
const SECTIONS = ['General', 'Templates', 'Model', 'Appearance', 'Updates', 'About'];

await withBuiltPage('settings.html', async (browser, pageUrl) => {
  for (const scheme of ['light', 'dark']) {
    const context = await browser.newContext({ viewport: { width: 860, height: 760 }, colorScheme: scheme, reducedMotion: 'reduce' });
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.__quilletDevCaptureDiag = () => ({ axTrusted: true, axResult: 'found', fallbackAttempted: false, fallbackResult: 'notNeeded', durationMs: 4 });
    });
    await page.goto(pageUrl);
    for (const section of SECTIONS) {
      await page.getByRole('button', { name: section, exact: true }).click();
      await page.waitForTimeout(150);
      await page.screenshot({ path: join(out, `${section.toLowerCase()}-${scheme}.png`) });
    }
    await context.close();
  }
});
console.log(`screenshots in ${out}`);
