// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window's Model section in headless chromium, preview mode: keys live in the
// page's memory, listings and connection tests go to a fake `fetch` installed in the page.
import { describe, expect, it, vi } from 'vitest';
import type { Page } from 'playwright-core';
import { builtPageForFile, settle } from '../panel/harness';

// Pages start slowly on a shared two-core machine; these are limits, not speed goals.
vi.setConfig({ testTimeout: 60_000 });

const COMPAT = 'http://models.test';

/** One answer of the fake fetch: a status and a body, optionally held back until released. */
interface Route {
  status: number;
  body: string;
  held?: boolean;
}

interface FetchLog {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | null;
}

/** Installed before the page's scripts: `fetch` answers from `__routes` (URL or "POST URL") and logs each call. */
function installFakeFetch(): void {
  const w = window as unknown as {
    __routes: Record<string, Route>;
    __fetchLog: FetchLog[];
    __release: Record<string, () => void>;
    __errors: string[];
  };
  w.__routes = {};
  w.__fetchLog = [];
  w.__release = {};
  w.__errors = [];
  window.addEventListener('error', (event) => w.__errors.push(String(event.message)));
  window.addEventListener('unhandledrejection', (event) => w.__errors.push(String(event.reason)));
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const method = init?.method ?? 'GET';
    const headers: Record<string, string> = {};
    new Headers(init?.headers).forEach((value, name) => (headers[name] = value));
    w.__fetchLog.push({ url, method, headers, body: typeof init?.body === 'string' ? init.body : null });
    const route = w.__routes[`${method} ${url}`] ?? w.__routes[url];
    if (!route) throw new TypeError('Failed to fetch');
    if (route.held) await new Promise<void>((done) => (w.__release[url] = done));
    return new Response(route.body, { status: route.status });
  };
}

const built = builtPageForFile('settings');

