// SPDX-License-Identifier: GPL-3.0-or-later
// Panel page start-up figures (a benchmark, not a test):
//
//   cd web && node bench/panel-startup.mjs
//
// 1. Weight: the JS and CSS the panel page loads before it can show anything (its entry and
//    every static import), gzipped, next to what it loads later on demand.
// 2. Time from "quillet://panel-open" (with the captured selection following at once, as
//    from a fast capture) to the first frame painted with the selection in the input, and
//    from a cold page load to the page being ready for its events; medians over many runs in
//    headless chromium, in preview mode, on this machine.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launchChromium, servePanel } from '../tests/panel/preview-page.mjs';
import { build } from 'vite';

const web = resolve(import.meta.dirname, '..');
const OPENINGS = 60;
const LOADS = 15;

const dist = await mkdtemp(join(tmpdir(), 'quillet-bench-'));
await build({
  configFile: join(web, 'vite.config.ts'),
  logLevel: 'error',
  build: { outDir: dist, emptyOutDir: true, manifest: true, rollupOptions: { input: join(web, 'pages/panel.html') } },
});

async function weights() {
  const manifest = JSON.parse(await readFile(join(dist, '.vite/manifest.json'), 'utf8'));
  const gz = async (file) => gzipSync(await readFile(join(dist, file)), { level: 9 }).length;
  const startup = new Set();
  const visit = (key) => {
    const chunk = manifest[key];
    if (!chunk || startup.has(chunk.file)) return;
    startup.add(chunk.file);
    for (const css of chunk.css ?? []) startup.add(css);
    for (const next of chunk.imports ?? []) visit(next);
  };
  visit('panel.html');
  const lazy = Object.values(manifest).map((c) => c.file).filter((f) => !startup.has(f) && /\.(js|css)$/.test(f));
  const sum = async (files) => (await Promise.all(files.map(gz))).reduce((a, b) => a + b, 0);
  const startupFiles = [...startup].filter((f) => /\.(js|css)$/.test(f));
  return {
    startupJs: await sum(startupFiles.filter((f) => f.endsWith('.js'))),
    startupCss: await sum(startupFiles.filter((f) => f.endsWith('.css'))),
    lazy: await Promise.all(lazy.map(async (f) => [f, await gz(f)])),
  };
}

const { url, server } = await servePanel(dist);
const browser = await launchChromium();

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p90 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.9)];

async function openingTimes() {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForSelector('main.sheet', { state: 'attached' });
  return page.evaluate(async (count) => {
    const bridge = window.__quilletBridge;
    const input = document.querySelector('textarea.input');
    const afterPaint = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    const times = [];
    for (let gen = 1; gen <= count; gen++) {
      const text = `selected text of opening ${gen}`;
      await afterPaint();
      const start = performance.now();
      bridge.deliver({ type: 'event', name: 'quillet://panel-open', payload: { capturePending: true, gen, selection: null } });
      bridge.deliver({ type: 'event', name: 'quillet://selection-ready', payload: { axTrusted: true, gen, selection: text } });
      // The selection reaches the input within this task's microtasks; then the next frame paints it.
      for (let i = 0; input.value !== text; i++) await (i < 1000 ? Promise.resolve() : afterPaint());
      const handled = performance.now();
      await afterPaint();
      times.push([handled - start, performance.now() - start]);
      bridge.deliver({ type: 'event', name: 'quillet://panel-open', payload: { capturePending: false, gen: gen + 0.5, selection: null } });
    }
    return times;
  }, OPENINGS);
}

async function loadTimes() {
  const times = [];
  for (let i = 0; i < LOADS; i++) {
    const page = await browser.newPage();
    await page.goto(url, { waitUntil: 'commit' });
    await page.waitForSelector('main.sheet', { state: 'attached' });
    times.push(await page.evaluate(() => performance.now()));
    await page.close();
  }
  return times;
}

try {
  const w = await weights();
  const kb = (n) => `${(n / 1024).toFixed(1)} kB`;
  console.log(`start-up weight (gzipped): JS ${kb(w.startupJs)}, CSS ${kb(w.startupCss)}, total ${kb(w.startupJs + w.startupCss)}`);
  for (const [file, size] of w.lazy) console.log(`  loaded on demand: ${file} ${kb(size)}`);
  const openings = await openingTimes();
  const handled = openings.map(([h]) => h);
  const painted = openings.map(([, p]) => p);
  console.log(`panel-open → selection in the input (script work): median ${median(handled).toFixed(1)} ms, p90 ${p90(handled).toFixed(1)} ms`);
  console.log(`panel-open → first paint with the selection: median ${median(painted).toFixed(1)} ms, p90 ${p90(painted).toFixed(1)} ms (${openings.length} openings)`);
  const loads = await loadTimes();
  console.log(`cold page load → ready for events: median ${median(loads).toFixed(0)} ms, p90 ${p90(loads).toFixed(0)} ms (${loads.length} loads)`);
} finally {
  await browser.close();
  server.close();
  await rm(dist, { recursive: true, force: true });
}
