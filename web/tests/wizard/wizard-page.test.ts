// SPDX-License-Identifier: GPL-3.0-or-later
// The first-run wizard in headless chromium, in preview mode: navigation, the model paths with
// faked network answers, the permission poll and the Try-it line.
import { describe, expect, it, vi } from 'vitest';
import type { Page } from 'playwright-core';
import { builtPageForFile } from '../panel/harness';
import { ACCESS_TEXTS } from '../../pages/shared/accessibility';

// Pages start slowly on a shared two-core machine; these are limits, not speed goals.
vi.setConfig({ testTimeout: 60_000 });

interface Route {
  status: number;
  body: string;
  delayMs?: number;
}

interface Setup {
  config?: Record<string, unknown>;
  routes?: Record<string, Route>;
  /** Answers of successive accessibility checks; the last repeats. */
  ax?: boolean[];
  /** The connection check fails with this status and body. */
  connFails?: { status: number; body: string };
  /** The session has no accessibility bus. */
  noBus?: boolean;
  /** The local runtime probe fails as a whole. */
  probeFails?: boolean;
}

function installHooks(setup: Setup): void {
  const w = window as unknown as Record<string, unknown> & { __fetchLog: string[]; __axCalls: number };
  w.__fetchLog = [];
  w.__axCalls = 0;
  if (setup.config) localStorage.setItem('quillet-dev-config', JSON.stringify(setup.config));
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const method = init?.method ?? 'GET';
    w.__fetchLog.push(`${method} ${url}`);
    const route = setup.routes?.[`${method} ${url}`] ?? setup.routes?.[url];
    if (!route) throw new TypeError('Failed to fetch');
    if (route.delayMs) await new Promise((done) => setTimeout(done, route.delayMs));
    init?.signal?.throwIfAborted();
    return new Response(route.body, { status: route.status });
  };
  if (setup.ax) {
    const answers = setup.ax;
    w.__quilletDevAxTrusted = () => answers[Math.min(w.__axCalls++, answers.length - 1)];
  }
  if (setup.noBus) w.__quilletDevAxBus = false;
  if (setup.probeFails) {
    w.__quilletDevLocalProbe = async () => {
      throw new Error('the probe broke');
    };
  }
  const fails = setup.connFails;
  w.__quilletDevConnTest = async function* (method: string, url: string) {
    w.__fetchLog.push(`${method} ${url}`);
    if (fails) throw Object.assign(new Error(`HTTP ${fails.status}`), fails);
    yield 'data: {"choices":[{"delta":{"content":"ok"}}]}\n\n';
  };
}

const built = builtPageForFile('wizard');

async function withWizard(setup: Setup, body: (page: Page) => Promise<void>): Promise<void> {
  const { browser, url } = built();
  const context = await browser.newContext({ viewport: { width: 820, height: 700 } });
  const page = await context.newPage();
  try {
    await page.addInitScript(installHooks, setup);
    await page.goto(`${url}/wizard.html`);
    await page.getByRole('heading', { name: 'Welcome to Quillet' }).waitFor();
    await body(page);
  } finally {
    await context.close();
  }
}

const stored = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('quillet-dev-config') ?? 'null') as Record<string, unknown> | null);
const calls = (page: Page) =>
  page.evaluate(() => [...((window as unknown as { __quilletDevCalls?: string[] }).__quilletDevCalls ?? [])]);
const fetchLog = (page: Page) => page.evaluate(() => (window as unknown as { __fetchLog: string[] }).__fetchLog);
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const dot = (page: Page, n: number, name: string) => page.getByRole('button', { name: `Step ${n}: ${name}` });

