// SPDX-License-Identifier: GPL-3.0-or-later
// Browser harness for the panel page: builds the page into a private folder, serves it over
// HTTP on 127.0.0.1 with the pages' content policy, and drives it in headless chromium in
// preview mode through the development hooks and the bridge's event entry point.

import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, expect } from 'vitest';
import { build } from 'vite';

const WEB = resolve(import.meta.dirname, '../..');
export const CONTENT_POLICY =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'";
const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

/** Builds one page alone into a fresh folder (other engineers' builds use web/dist). */
export async function buildPage(name: PageName): Promise<string> {
  const outDir = await mkdtemp(join(tmpdir(), `quillet-${name}-`));
  await build({
    configFile: join(WEB, 'vite.config.ts'),
    logLevel: 'error',
    // A single input replaces the four pages of the shared configuration.
    build: { outDir, emptyOutDir: true, rollupOptions: { input: join(WEB, `pages/${name}.html`) } },
  });
  return outDir;
}

export type PageName = 'panel' | 'settings' | 'wizard' | 'update';

/**
 * Registers, for the whole test file, one build of the page, a server for it and a browser;
 * answers a function that hands them out once they are ready.
 */
export function builtPageForFile(name: PageName): () => { browser: Browser; url: string } {
  let browser: Browser | undefined;
  let server: { url: string; close: () => Promise<void> } | undefined;
  let folder: string | undefined;

  beforeAll(async () => {
    folder = await buildPage(name);
    server = await serve(folder);
    browser = await launchChromium();
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await server?.close();
    if (folder) await removeFolder(folder);
  });

  return () => {
    if (!browser || !server) throw new Error(`the ${name} page was not built for this file`);
    return { browser, url: server.url };
  };
}

/** Serves a folder on 127.0.0.1 at a free port. */
export async function serve(root: string): Promise<{ url: string; close: () => Promise<void> }> {
  const server: Server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    const file = join(root, path);
    if (!file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    readFile(file).then(
      (body) => {
        response.writeHead(200, {
          'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
          'content-security-policy': CONTENT_POLICY,
        });
        response.end(body);
      },
      () => response.writeHead(404).end(),
    );
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(() => done())) };
}

