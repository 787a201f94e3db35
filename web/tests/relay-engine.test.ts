// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's runners and model listing against the real core relay (quillet-ipc) and
// a fake provider on 127.0.0.1.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createStreamingReader, type Transport } from '../engine/net/stream';
import { runTransform, type TransformRequest } from '../engine/transform/run-transform';
import { userErrorText } from '../engine/transform/errors';
import { fetchModelIds, listModels, relayFetch, type Fetcher } from '../engine/models/listing';
import { SERVICE_ORIGINS } from '../engine/providers/endpoints';
import { BUILTIN_TEMPLATES, type Template } from '../engine/templates';
import type { ModelRef } from '../engine/config';
import { collect } from './support/scripted';
import { IpcCore } from './support/ipcCore';
import { ECHO_PIECES, FakeProvider, HUGE_SIZE } from './support/fakeProvider';

let core: IpcCore;
let provider: FakeProvider;
let reader: Transport;

beforeAll(async () => {
  core = IpcCore.start();
  provider = await FakeProvider.start();
  reader = createStreamingReader(core);
});

afterAll(async () => {
  await provider?.close();
  await core?.close();
});

const fix = BUILTIN_TEMPLATES.find((t) => t.id === 'fix') as Template;
const keys: Record<string, string> = { 'openai-compat': 'sk-open-test', 'anthropic-compat': 'sk-ant-test' };

function run(primary: ModelRef | null, fallback: ModelRef | null = null, overrides: Partial<TransformRequest> = {}) {
  const base = `${provider.base}/`;
  return runTransform({
    template: fix,
    input: 'helo wrld',
    config: {
      primary,
      fallback,
      globalPrompt: '',
      providerConfigs: { 'openai-compat': { baseUrl: base }, 'anthropic-compat': { baseUrl: base } },
    },
    getSecret: (id) => keys[id] ?? null,
    transport: reader,
    ...overrides,
  });
}

const openaiModel = (model: string): ModelRef => ({ provider: 'openai-compat', model });
const anthropicModel = (model: string): ModelRef => ({ provider: 'anthropic-compat', model });

function newRequests(from: number) {
  return provider.requests.slice(from);
}

describe('chat through the relay', () => {
  it('speaks the OpenAI protocol end to end', async () => {
    const before = provider.requests.length;
    const events = await collect(run(openaiModel('echo')));
    expect(events).toEqual([
      ...ECHO_PIECES.map((text) => ({ type: 'delta', text })),
      { type: 'done', text: ECHO_PIECES.join(''), usedFallback: false },
    ]);
    const [request] = newRequests(before);
    expect(request?.method).toBe('POST');
    expect(request?.url).toBe('/v1/chat/completions');
    expect(request?.headers['content-type']).toBe('application/json');
    expect(request?.headers.authorization).toBe('Bearer sk-open-test');
    expect(request?.headers['x-api-key']).toBeUndefined();
    const system = (fix.kind === 'llm' ? fix.system : '') +
      '\n\nOutput only the transformed text — no explanations, no preamble, no markdown fences, no surrounding quotes.';
    expect(request?.body).toBe(
      JSON.stringify({ model: 'echo', messages: [{ role: 'system', content: system }, { role: 'user', content: 'helo wrld' }], stream: true, temperature: 0.3 }),
    );
  });

  it('speaks the Anthropic protocol end to end', async () => {
    const before = provider.requests.length;
    const events = await collect(run(anthropicModel('echo'), null, { modifier: 'shorter' }));
    expect(events.filter((e) => e.type === 'delta').map((e) => e.type === 'delta' && e.text)).toEqual(ECHO_PIECES);
    expect(events.at(-1)).toEqual({ type: 'done', text: ECHO_PIECES.join(''), usedFallback: false });
    const [request] = newRequests(before);
    expect(request?.url).toBe('/v1/messages');
    expect(request?.headers['x-api-key']).toBe('sk-ant-test');
    expect(request?.headers['anthropic-version']).toBe('2023-06-01');
    expect(request?.headers.authorization).toBeUndefined();
    const body = JSON.parse(request?.body ?? '');
    expect(Object.keys(body)).toEqual(['model', 'system', 'messages', 'max_tokens', 'stream', 'temperature']);
    expect(body.messages).toEqual([{ role: 'user', content: 'helo wrld' }]);
    expect(body.system.endsWith('Make the output noticeably shorter and tighter, while preserving the meaning.')).toBe(true);
  });

  it('falls back to the second model after a 429', async () => {
    const before = provider.requests.length;
    const events = await collect(run(openaiModel('rate-limited'), anthropicModel('echo')));
    expect(events.at(-1)).toEqual({ type: 'done', text: ECHO_PIECES.join(''), usedFallback: true });
    expect(newRequests(before).map((r) => r.url)).toEqual(['/v1/chat/completions', '/v1/messages']);
  });

  it.each([
    ['bad-key', 'auth', '{"error":{"message":"Incorrect API key provided"}}'],
    ['server-error', 'other', '{"error":{"message":"The server had an error"}}'],
    ['html-error', 'other', '<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>'],
  ])('ends a %s answer with %s and the body, without trying the fallback', async (model, kind, message) => {
    const before = provider.requests.length;
    expect(await collect(run(openaiModel(model), anthropicModel('echo')))).toEqual([{ type: 'error', kind, message }]);
    expect(newRequests(before)).toHaveLength(1);
  });

  it('reports a rate limit on the only model', async () => {
    const events = await collect(run(anthropicModel('rate-limited')));
    expect(events).toEqual([{ type: 'error', kind: 'rate_limit', message: '{"error":{"type":"rate_limit_error","message":"Slow down"}}' }]);
  });

  it.each([
    ['garbage', openaiModel('garbage')],
    ['an OpenAI in-stream error', openaiModel('in-stream-error')],
    ['an Anthropic in-stream error', anthropicModel('in-stream-error')],
  ])('finishes with empty text on %s', async (_case, model) => {
    expect(await collect(run(model))).toEqual([{ type: 'done', text: '', usedFallback: false }]);
  });

  it('carries a 10 MB stream and a 10 MB error body', async () => {
    const done = (await collect(run(openaiModel('huge-stream')))).at(-1);
    expect(done?.type).toBe('done');
    const text = done?.type === 'done' ? done.text : '';
    expect(text.length).toBeGreaterThanOrEqual(HUGE_SIZE * 0.9);
    expect(/^x+$/.test(text)).toBe(true);
    const [failure] = await collect(run(openaiModel('huge-error')));
    expect(failure?.type === 'error' && [failure.kind, failure.message.length]).toEqual(['other', HUGE_SIZE]);
    expect(failure?.type === 'error' && userErrorText(failure.kind, failure.message)).toBe('Something went wrong — try again.');
  }, 60_000);

  it('cancels the relay request when the consumer stops reading an endless stream', async () => {
    const seen: string[] = [];
    for await (const event of run(openaiModel('endless'))) {
      if (event.type === 'delta') seen.push(event.text);
      if (seen.length === 3) break;
    }
    expect(seen).toEqual(['tick 0 ', 'tick 1 ', 'tick 2 ']);
    await expect.poll(() => provider.abandoned, { timeout: 10_000 }).toContain('/v1/chat/completions');
  }, 20_000);

  it('reports a closed port as a network failure in the relay\'s words', async () => {
    const closed = await FakeProvider.start();
    const base = closed.base;
    await closed.close();
    const events = await collect(
      runTransform({
        template: fix,
        input: 'x',
        config: { primary: openaiModel('echo'), fallback: null, globalPrompt: '', providerConfigs: { 'openai-compat': { baseUrl: base } } },
        getSecret: () => null,
        transport: reader,
      }),
    );
    expect(events).toHaveLength(1);
    expect(events[0]).toMatchObject({ type: 'error', kind: 'network', message: expect.stringMatching(/connect/i) });
  });

  it('rejects an address that is not http or https before anything is sent', async () => {
    const before = provider.requests.length;
    const events = await collect(run(openaiModel('echo'), null, {
      config: { primary: openaiModel('echo'), fallback: null, globalPrompt: '', providerConfigs: { 'openai-compat': { baseUrl: 'ftp://127.0.0.1' } } },
    }));
    expect(events).toEqual([{ type: 'error', kind: 'network', message: 'invalid scheme' }]);
    expect(newRequests(before)).toHaveLength(0);
  });
});

