// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import { BUILTIN_TEMPLATES, type LlmTemplate, type Template } from '../templates';
import { emojicryptEncode } from '../codec';
import { RelayError } from '../net/stream';
import { runTransform, type TransformRequest } from './run-transform';
import { runModel, type ModelConfig } from './run-model';
import { OUTPUT_INSTRUCTION } from './compose';
import {
  anthropicStream,
  collect,
  httpFailure,
  openaiEvent,
  openaiStream,
  scriptedTransport,
  type Script,
} from '../../tests/support/scripted';

function builtin(id: string): Template {
  const template = BUILTIN_TEMPLATES.find((t) => t.id === id);
  if (!template) throw new Error(`no built-in ${id}`);
  return template;
}

const fix = builtin('fix') as LlmTemplate;
const both: ModelConfig & { globalPrompt: string } = {
  primary: { provider: 'openai', model: 'gpt-main' },
  fallback: { provider: 'anthropic', model: 'claude-spare' },
  providerConfigs: {},
  globalPrompt: '',
};
const keys: Record<string, string> = { openai: 'sk-open', anthropic: 'sk-ant' };
const getSecret = (id: string) => keys[id] ?? null;

function request(overrides: Partial<TransformRequest>, ...scripts: Script[]) {
  const scripted = scriptedTransport(...scripts);
  const events = runTransform({ template: fix, input: 'helo', config: both, getSecret, transport: scripted.transport, ...overrides });
  return { events, calls: scripted.calls };
}

const ok = (pieces: string[]): Script => ({ chunks: [openaiStream(pieces)] });