describe('navigation', () => {
  it('skipping every step and finishing stores only wizardCompleted', () =>
    withWizard({ config: { hotkey: 'Alt+KeyQ', defaultTemplateId: 'formal' } }, async (page) => {
      for (let i = 0; i < 4; i++) await button(page, 'Skip').click();
      await page.getByRole('heading', { name: 'Try it now' }).waitFor();
      await button(page, 'Finish').click();
      await page.getByText('All set — this window will close.').waitFor();
      expect(await stored(page)).toEqual(expect.objectContaining({ hotkey: 'Alt+KeyQ', defaultTemplateId: 'formal', wizardCompleted: true }));
      const doc = (await stored(page)) ?? {};
      expect([doc.primary, doc.fallback]).toEqual([null, null]);
      expect((await calls(page)).filter((c) => !c.startsWith('open '))).toEqual([]);
    }));

  it('keeps dots up to the furthest step enabled after going back, and the rest disabled', () =>
    withWizard({}, async (page) => {
      expect(await dot(page, 2, 'Model').isDisabled()).toBe(true);
      expect(await dot(page, 2, 'Model').getAttribute('title')).toBe('Complete the current step first');
      for (let i = 0; i < 3; i++) await button(page, 'Continue').click();
      await page.getByRole('heading', { name: 'Selection and paste-back' }).waitFor();
      await button(page, 'Back').click();
      await button(page, 'Back').click();
      await page.getByRole('heading', { name: 'Connect a model' }).waitFor();
      expect(await dot(page, 3, 'Template').isEnabled()).toBe(true);
      expect(await dot(page, 4, 'Permissions').isEnabled()).toBe(true);
      expect(await dot(page, 5, 'Try it').isDisabled()).toBe(true);
      await dot(page, 4, 'Permissions').click();
      await page.getByRole('heading', { name: 'Selection and paste-back' }).waitFor();
    }));

  it('commits the picked default template', () =>
    withWizard({}, async (page) => {
      await dot(page, 1, 'Welcome').waitFor();
      await button(page, 'Continue').click();
      await button(page, 'Continue').click();
      await page.getByRole('radio', { name: /Concise/ }).click();
      await expect.poll(async () => (await stored(page))?.defaultTemplateId).toBe('concise');
      expect(await page.getByRole('radio', { name: /Concise/ }).getAttribute('aria-checked')).toBe('true');
      // One choice of many: the arrow keys move it.
      await page.keyboard.press('ArrowRight');
      await expect.poll(async () => (await stored(page))?.defaultTemplateId).toBe('expand');
      expect(await page.getByRole('radio', { name: /Concise/ }).getAttribute('tabindex')).toBe('-1');
    }));
});

const toModel = async (page: Page, path: string) => {
  await button(page, 'Continue').click();
  await page.getByRole('button', { name: new RegExp(path) }).click();
};

