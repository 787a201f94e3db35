// SPDX-License-Identifier: GPL-3.0-or-later
// Saves screenshots of the panel page in each phase, in preview mode, for a look at it:
//
//   cd web && node tests/panel/screenshots.mjs [output-folder]     (default /tmp/quillet-panel-shots)
//
// It builds the panel page, serves it on 127.0.0.1, drives it in headless chromium through the
// development hooks and writes idle, streaming, done, error, cancelled, picker, history and
// consent pictures in the dark theme, and idle and done in the light theme.
import { join } from 'node:path';
import { outputFolder, withBuiltPage } from './preview-page.mjs';

const out = await outputFolder('/tmp/quillet-panel-shots');

const SELECTION = 'teh quarterly numbers is looking good, lets circle back after the offsite';
const RESULT =
  'The quarterly numbers are looking good. Let’s circle back after the off-site.\n\nI’ll send the summary to everyone on Friday.';

/** A page whose transform runs stream exactly what the script pushes. */
async function panelPage(browser, url, config, history = []) {
  const context = await browser.newContext({ viewport: { width: 700, height: 620 }, reducedMotion: 'reduce' });
  const page = await context.newPage();
  await page.addInitScript(
    ([cfg, hist]) => {
      localStorage.setItem('quillet-dev-config', JSON.stringify(cfg));
      localStorage.setItem('quillet-dev-history', JSON.stringify(hist));
      const pushes = [];
      window.__push = (event) => pushes.push(event);
      window.__quilletDevTransport = () => ({
        async *[Symbol.asyncIterator]() {
          for (;;) {
            while (pushes.length === 0) await new Promise((r) => setTimeout(r, 10));
            const event = pushes.shift();
            if (event === 'end') return;
            yield event;
          }
        },
      });
    },
    [config, history],
  );
  await page.goto(url);
  const deliver = (name, payload) => page.evaluate(([n, p]) => window.__quilletBridge.deliver({ type: 'event', name: n, payload: p }), [name, payload]);
  await deliver('quillet://panel-open', { capturePending: true, gen: 1, selection: null });
  await deliver('quillet://selection-ready', { axTrusted: true, gen: 1, selection: SELECTION });
  await page.waitForFunction((text) => document.querySelector('textarea.input')?.value === text, SELECTION);
  return { page, context, push: (event) => page.evaluate((e) => window.__push(e), event) };
}

async function shot(page, name) {
  await page.waitForTimeout(150);
  const box = await page.locator('main.sheet').boundingBox();
  await page.screenshot({ path: join(out, `${name}.png`), clip: { x: box.x - 16, y: box.y - 16, width: box.width + 32, height: box.height + 32 } });
  console.log(join(out, `${name}.png`));
}

async function phases(browser, url, theme) {
  const history = [
    { id: 'a', ts: Date.now() - 30_000, templateId: 'fix', input: 'x', output: 'The numbers are looking good.' },
    { id: 'b', ts: Date.now() - 3 * 3600_000, templateId: 'formal', input: 'x', output: 'Please find the report attached.' },
    { id: 'c', ts: Date.now() - 9 * 86400_000, templateId: 'old-template', input: 'x', output: '\n  Shipping on Monday.' },
  ];
  const { page, context, push } = await panelPage(browser, url, { theme, pinnedTemplates: ['translate'] }, history);
  await shot(page, `${theme}-idle`);
  await page.keyboard.press('Enter');
  await push({ type: 'delta', text: RESULT.slice(0, 52) });
  await shot(page, `${theme}-streaming`);
  await push({ type: 'delta', text: RESULT.slice(52) });
  await push({ type: 'done', text: RESULT, usedFallback: true });
  await push('end');
  await page.locator('.footer').waitFor();
  await shot(page, `${theme}-done`);
  if (theme === 'light') return context.close();
  await page.keyboard.press('Control+t');
  await page.keyboard.type('f');
  await shot(page, `${theme}-picker`);
  await page.keyboard.press('Control+h');
  await page.locator('.history').waitFor();
  await page.keyboard.press('ArrowDown');
  await shot(page, `${theme}-history`);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+r');
  await push({ type: 'error', kind: 'auth', message: 'HTTP 401' });
  await push('end');
  await page.locator('.error').waitFor();
  await shot(page, `${theme}-error`);
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  await page.locator('.cancelled').waitFor();
  await shot(page, `${theme}-cancelled`);
  await context.close();

  const shout = await panelPage(browser, url, { theme, defaultTemplateId: 'shout' });
  await shout.page.keyboard.press('Enter');
  await shout.page.getByRole('alertdialog').waitFor();
  await shot(shout.page, `${theme}-consent`);
  await shout.context.close();
}

await withBuiltPage('panel.html', async (browser, url) => {
  await phases(browser, url, 'dark');
  await phases(browser, url, 'light');
});