describe('runTransform', () => {
  it('streams deltas then done, with the request built from the template', async () => {
    const { events, calls } = request({}, ok(['Hel', 'lo']));
    expect(await collect(events)).toEqual([
      { type: 'delta', text: 'Hel' },
      { type: 'delta', text: 'lo' },
      { type: 'done', text: 'Hello', usedFallback: false },
    ]);
    expect(calls).toHaveLength(1);
    const call = calls[0];
    expect(call?.method).toBe('POST');
    expect(call?.headers.Authorization).toBe('Bearer sk-open');
    const body = JSON.parse(call?.body ?? '');
    expect(body.model).toBe('gpt-main');
    expect(body.temperature).toBe(0.3);
    expect(body.messages).toEqual([
      { role: 'system', content: `${fix.system}\n\n${OUTPUT_INSTRUCTION}` },
      { role: 'user', content: 'helo' },
    ]);
  });

  it.each([
    [0.3, 0.9, 1],
    [0.3, 0.2, 0.5],
    [undefined, 0, 0.4],
    [undefined, 0.7, 1],
  ])('caps template temperature %s plus bump %s at %s', async (temperature, bump, expected) => {
    const template: LlmTemplate = { ...fix, params: temperature === undefined ? undefined : { temperature } };
    if (temperature === undefined) delete template.params;
    const { events, calls } = request({ template, temperatureBump: bump }, ok(['x']));
    await collect(events);
    expect(JSON.parse(calls[0]?.body ?? '').temperature).toBeCloseTo(expected, 10);
  });

  it('moves to the fallback only on a rate limit, keeping the primary deltas already shown', async () => {
    const { events, calls } = request(
      {},
      { chunks: [openaiEvent('par')], fail: httpFailure(429, '') },
      { chunks: [anthropicStream(['Fall', 'back'])] },
    );
    expect(await collect(events)).toEqual([
      { type: 'delta', text: 'par' },
      { type: 'delta', text: 'Fall' },
      { type: 'delta', text: 'back' },
      { type: 'done', text: 'Fallback', usedFallback: true },
    ]);
    expect(calls.map((c) => c.url)).toEqual(['https://api.openai.com/v1/chat/completions', 'https://api.anthropic.com/v1/messages']);
    expect(calls[1]?.headers['x-api-key']).toBe('sk-ant');
  });

  it('treats a quota message in any status as a rate limit', async () => {
    const { events } = request({}, { chunks: [], fail: httpFailure(400, '{"error":"insufficient_quota"}') }, { chunks: [anthropicStream(['ok'])] });
    expect((await collect(events)).at(-1)).toEqual({ type: 'done', text: 'ok', usedFallback: true });
  });

  it.each([
    ['auth', httpFailure(401, '{"error":"invalid key"}'), '{"error":"invalid key"}'],
    ['auth', httpFailure(403, ''), 'HTTP 403'],
    ['network', new RelayError('Could not resolve host: api.openai.com', 0, 'Could not resolve host: api.openai.com'), 'Could not resolve host: api.openai.com'],
    ['other', httpFailure(500, '<html><body><h1>502 Bad Gateway</h1></body></html>'), '<html><body><h1>502 Bad Gateway</h1></body></html>'],
    ['other', httpFailure(404, ''), 'HTTP 404'],
  ])('ends at once with %s for %o, never calling the fallback', async (kind, fail, message) => {
    const { events, calls } = request({}, { chunks: [], fail }, ok(['never']));
    expect(await collect(events)).toEqual([{ type: 'error', kind, message }]);
    expect(calls).toHaveLength(1);
  });

  it('reports a rate limit on the last model as rate_limit', async () => {
    const { events, calls } = request({}, { chunks: [], fail: httpFailure(429, 'slow down') });
    expect(await collect(events)).toEqual([{ type: 'error', kind: 'rate_limit', message: 'slow down' }]);
    expect(calls).toHaveLength(2);
  });

  it('treats a lone fallback as the first model', async () => {
    const { events } = request({ config: { ...both, primary: null } }, { chunks: [anthropicStream(['hi'])] });
    expect((await collect(events)).at(-1)).toEqual({ type: 'done', text: 'hi', usedFallback: false });
  });

  it.each([
    ['no models', null, null],
    ['model references without a model id', { provider: 'openai', model: null }, { provider: 'anthropic' }],
  ])('reports no model configured for %s', async (_case, primary, fallback) => {
    const config = { ...both, primary, fallback } as unknown as TransformRequest['config'];
    const { events, calls } = request({ config }, ok(['x']));
    expect(await collect(events)).toEqual([{ type: 'error', kind: 'other', message: 'No model configured — open Settings → Model.' }]);
    expect(calls).toHaveLength(0);
  });

  it('classifies an unknown provider and a missing base URL as network failures before sending', async () => {
    const unknown = request({ config: { ...both, primary: { provider: 'acme', model: 'm' }, fallback: null } }, ok(['x']));
    expect(await collect(unknown.events)).toEqual([
      { type: 'error', kind: 'network', message: 'Unknown model provider "acme" — choose a model in Settings → Model.' },
    ]);
    const noBase = request(
      { config: { ...both, primary: { provider: 'openai-compat', model: 'm' }, providerConfigs: { 'openai-compat': { baseUrl: '' } } } },
      ok(['x']),
    );
    expect(await collect(noBase.events)).toEqual([{ type: 'error', kind: 'network', message: 'OpenAI Compatible needs a base URL' }]);
    expect(unknown.calls.length + noBase.calls.length).toBe(0);
  });

  it('uses the base URL of the provider settings and ignores entries that are not objects', async () => {
    const config = {
      ...both,
      primary: { provider: 'ollama', model: 'llama3' },
      providerConfigs: { ollama: { baseUrl: 'http://10.0.0.2:11434/', model: null } },
    };
    const { events, calls } = request({ config }, ok(['x']));
    await collect(events);
    expect(calls[0]?.url).toBe('http://10.0.0.2:11434/v1/chat/completions');
    expect(calls[0]?.headers).toEqual({ 'Content-Type': 'application/json' });
    const broken = request({ config: { ...config, providerConfigs: { ollama: 'nonsense' } } }, ok(['x']));
    await collect(broken.events);
    expect(broken.calls[0]?.url).toBe('http://127.0.0.1:11434/v1/chat/completions');
  });

  it('says the keyring could not give the key, with its message, and sends nothing', async () => {
    const failingSecret = () => Promise.reject('Object does not exist at path “/org/freedesktop/secrets/collection/login”');
    const { events, calls } = request({ getSecret: failingSecret }, ok(['x']));
    expect(await collect(events)).toEqual([
      {
        type: 'error',
        kind: 'keyring',
        message:
          'Could not read the API key from the keyring: Object does not exist at path “/org/freedesktop/secrets/collection/login”',
      },
    ]);
    expect(calls).toEqual([]);
  });

  it('runs a provider that takes no key without asking the keyring', async () => {
    const lockedKeyring = () => Promise.reject('Object does not exist at path “/org/freedesktop/secrets/collection/login”');
    const local = { ...both, primary: { provider: 'ollama', model: 'llama3' }, fallback: null };
    const { events, calls } = request({ config: local, getSecret: lockedKeyring }, ok(['fixed']));
    expect((await collect(events)).at(-1)).toEqual({ type: 'done', text: 'fixed', usedFallback: false });
    expect(calls[0]?.headers).toEqual({ 'Content-Type': 'application/json' });
  });

  it('asks a base-URL server without a key when the keyring cannot be read, and names the keyring only if it wants one', async () => {
    const lockedKeyring = () => Promise.reject('Cannot unlock the login keyring');
    const compat = { ...both, primary: { provider: 'openai-compat', model: 'm' }, fallback: null, providerConfigs: { 'openai-compat': { baseUrl: 'http://lan:8080/v1' } } };
    const served = request({ config: compat, getSecret: lockedKeyring }, ok(['fixed']));
    expect((await collect(served.events)).at(-1)).toEqual({ type: 'done', text: 'fixed', usedFallback: false });
    expect(served.calls[0]?.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(served.calls[0]?.url).toBe('http://lan:8080/v1/chat/completions');

    const refused = request({ config: compat, getSecret: lockedKeyring }, { chunks: [], fail: httpFailure(401, 'key required') });
    expect(await collect(refused.events)).toEqual([
      { type: 'error', kind: 'keyring', message: 'Could not read the API key from the keyring: Cannot unlock the login keyring' },
    ]);
  });

  it('ends with empty text when the provider sends garbage or an in-stream error', async () => {
    const garbage = request({}, { chunks: ['<html>\n\n<body>Gateway</body>\n\n', 'data: {not json\n\n', 'data: {"error":{"message":"overloaded"}}\n\n'] });
    expect(await collect(garbage.events)).toEqual([{ type: 'done', text: '', usedFallback: false }]);
    const anthropicError = request(
      { config: { ...both, primary: both.fallback, fallback: null } },
      { chunks: ['event: error\ndata: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}\n\n'] },
    );
    expect(await collect(anthropicError.events)).toEqual([{ type: 'done', text: '', usedFallback: false }]);
  });

  it('stops the transport when the consumer stops early', async () => {
    const endless: Script = { chunks: Array.from({ length: 1000 }, (_, i) => openaiEvent(`${i} `)) };
    const { events, calls } = request({}, endless);
    let seen = 0;
    for await (const event of events) {
      if (event.type === 'delta') seen += 1;
      if (seen === 3) break;
    }
    expect(calls[0]?.taken).toBe(3);
    expect(calls[0]?.stoppedEarly).toBe(true);
  });

  it('answers the codec template locally, ignoring modifier and bump', async () => {
    const emojicrypt = builtin('emojicrypt');
    const { events, calls } = request({ template: emojicrypt, input: 'hello', modifier: 'longer', temperatureBump: 5 }, ok(['x']));
    expect(await collect(events)).toEqual([{ type: 'done', text: emojicryptEncode('hello'), usedFallback: false }]);
    expect(calls).toHaveLength(0);
    const broken = request({ template: emojicrypt, input: `${String.fromCodePoint(0x1f9ea)}a` }, ok(['x']));
    const [event] = await collect(broken.events);
    expect(event).toMatchObject({ type: 'error', kind: 'other' });
    expect(event?.type === 'error' && event.message.startsWith('Error: ')).toBe(true);
  });

  it('refuses pipeline templates', async () => {
    const { events } = request({ template: builtin('shout') }, ok(['x']));
    expect(await collect(events)).toEqual([
      { type: 'error', kind: 'other', message: 'pipeline templates run through runPipeline, not runTransform' },
    ]);
  });

  it('rejects when the prompts cannot be composed', async () => {
    const { events } = request({ template: { ...fix, id: 'empty', system: ' ' } }, ok(['x']));
    await expect(collect(events)).rejects.toThrow('template empty has no system prompt');
  });
});

describe('runModel', () => {
  it('sends the given messages at the given temperature', async () => {
    const { transport, calls } = scriptedTransport({ chunks: [anthropicStream(['ok'])] });
    const events = runModel({
      msgs: { system: 'S', user: 'U' },
      config: { primary: { provider: 'anthropic-compat', model: 'm' }, fallback: null, providerConfigs: { 'anthropic-compat': { baseUrl: 'https://relay.example' } } },
      getSecret: () => undefined,
      temperature: 0.2,
      transport,
    });
    expect(await collect(events)).toEqual([{ type: 'delta', text: 'ok' }, { type: 'done', text: 'ok', usedFallback: false }]);
    expect(calls[0]?.url).toBe('https://relay.example/v1/messages');
    expect(JSON.parse(calls[0]?.body ?? '')).toEqual({
      model: 'm', system: 'S', messages: [{ role: 'user', content: 'U' }], max_tokens: 4096, stream: true, temperature: 0.2,
    });
  });
});