const sse = (pieces: (string | null)[]) =>
  pieces.map((content) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content } }] })}\n\n`).join('') +
  'data: [DONE]\n\n';

/** A fresh settings page (own storage) opened on the Model section. */
async function withModelSection(
  setup: { config?: Record<string, unknown>; routes?: Record<string, Route> },
  body: (page: Page) => Promise<void>,
): Promise<void> {
  const { browser, url } = built();
  const context = await browser.newContext({ viewport: { width: 900, height: 900 } });
  const page = await context.newPage();
  try {
    await page.addInitScript(installFakeFetch);
    await page.addInitScript((s) => {
      if (s.config) localStorage.setItem('quillet-dev-config', JSON.stringify(s.config));
      (window as unknown as { __routes: Record<string, Route> }).__routes = s.routes ?? {};
    }, setup);
    await page.goto(`${url}/settings.html`);
    await page.getByRole('navigation').getByRole('button', { name: 'Model', exact: true }).click();
    await page.getByRole('heading', { name: 'Providers' }).waitFor();
    await body(page);
    expect(await page.evaluate(() => (window as unknown as { __errors: string[] }).__errors)).toEqual([]);
  } finally {
    await context.close();
  }
}

const card = (page: Page, providerId: string) => page.locator(`.card[data-provider="${providerId}"]`);
const slot = (page: Page, name: 'primary' | 'fallback') => page.locator(`.slot[data-slot=${name}]`);
const fetchLog = (page: Page) => page.evaluate(() => (window as unknown as { __fetchLog: FetchLog[] }).__fetchLog);
const storedConfig = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('quillet-dev-config') ?? 'null') as Record<string, unknown> | null);

async function saveKey(page: Page, provider: string, key: string): Promise<void> {
  await card(page, provider).click();
  const field = page.getByLabel('API key');
  await field.fill(key);
  await field.blur();
  await expect.poll(() => card(page, provider).locator('.dot').count()).toBe(1);
}

/** The open slot picker's entries as "<label> · <model>", or its empty text (opens it first). */
async function pickerEntries(page: Page, name: 'primary' | 'fallback'): Promise<string[]> {
  const picker = slot(page, name).locator('.picker');
  if (!(await picker.isVisible())) await slot(page, name).getByRole('button', { name: 'Change' }).click();
  return picker.locator('.choice, .empty').evaluateAll((entries) =>
    entries.map((e) =>
      e.classList.contains('empty')
        ? (e.textContent ?? '')
        : `${e.querySelector('.choice-label')?.textContent} · ${e.querySelector('.choice-model')?.textContent}`,
    ),
  );
}

describe('slots and their pickers', () => {
  it('lists configured providers with their default model; OpenAI Compatible shows the dot but waits for a typed model', async () => {
    await withModelSection({}, async (page) => {
      expect(await slot(page, 'primary').locator('.slot-value').textContent()).toBe('Not configured');
      expect(await slot(page, 'primary').getByRole('button', { name: 'Test' }).getAttribute('title')).toBe(
        'Configure a model for this slot first',
      );
      expect(await pickerEntries(page, 'primary')).toEqual(['No providers configured yet — add a key or base URL below.']);

      await saveKey(page, 'openai-compat', 'sk-compat');
      await saveKey(page, 'anthropic', 'sk-ant-1');
      expect(await pickerEntries(page, 'primary')).toEqual(['Anthropic · claude-sonnet-5']);

      await card(page, 'openai-compat').click();
      await page.getByRole('combobox', { name: 'Model' }).fill('local-7b');
      expect(await pickerEntries(page, 'primary')).toEqual(['Anthropic · claude-sonnet-5', 'OpenAI Compatible · local-7b']);
      await slot(page, 'primary').getByRole('button', { name: /OpenAI Compatible/ }).click();
      expect(await slot(page, 'primary').locator('.slot-value').textContent()).toBe('OpenAI Compatible · local-7b');

      await slot(page, 'primary').getByRole('button', { name: 'Test' }).click();
      await expect
        .poll(() => slot(page, 'primary').locator('.test-line').textContent())
        .toBe('OpenAI Compatible needs a base URL.');
      expect(await storedConfig(page)).toMatchObject({ primary: { provider: 'openai-compat', model: 'local-7b' } });
      expect(JSON.stringify(await storedConfig(page))).not.toMatch(/sk-compat|sk-ant-1/);
    });
  });

  it('refuses the primary model for the fallback, accepts the same id from another provider', async () => {
    const config = {
      primary: { provider: 'ollama', model: 'llama3' },
      providerConfigs: { ollama: { baseUrl: 'http://127.0.0.1:11434', model: 'llama3' }, lmstudio: { baseUrl: 'http://127.0.0.1:1234', model: 'llama3' } },
    };
    await withModelSection({ config }, async (page) => {
      await pickerEntries(page, 'fallback');
      await slot(page, 'fallback').getByRole('button', { name: /Ollama/ }).click();
      expect(await slot(page, 'fallback').getByRole('alert').textContent()).toBe("Primary and fallback can't be the same model.");
      expect(await slot(page, 'fallback').locator('.slot-value').textContent()).toBe('Not configured');

      await slot(page, 'fallback').getByRole('button', { name: /LM Studio/ }).click();
      expect(await slot(page, 'fallback').locator('.slot-value').textContent()).toBe('LM Studio (Local) · llama3');
      await expect.poll(async () => (await storedConfig(page))?.fallback).toEqual({ provider: 'lmstudio', model: 'llama3' });
      expect((await storedConfig(page))?.primary).toEqual({ provider: 'ollama', model: 'llama3' });
    });
  });

  it.each([
    ['the trimmed answer', { status: 200, body: sse([' ok', '\n']) }, 'ok'],
    ['"(empty response)" when the stream has no text', { status: 200, body: sse([null]) }, '(empty response)'],
    [
      'that a keyless request was refused, with the address and the answer',
      { status: 401, body: '{"error":{"message":"invalid key"}}' },
      `The server wants an API key — HTTP 401 from ${COMPAT}/v1/chat/completions: “invalid key”. Enter its key.`,
    ],
    [
      'a wrong path with its status',
      { status: 404, body: 'Unknown request URL: /v1/chat/completions\nmore' },
      `Unexpected answer — HTTP 404 from ${COMPAT}/v1/chat/completions: “Unknown request URL: /v1/chat/completions”. Check the base URL.`,
    ],
  ])('Test shows %s', async (_name, answer, line) => {
    const config = { primary: { provider: 'openai-compat', model: 'm1' }, providerConfigs: { 'openai-compat': { baseUrl: COMPAT } } };
    await withModelSection({ config, routes: { [`POST ${COMPAT}/v1/chat/completions`]: answer } }, async (page) => {
      await slot(page, 'primary').getByRole('button', { name: 'Test' }).click();
      await expect.poll(() => slot(page, 'primary').locator('.test-line').textContent()).toBe(line);
      const [request] = (await fetchLog(page)).filter((r) => r.method === 'POST');
      expect(JSON.parse(request?.body ?? '')).toMatchObject({ model: 'm1', temperature: 0 });
    });
  });
});

describe('the provider pane', () => {
  it('enables Delete key only while the field holds text, and an emptied field keeps the stored key', async () => {
    await withModelSection({}, async (page) => {
      await card(page, 'openai').click();
      const remove = page.getByRole('button', { name: 'Delete key' });
      expect([await remove.isDisabled(), await remove.getAttribute('title')]).toEqual([true, 'No key to delete']);
      await page.getByLabel('API key').fill('sk-live');
      expect([await remove.isDisabled(), await remove.getAttribute('title')]).toEqual([false, 'Delete key']);
      await page.getByLabel('API key').blur();
      await page.getByLabel('API key').fill('');
      await page.getByLabel('API key').blur();
      expect(await remove.isDisabled()).toBe(true);

      // Reopened, the pane reads the key that was kept.
      await page.getByRole('button', { name: 'Close' }).click();
      await card(page, 'openai').click();
      await expect.poll(() => page.getByLabel('API key').inputValue()).toBe('sk-live');
      await remove.click();
      expect(await page.getByLabel('API key').inputValue()).toBe('');
      expect(await card(page, 'openai').locator('.dot').count()).toBe(0);
    });
  });

  it('lists Ollama from the loopback default in plain sight and filters the list as the user types', async () => {
    const routes = { 'http://127.0.0.1:11434/api/tags': { status: 200, body: '{"models":[{"name":"llama3:8b"},{"name":"qwen2:7b"},{"name":"Llama3:70b"}]}' } };
    await withModelSection({ routes }, async (page) => {
      await card(page, 'ollama').click();
      expect(await page.getByLabel('API key').count()).toBe(0);
      expect(await page.getByLabel('Base URL').getAttribute('placeholder')).toBe('http://127.0.0.1:11434');
      const model = page.getByRole('combobox', { name: 'Model' });
      await expect.poll(() => page.getByRole('option').allInnerTexts()).toEqual(['llama3:8b', 'qwen2:7b', 'Llama3:70b']);
      await model.fill('LLAMA');
      expect(await page.getByRole('option').allInnerTexts()).toEqual(['llama3:8b', 'Llama3:70b']);
      await model.fill('mistral');
      expect(await page.getByRole('option').count()).toBe(0);
      expect(await page.locator('.list-note').textContent()).toBe('No listed model matches — “mistral” will be used as typed.');
      await model.fill('llama');
      await page.getByRole('option', { name: 'Llama3:70b' }).click();
      expect(await model.inputValue()).toBe('Llama3:70b');
      // Once chosen, the whole list stays in view with the choice marked.
      expect(await page.getByRole('option', { selected: true }).allInnerTexts()).toEqual(['Llama3:70b']);
      expect(await page.getByRole('option').count()).toBe(3);
      await expect.poll(async () => (await storedConfig(page))?.providerConfigs).toEqual({ ollama: { model: 'Llama3:70b' } });

      // The keyboard reaches the suggestions too: Up from none wraps to the last entry.
      await model.fill('llama');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('ArrowUp');
      expect(await page.locator('.option.highlighted').textContent()).toContain('llama3:8b');
      await page.keyboard.press('Enter');
      expect(await model.inputValue()).toBe('llama3:8b');
      await expect.poll(async () => (await storedConfig(page))?.providerConfigs).toEqual({ ollama: { model: 'llama3:8b' } });
      expect((await fetchLog(page)).map((r) => r.url)).toEqual(['http://127.0.0.1:11434/api/tags']);
    });
  });

  it('lists nothing for OpenAI Compatible without a base URL, and lists again when a base URL loses focus', async () => {
    const routes = { [`${COMPAT}/v1/models`]: { status: 200, body: '{"data":[{"id":"m-one"},{"id":"m-two"}]}' } };
    await withModelSection({ routes }, async (page) => {
      await card(page, 'openai-compat').click();
      await expect
        .poll(() => page.getByRole('alert').textContent())
        .toBe('Enter the base URL of your OpenAI Compatible server to list its models.');
      expect(await fetchLog(page)).toEqual([]);
      await page.getByLabel('Base URL').fill(`${COMPAT}/v1/`);
      expect(await page.locator('#provider-base-hint-openai-compat').textContent()).toBe(`Calls ${COMPAT}/v1/chat/completions`);
      await page.getByLabel('Base URL').blur();
      await expect.poll(() => page.getByRole('option').allInnerTexts()).toEqual(['m-one', 'm-two']);
      expect(await page.getByRole('alert').count()).toBe(0);
      expect((await fetchLog(page)).map((r) => [r.url, r.headers])).toEqual([[`${COMPAT}/v1/models`, {}]]);

      // Made primary from the pane, without a key.
      await page.getByRole('option', { name: 'm-two' }).click();
      await page.getByRole('button', { name: 'Primary', exact: true }).click();
      expect(await slot(page, 'primary').locator('.slot-value').textContent()).toBe('OpenAI Compatible · m-two');
      expect(await page.getByRole('button', { name: 'Primary', exact: true }).getAttribute('aria-pressed')).toBe('true');
      await expect.poll(async () => (await storedConfig(page))?.primary).toEqual({ provider: 'openai-compat', model: 'm-two' });
      expect(await card(page, 'openai-compat').locator('.dot').count()).toBe(1);
    });
  });

  it('sends the Gemini key only in the query', async () => {
    const url = 'https://generativelanguage.googleapis.com/v1beta/models?key=AIza-secret';
    const routes = { [url]: { status: 200, body: '{"models":[{"name":"models/gemini-2-pro"},{"name":"models/embedding-1"}]}' } };
    await withModelSection({ routes }, async (page) => {
      await saveKey(page, 'gemini', 'AIza-secret');
      await page.getByRole('button', { name: 'Refresh models' }).click();
      await expect.poll(() => page.getByRole('option').allInnerTexts()).toEqual(['gemini-2-pro']);
      const listings = (await fetchLog(page)).filter((r) => r.url.includes('/v1beta/models'));
      expect(listings.at(-1)).toEqual({ url, method: 'GET', headers: {}, body: null });
      expect(JSON.stringify(listings)).not.toMatch(/authorization|x-api-key|x-goog/i);
    });
  });

  it("shows only the provider chosen last when an earlier listing answers late", async () => {
    const routes = {
      'http://127.0.0.1:11434/api/tags': { status: 200, body: '{"models":[{"name":"from-ollama"}]}', held: true },
      'http://127.0.0.1:1234/v1/models': { status: 200, body: '{"data":[{"id":"from-lmstudio"}]}' },
    };
    await withModelSection({ routes }, async (page) => {
      await card(page, 'ollama').click();
      await expect.poll(async () => (await fetchLog(page)).length).toBe(1);
      await card(page, 'lmstudio').click();
      await expect.poll(() => page.getByRole('option').allInnerTexts()).toEqual(['from-lmstudio']);
      await page.evaluate(() => (window as unknown as { __release: Record<string, () => void> }).__release['http://127.0.0.1:11434/api/tags']?.());
      await settle(page);
      expect(await page.getByRole('option').allInnerTexts()).toEqual(['from-lmstudio']);
      expect(await page.getByRole('heading', { name: 'LM Studio (Local)' }).count()).toBe(1);
    });
  });

  it('Escape closes an open slot picker first, then the pane', async () => {
    await withModelSection({}, async (page) => {
      await card(page, 'deepseek').click();
      await slot(page, 'primary').getByRole('button', { name: 'Change' }).click();
      await page.keyboard.press('Escape');
      expect([await slot(page, 'primary').locator('.picker').count(), await page.getByRole('region', { name: 'DeepSeek' }).count()]).toEqual([0, 1]);
      await page.keyboard.press('Escape');
      expect(await page.getByRole('region', { name: 'DeepSeek' }).count()).toBe(0);
    });
  });

  it('saves the global prompt as typed', async () => {
    await withModelSection({}, async (page) => {
      const prompt = page.getByRole('textbox', { name: 'Global prompt' });
      await prompt.fill('Never use em dashes.');
      await prompt.blur();
      await expect.poll(async () => (await storedConfig(page))?.globalPrompt).toBe('Never use em dashes.');
    });
  });
});
