// SPDX-License-Identifier: GPL-3.0-or-later
// Browser harness for the settings page's Templates section: builds the settings page into a
// private folder, serves it, and opens it in headless chromium in preview mode with fakes for
// the live test's runners.

import type { Browser, Page, Request } from 'playwright-core';
import { expect } from 'vitest';
import { builtPageForFile } from '../panel/harness';

/** Fakes installed before the page's scripts: live-test streams and command runs (`window.__fake`). */
function installFakes(): void {
  interface Stream {
    template: unknown;
    input: string;
    push(event: unknown): void;
    end(): void;
  }
  const streams: Stream[] = [];
  const commands: { command: string; stdin: string }[] = [];
  const errors: string[] = [];
  const page = window as unknown as Record<string, unknown>;
  page.__fake = { streams, commands, errors };
  window.addEventListener('error', (event) => errors.push(String(event.message)));
  window.addEventListener('unhandledrejection', (event) => errors.push(String(event.reason)));
  page.__quilletDevTransport = (template: unknown, input: string) => {
    const queue: unknown[] = [];
    let wake: (() => void) | null = null;
    let ended = false;
    streams.push({
      template,
      input,
      push(event) {
        queue.push(event);
        wake?.();
      },
      end() {
        ended = true;
        wake?.();
      },
    });
    return {
      [Symbol.asyncIterator]: () => ({
        async next() {
          while (queue.length === 0 && !ended) await new Promise<void>((r) => (wake = r));
          wake = null;
          return queue.length > 0 ? { value: queue.shift(), done: false } : { value: undefined, done: true };
        },
      }),
    };
  };
}

export interface SettingsSetup {
  config?: Record<string, unknown>;
  /** Installs the command-step hook, answering each command with the upper-cased input. */
  commands?: boolean;
}

export interface TemplatesPage {
  page: Page;
  /** Every script or style the page asked for, by path. */
  requests: string[];
  stored(): Promise<Record<string, unknown>>;
  pushEvents(index: number, events: unknown[], end?: boolean): Promise<void>;
  fake(): Promise<{ streams: { template: unknown; input: string }[]; commands: { command: string; stdin: string }[]; errors: string[] }>;
}

async function openTemplates(browser: Browser, baseUrl: string, setup: SettingsSetup): Promise<TemplatesPage & { close(): Promise<void> }> {
  const context = await browser.newContext({ viewport: { width: 960, height: 720 } });
  const page = await context.newPage();
  const requests: string[] = [];
  page.on('request', (request: Request) => requests.push(new URL(request.url()).pathname));
  await page.addInitScript(installFakes);
  await page.addInitScript((s) => {
    if (s.config) localStorage.setItem('quillet-dev-config', JSON.stringify(s.config));
    if (s.commands) {
      const w = window as unknown as { __quilletDevRunCommandStep: unknown; __fake: { commands: unknown[] } };
      w.__quilletDevRunCommandStep = (command: string, stdin: string) => {
        w.__fake.commands.push({ command, stdin });
        return { code: 0, stdout: stdin.toUpperCase(), stderr: '' };
      };
    }
  }, setup);
  await page.goto(`${baseUrl}/settings.html`);
  await page.getByRole('navigation').getByRole('button', { name: 'Templates' }).click();
  await page.getByRole('heading', { name: 'Built-in templates' }).waitFor();
  return {
    page,
    requests,
    stored: () => page.evaluate(() => JSON.parse(localStorage.getItem('quillet-dev-config') ?? '{}') as Record<string, unknown>),
    pushEvents: (index, events, end = false) =>
      page.evaluate(
        ([i, list, close]) => {
          const stream = (window as unknown as { __fake: { streams: { push(e: unknown): void; end(): void }[] } }).__fake.streams[i];
          if (!stream) throw new Error(`no live test ${i} yet`);
          for (const event of list) stream.push(event);
          if (close) stream.end();
        },
        [index, events, end] as const,
      ),
    fake: () =>
      page.evaluate(() => {
        const f = (window as unknown as { __fake: { streams: { template: unknown; input: string }[]; commands: []; errors: string[] } }).__fake;
        return { streams: f.streams.map((s) => ({ template: s.template, input: s.input })), commands: [...f.commands], errors: [...f.errors] };
      }),
    close: () => context.close(),
  };
}

/** One built page, server and browser per test file; answers the runner of a test body. */
export function templatesBrowserSuite(): (setup: SettingsSetup, body: (t: TemplatesPage) => Promise<void>) => Promise<void> {
  const built = builtPageForFile('settings');

  return async (setup, body) => {
    const { browser, url } = built();
    const t = await openTemplates(browser, url, setup);
    try {
      await body(t);
      expect((await t.fake()).errors).toEqual([]);
    } finally {
      await t.close();
    }
  };
}