describe('model step', () => {
  it('a rejected Gemini key stores nothing and says so', () =>
    withWizard({ connFails: { status: 401, body: '{"error":{"message":"API key not valid"}}' } }, async (page) => {
      await toModel(page, 'Free with Google');
      await page.getByPlaceholder('Paste your Gemini key').fill('  wrong-key ');
      await page.getByPlaceholder('Paste your Gemini key').press('Enter');
      await page
        .getByRole('alert')
        .filter({
          hasText:
            'Key rejected — HTTP 401 from https://generativelanguage.googleapis.com/v1beta/openai/chat/completions: “API key not valid”. Check the API key.',
        })
        .waitFor();
      expect(await calls(page)).not.toContain('secret_set gemini');
      expect((await stored(page))?.primary ?? null).toBeNull();
    }));

  it('a good Gemini key is stored, then becomes the primary model', () =>
    withWizard({}, async (page) => {
      await toModel(page, 'Free with Google');
      await page.getByPlaceholder('Paste your Gemini key').fill('good');
      await button(page, 'Connect').click();
      await page.getByText('Connected — Gemini Flash is your primary model.').waitFor();
      expect(await calls(page)).toContain('secret_set gemini');
      expect((await stored(page))?.primary).toEqual({ provider: 'gemini', model: 'gemini-flash-latest' });
      await page.getByTestId('primary-pill').filter({ hasText: 'Primary: Gemini (Google) · gemini-flash-latest' }).waitFor();
    }));

  const listing = (ids: string[]) => ({
    'https://openrouter.ai/api/v1/models': { status: 200, body: JSON.stringify({ data: ids.map((id) => ({ id })) }) },
  });

  it('the fallback with no free model listed sends no chat request', () =>
    withWizard({ routes: listing(['openai/gpt-4o', 'anthropic/claude']) }, async (page) => {
      await toModel(page, 'Free with Google');
      await page.getByRole('button', { name: /Add a free fallback/ }).click();
      await page.getByPlaceholder('Paste your OpenRouter key').fill('or-key');
      await page.getByPlaceholder('Paste your OpenRouter key').press('Enter');
      await page.getByText('No free OpenRouter model is listed right now — try again later.').waitFor();
      expect((await fetchLog(page)).filter((c) => c.startsWith('POST'))).toEqual([]);
      expect((await stored(page))?.fallback ?? null).toBeNull();
    }));

  it('the fallback picks a free model and stores it after the check', () =>
    withWizard({ routes: listing(['x/big', 'google/gemma-3:free', 'deepseek/r1:free']) }, async (page) => {
      await toModel(page, 'Free with Google');
      await page.getByRole('button', { name: /Add a free fallback/ }).click();
      await page.getByPlaceholder('Paste your OpenRouter key').fill('or-key');
      await page.getByPlaceholder('Paste your OpenRouter key').press('Enter');
      await page.getByText('Fallback connected.').waitFor();
      expect((await stored(page))?.fallback).toEqual({ provider: 'openrouter', model: 'deepseek/r1:free' });
      expect(await calls(page)).toContain('secret_set openrouter');
    }));

  it('a keyless server with /v1 in its base URL: models listed at once, the clicked one tested and made primary', () =>
    withWizard(
      {
        config: { providerConfigs: { ollama: { baseUrl: 'http://x' } } },
        routes: { 'http://compat.test/v1/models': { status: 200, body: '{"data":[{"id":"m-one"},{"id":"m-two"}]}' } },
      },
      async (page) => {
        await toModel(page, 'Bring your own key');
        await button(page, 'OpenAI Compatible').click();
        expect(await button(page, 'Connect').isDisabled()).toBe(true);
        await page.getByRole('textbox', { name: 'Base URL' }).fill('http://compat.test/v1/');
        await page.getByText('Calls http://compat.test/v1/chat/completions').waitFor();
        await button(page, 'Connect').click();
        await expect.poll(() => page.getByRole('option').allInnerTexts()).toEqual(['m-one', 'm-two']);
        await page.getByRole('option', { name: 'm-two' }).click();
        await button(page, 'Test and use as primary').click();
        await page.getByText('Connected — OpenAI Compatible · m-two is your primary model.').waitFor();
        expect(await stored(page)).toMatchObject({
          primary: { provider: 'openai-compat', model: 'm-two' },
          providerConfigs: { 'openai-compat': { model: 'm-two', baseUrl: 'http://compat.test/v1/' }, ollama: { baseUrl: 'http://x' } },
        });
        expect(await calls(page)).not.toContain('secret_set openai-compat');
        expect(await fetchLog(page)).toEqual(['GET http://compat.test/v1/models', 'POST http://compat.test/v1/chat/completions']);
      },
    ));

  it('a server that lists nothing still takes a typed model name; the key is stored after the test', () =>
    withWizard({ routes: { 'http://compat.test/v1/models': { status: 404, body: '{"error":"not here"}' } } }, async (page) => {
      await toModel(page, 'Bring your own key');
      await button(page, 'Anthropic Compatible').click();
      await page.getByRole('textbox', { name: 'Base URL' }).fill('http://compat.test');
      await page.getByLabel('API key (optional)').fill(' sk-1 ');
      await button(page, 'Connect').click();
      await page
        .getByRole('alert')
        .filter({ hasText: 'Unexpected answer — HTTP 404 from http://compat.test/v1/models: “not here”. Check the base URL.' })
        .waitFor();
      await page.getByRole('combobox', { name: 'Model' }).fill('claude-local');
      await page.getByRole('combobox', { name: 'Model' }).press('Enter');
      await expect.poll(async () => (await stored(page))?.primary).toEqual({ provider: 'anthropic-compat', model: 'claude-local' });
      expect(await calls(page)).toContain('secret_set anthropic-compat');
      expect(await fetchLog(page)).toContain('POST http://compat.test/v1/messages');
    }));

  it('an unreachable server and a refused test each name the address', () =>
    withWizard({ connFails: { status: 401, body: 'Unauthorized' } }, async (page) => {
      await toModel(page, 'Bring your own key');
      await button(page, 'OpenAI Compatible').click();
      await page.getByRole('textbox', { name: 'Base URL' }).fill('http://127.0.0.1:9/v1');
      await button(page, 'Connect').click();
      await page
        .getByRole('alert')
        .filter({ hasText: "Couldn't reach http://127.0.0.1:9/v1/models — Failed to fetch. Is the server running, and the address right?" })
        .waitFor();
      expect(await page.getByRole('combobox', { name: 'Model' }).count()).toBe(0);

      // MiniMax lists nothing, so its default model is offered and the test request meets the refusal.
      await button(page, 'MiniMax').click();
      await page.getByPlaceholder('Paste your MiniMax key').fill('sk-wrong');
      await button(page, 'Connect').click();
      expect(await page.getByRole('combobox', { name: 'Model' }).inputValue()).toBe('MiniMax-M2.5');
      await button(page, 'Test and use as primary').click();
      await page
        .getByRole('alert')
        .filter({ hasText: 'Key rejected — HTTP 401 from https://api.minimax.io/v1/text/chatcompletion_v2: “Unauthorized”. Check the API key.' })
        .waitFor();
      expect(await calls(page)).not.toContain('secret_set minimax');
      expect((await stored(page))?.primary ?? null).toBeNull();
    }));

  it('with no runtime answering, or one slower than 800 ms, both show "Not detected" and the install buttons', () =>
    withWizard({ routes: { 'http://127.0.0.1:1234/v1/models': { status: 200, body: '{"data":[{"id":"m"}]}', delayMs: 1500 } } }, async (page) => {
      await toModel(page, 'Run it on this computer');
      await button(page, 'Get Ollama ↗').waitFor();
      await button(page, 'Get LM Studio ↗').waitFor();
      expect(await page.getByText('Not detected').count()).toBe(2);
      await button(page, 'Get Ollama ↗').click();
      expect(await calls(page)).toContain('open https://ollama.com/download');
    }));

  it('a probe that fails as a whole shows both runtimes "Not detected" and the install buttons', () =>
    withWizard({ probeFails: true }, async (page) => {
      await toModel(page, 'Run it on this computer');
      await button(page, 'Get Ollama ↗').waitFor();
      expect(await page.getByText('Not detected').count()).toBe(2);
    }));

  it('lists a running runtime\'s models and makes the clicked one primary', () =>
    withWizard(
      { routes: { 'http://127.0.0.1:11434/api/tags': { status: 200, body: '{"models":[{"name":"llama3:8b"},{"name":"qwen2:7b"}]}' }, 'http://127.0.0.1:1234/v1/models': { status: 200, body: '{}' } } },
      async (page) => {
        await toModel(page, 'Run it on this computer');
        await page.getByRole('button', { name: 'qwen2:7b' }).click();
        await expect.poll(async () => (await stored(page))?.primary).toEqual({ provider: 'ollama', model: 'qwen2:7b' });
        await page.getByText('Running, but no model is loaded yet.').waitFor();
        expect(await page.getByText('Running', { exact: true }).count()).toBe(2);
        expect(await button(page, 'Get Ollama ↗').count()).toBe(0);
      },
    ));
});

