// SPDX-License-Identifier: GPL-3.0-or-later
// For the scripts run by hand (screenshots, start-up figures): serves a built panel page on
// 127.0.0.1 and starts Debian's chromium headless, the only way a browser runs here.
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

/** Serves `dist` at a free port; answers the panel page's address and the server. */
export async function servePanel(dist) {
  const server = createServer((request, response) => {
    const file = join(dist, new URL(request.url ?? '/', 'http://x').pathname);
    readFile(file).then(
      (body) => response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body),
      () => response.writeHead(404).end(),
    );
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { url: `http://127.0.0.1:${server.address().port}/panel.html`, server };
}

export function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

/** The screenshot folder named on the command line, else `fallback`; created if missing. */
export async function outputFolder(fallback) {
  const out = resolve(process.argv[2] ?? fallback);
  await mkdir(out, { recursive: true });
  return out;
}

/**
 * Builds one page (`settings.html`, …) into a temporary folder, serves it, runs
 * `shoot(browser, pageUrl)` in headless chromium and cleans everything up afterwards.
 */
export async function withBuiltPage(pageFile, shoot) {
  const web = resolve(import.meta.dirname, '../..');
  const dist = await mkdtemp(join(tmpdir(), 'quillet-shots-'));
  await build({
    configFile: join(web, 'vite.config.ts'),
    logLevel: 'error',
    build: { outDir: dist, emptyOutDir: true, rollupOptions: { input: join(web, 'pages', pageFile) } },
  });
  const { url, server } = await servePanel(dist);
  const browser = await launchChromium();
  try {
    await shoot(browser, url.replace('panel.html', pageFile));
  } finally {
    await browser.close();
    server.close();
    await rm(dist, { recursive: true, force: true });
  }
}

export const SCHEMES = ['light', 'dark'];

/**
 * Opens the page once per colour scheme in a fresh context and runs `visit(page, shot, scheme)`;
 * `shot(name, options)` waits `settleMs` and saves `<name>-<scheme>.png` in `out`. Each
 * `[script, argument]` of `scripts` runs in the page before the page's own.
 */
export async function eachScheme(browser, pageUrl, out, { viewport, scripts = [], settleMs = 150 }, visit) {
  for (const scheme of SCHEMES) {
    const context = await browser.newContext({ viewport, colorScheme: scheme, reducedMotion: 'reduce' });
    const page = await context.newPage();
    for (const [script, argument] of scripts) await page.addInitScript(script, argument);
    await page.goto(pageUrl);
    const shot = async (name, options = {}) => {
      await page.waitForTimeout(settleMs);
      await page.screenshot({ path: join(out, `${name}-${scheme}.png`), ...options });
    };
    try {
      await visit(page, shot, scheme);
    } finally {
      await context.close();
    }
  }
  console.log(`screenshots in ${out}`);
}