export function launchChromium(): Promise<Browser> {
  // Playwright gives every launch a fresh profile folder of its own.
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/** Fakes installed in the page before its scripts run; see `window.__fake` in the tests. */
function installFakes(): void {
  interface FakeStream {
    template: string;
    input: string;
    modifier: string | null;
    bump: number;
    returned: boolean;
    push(event: unknown): void;
    end(): void;
  }
  const streams: FakeStream[] = [];
  const pastes: string[] = [];
  const commands: { command: string; stdin: string }[] = [];
  const errors: string[] = [];
  const fake = { streams, pastes, commands, errors, hides: 0, reply: null as null | ((input: string) => unknown[]) };
  const page = window as unknown as Record<string, unknown>;
  page.__fake = fake;
  window.addEventListener('error', (event) => errors.push(String(event.message)));
  window.addEventListener('unhandledrejection', (event) => errors.push(String(event.reason)));
  page.__quilletDevTransport = (template: { id: string }, input: string, options: { modifier?: string; temperatureBump: number }) => {
    const queue: unknown[] = [];
    let wake: (() => void) | null = null;
    let ended = false;
    const stream: FakeStream = {
      template: template.id,
      input,
      modifier: options.modifier ?? null,
      bump: options.temperatureBump,
      returned: false,
      push(event) {
        queue.push(event);
        wake?.();
      },
      end() {
        ended = true;
        wake?.();
      },
    };
    streams.push(stream);
    if (fake.reply) {
      for (const event of fake.reply(input)) stream.push(event);
      stream.end();
    }
    return {
      [Symbol.asyncIterator]: () => ({
        async next() {
          while (queue.length === 0 && !ended) await new Promise<void>((r) => (wake = r));
          wake = null;
          return queue.length > 0 ? { value: queue.shift(), done: false } : { value: undefined, done: true };
        },
        async return() {
          stream.returned = true;
          return { value: undefined, done: true };
        },
      }),
    };
  };
  page.__quilletDevPasteBack = (text: string) => {
    pastes.push(text);
  };
  page.__quilletDevPanelHide = () => {
    fake.hides += 1;
  };
}

export interface PanelPage {
  page: Page;
  context: BrowserContext;
  /** Delivers a core event to the page as the core would. */
  deliver(name: string, payload: unknown): Promise<void>;
  /** Opens the panel for generation `gen` and waits until the opening has been applied. */
  open(gen: number, options?: { capturePending?: boolean }): Promise<void>;
  selectionReady(gen: number, selection: string | null, axTrusted?: boolean): Promise<void>;
  inputValue(): Promise<string>;
  close(): Promise<void>;
}

/**
 * A fresh page (own storage) with the fakes installed; `config` becomes the stored
 * configuration document and `history` the stored history.
 */
export async function openPanelPage(
  browser: Browser,
  baseUrl: string,
  options: { config?: Record<string, unknown>; history?: unknown[]; clipboard?: string; axTrusted?: boolean } = {},
): Promise<PanelPage> {
  const context = await browser.newContext({ viewport: { width: 700, height: 640 } });
  const page = await context.newPage();
  await page.addInitScript(installFakes);
  await page.addInitScript((setup) => {
    const hooks = window as unknown as Record<string, unknown>;
    if (setup.config) localStorage.setItem('quillet-dev-config', JSON.stringify(setup.config));
    if (setup.history) localStorage.setItem('quillet-dev-history', JSON.stringify(setup.history));
    if (setup.clipboard !== undefined) hooks.__quilletDevClipboard = setup.clipboard;
    if (setup.axTrusted !== undefined) hooks.__quilletDevAxTrusted = setup.axTrusted;
  }, options);
  await page.goto(`${baseUrl}/panel.html`);
  await page.waitForFunction(() => document.querySelector('main.sheet') !== null);

  const deliver = (name: string, payload: unknown) =>
    page.evaluate(
      ([n, p]) => {
        const bridge = (window as unknown as { __quilletBridge: { deliver(m: unknown): void } }).__quilletBridge;
        bridge.deliver({ type: 'event', name: n, payload: p });
      },
      [name, payload] as const,
    );
  return {
    page,
    context,
    deliver,
    async open(gen, { capturePending = false } = {}) {
      await deliver('quillet://panel-open', { capturePending, gen, selection: null });
      // The page shows the opening's generation once it has applied it.
      await page.waitForFunction((g) => document.querySelector('main.sheet')?.getAttribute('data-generation') === String(g), gen);
    },
    async selectionReady(gen, selection, axTrusted = true) {
      await deliver('quillet://selection-ready', { axTrusted, gen, selection });
    },
    inputValue: () => page.inputValue('textarea.input'),
    async close() {
      await context.close();
    },
  };
}

export async function removeFolder(path: string): Promise<void> {
  await rm(path, { recursive: true, force: true });
}

interface FakeState {
  streams: { template: string; input: string; modifier: string | null; bump: number; returned: boolean }[];
  pastes: string[];
  commands: { command: string; stdin: string }[];
  errors: string[];
  hides: number;
  clipboard: unknown;
}

/** What the fakes saw so far. */
export function fakeState(page: Page): Promise<FakeState> {
  return page.evaluate(() => {
    const w = window as unknown as { __fake: FakeState & { streams: FakeState['streams'] }; __quilletDevClipboard?: unknown };
    const f = w.__fake;
    return {
      streams: f.streams.map((s) => ({ template: s.template, input: s.input, modifier: s.modifier, bump: s.bump, returned: s.returned })),
      pastes: [...f.pastes],
      commands: [...f.commands],
      errors: [...f.errors],
      hides: f.hides,
      clipboard: typeof w.__quilletDevClipboard === 'function' ? '(function)' : w.__quilletDevClipboard,
    };
  });
}

/** Sends events on the `index`-th run's stream; `end` closes it afterwards. */
export function pushEvents(page: Page, index: number, events: unknown[], end = false): Promise<void> {
  return page.evaluate(
    ([i, list, close]) => {
      const stream = (window as unknown as { __fake: { streams: { push(e: unknown): void; end(): void }[] } }).__fake.streams[i];
      if (!stream) throw new Error(`no run ${i} yet`);
      for (const event of list) stream.push(event);
      if (close) stream.end();
    },
    [index, events, end] as const,
  );
}

/** Makes every run answer at once: the output in two pieces, then "done". */
export function answerWith(page: Page, output: string | null, usedFallback = false): Promise<void> {
  return page.evaluate(
    ([text, fallback]) => {
      const fake = (window as unknown as { __fake: { reply: null | ((input: string) => unknown[]) } }).__fake;
      fake.reply =
        text === null
          ? null
          : () => [
              { type: 'delta', text: text.slice(0, 3) },
              { type: 'delta', text: text.slice(3) },
              { type: 'done', text, usedFallback: fallback },
            ];
    },
    [output, usedFallback] as const,
  );
}

/** Waits until the page has drawn two more frames (pending continuations have run). */
export function settle(page: Page): Promise<void> {
  return page.evaluate(
    () => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0)))),
  );
}

export function storedJson(page: Page, key: string): Promise<unknown> {
  return page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null') as unknown, key);
}

export type PanelSetup = Parameters<typeof openPanelPage>[2];

/**
 * Registers one built page, one server and one browser for the test file, and answers the
 * function that runs a test body on a fresh panel page. `openGeneration` sends an opening first.
 */
export function panelBrowserSuite(): (
  setup: PanelSetup,
  body: (panel: PanelPage) => Promise<void>,
  openGeneration?: number,
) => Promise<void> {
  const built = builtPageForFile('panel');

  return async (setup, body, openGeneration) => {
    const { browser, url } = built();
    const panel = await openPanelPage(browser, url, setup);
    try {
      if (openGeneration !== undefined) await panel.open(openGeneration);
      await body(panel);
      expect((await fakeState(panel.page)).errors).toEqual([]);
    } finally {
      await panel.close();
    }
  };
}