describe('permissions and try it', () => {
  it('stops waiting after 30 unanswered polls', async () => {
    await withWizard({ ax: [false] }, async (page) => {
      await page.clock.install();
      for (let i = 0; i < 3; i++) await button(page, 'Continue').click();
      await button(page, ACCESS_TEXTS.turnOn).click();
      await button(page, ACCESS_TEXTS.checking).waitFor();
      const before = await page.evaluate(() => (window as unknown as { __axCalls: number }).__axCalls);
      await page.clock.runFor(29 * 2000);
      await button(page, ACCESS_TEXTS.checking).waitFor();
      await page.clock.runFor(2000);
      await button(page, ACCESS_TEXTS.turnOn).waitFor();
      await page.getByText(ACCESS_TEXTS.stillOff).waitFor();
      const after = await page.evaluate(() => (window as unknown as { __axCalls: number }).__axCalls);
      expect(after - before).toBe(30);
      await page.clock.runFor(10_000);
      expect(await page.evaluate(() => (window as unknown as { __axCalls: number }).__axCalls)).toBe(after);
    });
  });

  it('turns "Ready" when a poll finds the support switched on', () =>
    withWizard({ ax: [false, false, false, false, true] }, async (page) => {
      await page.clock.install();
      for (let i = 0; i < 3; i++) await button(page, 'Continue').click();
      await page.getByTestId('ax-status').filter({ hasText: ACCESS_TEXTS.notReady }).waitFor();
      await button(page, ACCESS_TEXTS.turnOn).click();
      await page.clock.runFor(4000);
      await page.getByTestId('ax-status').filter({ hasText: new RegExp(`^\\s*${ACCESS_TEXTS.ready}\\s*$`) }).waitFor();
      await page.getByText(ACCESS_TEXTS.readySentence).waitFor();
    }));

  it('says plainly that turning the support on cannot work without an accessibility bus', () =>
    withWizard({ ax: [false], noBus: true }, async (page) => {
      for (let i = 0; i < 3; i++) await button(page, 'Continue').click();
      await page.getByTestId('no-bus').waitFor();
      expect(await button(page, ACCESS_TEXTS.turnOn).count()).toBe(0);
    }));

  it('try it: the warning without a primary even when ready, the key cap with one, and done on the event', async () => {
    await withWizard({ ax: [true] }, async (page) => {
      await dot(page, 1, 'Welcome').waitFor();
      for (let i = 0; i < 4; i++) await button(page, 'Continue').click();
      await page.getByTestId('try-status').filter({ hasText: 'No model configured — the hotkey won' }).waitFor();
    });
    await withWizard({ ax: [true], config: { primary: { provider: 'ollama', model: 'm' }, hotkey: 'Control+Alt+KeyK' } }, async (page) => {
      for (let i = 0; i < 4; i++) await button(page, 'Continue').click();
      await page.getByTestId('try-status').filter({ hasText: 'Select the sentence below, then press Ctrl+Alt+K.' }).waitFor();
      await page.evaluate(() => (window as unknown as { __quilletDevFireTransformDone: () => void }).__quilletDevFireTransformDone());
      await page.getByTestId('try-status').filter({ hasText: "You're set ✓" }).waitFor();
      await page.getByText('Quillet rewrote it — you').waitFor();

      // Return copies by default; the switch makes it paste, and the line says so.
      const keys = page.getByTestId('return-keys');
      expect((await keys.locator('p').first().textContent())?.replace(/\s+/g, ' ').trim()).toBe(
        'In the panel, Enter runs the template and copies the result; Ctrl+Enter then pastes it over your selection.',
      );
      await page.getByRole('switch', { name: 'Paste result back automatically' }).click();
      await expect.poll(async () => (await stored(page))?.autoPasteBack).toBe(true);
      expect((await keys.locator('p').first().textContent())?.replace(/\s+/g, ' ').trim()).toBe(
        'In the panel, Enter runs the template and pastes the result over your selection.',
      );
      await button(page, 'Back').click();
      expect(await page.evaluate(() => '__quilletDevFireTransformDone' in window)).toBe(false);
    });
  });
});