describe('model listing through the relay', () => {
  // Fixed-endpoint providers are pointed at the fake provider by swapping their public origin.
  const viaRelay: Fetcher = (url, init) => {
    const origin = Object.values(SERVICE_ORIGINS).find((o) => url.startsWith(o));
    return relayFetch(origin ? provider.base + url.slice(origin.length) : url, init.headers, reader);
  };

  it.each([
    ['ollama', {}, ['llama3.2:3b', 'qwen2.5:7b']],
    ['lmstudio', {}, ['gpt-4o', 'gpt-5.2', 'tts-1', 'dall-e-3']],
    ['anthropic-compat', { apiKey: 'k' }, ['claude-sonnet-5', 'claude-haiku-4-5-20251001']],
    ['openai', { apiKey: 'k' }, ['gpt-5.2', 'gpt-4o']],
    ['anthropic', { apiKey: 'k' }, ['claude-sonnet-5', 'claude-haiku-4-5-20251001']],
    ['gemini', { apiKey: 'AIza-test' }, ['gemini-flash-latest', 'gemini-2.5-pro']],
    ['openrouter', {}, ['meta-llama/llama-4:free', 'deepseek/deepseek-r1:free', 'openai/gpt-5.2']],
  ])('lists %s in its own shape', async (providerId, options, expected) => {
    const baseUrl = providerId === 'ollama' || providerId === 'lmstudio' || providerId.endsWith('-compat') ? provider.base : undefined;
    expect(await fetchModelIds(providerId, { ...options, baseUrl }, viaRelay)).toEqual(expected);
  });

  it('falls back to the default models on a rejected key and on a body that is not JSON', async () => {
    expect(await listModels('openai', { apiKey: 'wrong' }, viaRelay)).toEqual(['gpt-5.2', 'gpt-5.2-mini']);
    expect(await listModels('gemini', { apiKey: 'AIza-other' }, viaRelay)).toEqual(['gemini-flash-latest', 'gemini-flash-lite-latest']);
    const garbage: Fetcher = (_url, init) => relayFetch(`${provider.base}/garbage`, init.headers, reader);
    expect(await listModels('deepseek', { apiKey: 'k' }, garbage)).toEqual(['deepseek-chat']);
  });

  it('answers a relay GET with status, ok and the parsed body', async () => {
    const missing = await relayFetch(`${provider.base}/nowhere`, {}, reader);
    expect([missing.ok, missing.status, await missing.json()]).toEqual([false, 404, { error: 'not found' }]);
    const request = provider.requests.at(-1);
    expect([request?.method, request?.body]).toEqual(['GET', '']);
  });
});
