// SPDX-License-Identifier: GPL-3.0-or-later
// Saves screenshots of the Model section in its busier states (a provider's pane with model
// suggestions, a slot picker, test results), light and dark, in preview mode with a fake
// model server behind `fetch`:
//
//   cd web && node tests/settings/model-screenshots.mjs [output-folder]   (default /tmp/quillet-model-shots)
import { eachScheme, outputFolder, withBuiltPage } from '../panel/preview-page.mjs';

const out = await outputFolder('/tmp/quillet-model-shots');
const BASE = 'http://models.test';

const config = {
  primary: { provider: 'openai-compat', model: 'qwen2.5-7b-instruct' },
  fallback: { provider: 'ollama', model: 'llama3.1:8b' },
  providerConfigs: {
    'openai-compat': { baseUrl: BASE, model: 'qwen2.5-7b-instruct' },
    ollama: { baseUrl: 'http://127.0.0.1:11434', model: 'llama3.1:8b' },
  },
  globalPrompt: 'Never use em dashes.',
};

function fakeServer(base) {
  const sse = (text) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: text } }] })}\n\ndata: [DONE]\n\n`;
  window.fetch = async (input, init) => {
    const url = String(input);
    if (url === `${base}/v1/models`) {
      const ids = ['qwen2.5-7b-instruct', 'qwen2.5-14b-instruct', 'llama-3.1-8b', 'mistral-nemo'];
      return new Response(JSON.stringify({ data: ids.map((id) => ({ id })) }));
    }
    if (url === `${base}/v1/chat/completions`) return new Response(sse('ok'));
    if (url.endsWith('/v1/chat/completions')) return new Response('{"error":"unauthorized"}', { status: 401 });
    throw new TypeError('Failed to fetch');
  };
}

const storeConfig = (c) => localStorage.setItem('quillet-dev-config', JSON.stringify(c));
const options = { viewport: { width: 900, height: 980 }, scripts: [[fakeServer, BASE], [storeConfig, config]] };

await withBuiltPage('settings.html', (browser, pageUrl) =>
  eachScheme(browser, pageUrl, out, options, async (page, shot) => {
    await page.getByRole('navigation').getByRole('button', { name: 'Model', exact: true }).click();
    const slot = (name) => page.locator(`.slot[data-slot=${name}]`);
    await slot('primary').getByRole('button', { name: 'Test' }).click();
    await slot('fallback').getByRole('button', { name: 'Test' }).click();
    await page.locator('.card[data-provider=openai-compat]').click();
    await page.getByLabel('API key').fill('sk-local-1234');
    await page.getByLabel('API key').blur();
    await page.getByRole('combobox', { name: 'Model' }).focus();
    await page.getByRole('option').first().waitFor();
    await shot('model-pane', { fullPage: true });
    await page.keyboard.press('Escape');
    await slot('fallback').getByRole('button', { name: 'Change' }).click();
    await slot('fallback').getByRole('button', { name: /OpenAI Compatible/ }).click();
    await shot('model-picker', { fullPage: true });
  }),
);
