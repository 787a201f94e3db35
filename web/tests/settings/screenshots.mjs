// Saves screenshots of every settings section in the light and the dark theme, in preview
// mode, for a look at them:
//
//   cd web && node tests/settings/screenshots.mjs [output-folder]   (default /tmp/quillet-settings-shots)
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import { launchChromium, servePanel } from '../panel/preview-page.mjs';

const web = resolve(import.meta.dirname, '../..');
const out = resolve(process.argv[2] ?? '/tmp/quillet-settings-shots');
const SECTIONS = ['General', 'Templates', 'Model', 'Appearance', 'Updates', 'About'];

const dist = await mkdtemp(join(tmpdir(), 'quillet-shots-'));
await build({
  configFile: join(web, 'vite.config.ts'),
  logLevel: 'error',
  build: { outDir: dist, emptyOutDir: true, rollupOptions: { input: join(web, 'pages/settings.html') } },
});
const { url, server } = await servePanel(dist);
const browser = await launchChromium();
await mkdir(out, { recursive: true });

try {
  for (const scheme of ['light', 'dark']) {
    const context = await browser.newContext({ viewport: { width: 860, height: 760 }, colorScheme: scheme, reducedMotion: 'reduce' });
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.__quilletDevCaptureDiag = () => ({ axTrusted: true, axResult: 'found', fallbackAttempted: false, fallbackResult: 'notNeeded', durationMs: 4 });
    });
    await page.goto(url.replace('panel.html', 'settings.html'));
    for (const section of SECTIONS) {
      await page.getByRole('button', { name: section, exact: true }).click();
      await page.waitForTimeout(150);
      await page.screenshot({ path: join(out, `${section.toLowerCase()}-${scheme}.png`) });
    }
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
  await rm(dist, { recursive: true, force: true });
}
console.log(`screenshots in ${out}`);
