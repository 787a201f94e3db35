// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import { anthropicEvent, httpFailure, openaiEvent, scriptedTransport, type Script } from '../../tests/support/scripted';
import { SERVICE_ORIGINS } from '../providers/endpoints';
import { testConnection, type ConnectionTest } from './connection';

const keys = (table: Record<string, string>) => async (id: string) => table[id] ?? null;

function run(test: Omit<ConnectionTest, 'transport'>, ...scripts: Script[]) {
  const { transport, calls } = scriptedTransport(...scripts);
  return { result: testConnection({ ...test, transport }), calls };
}

describe('testConnection', () => {
  it('sends the tiny test request at temperature 0 and shows the trimmed answer', async () => {
    const { result, calls } = run(
      { provider: 'openai-compat', model: 'm1', baseUrl: 'http://127.0.0.1:9/', getSecret: keys({ 'openai-compat': 'sk-1' }) },
      { chunks: [openaiEvent('  o'), openaiEvent('k\n')] },
    );
    expect(await result).toEqual({ ok: true, text: 'ok' });
    expect(calls).toHaveLength(1);
    const call = calls[0]!;
    expect([call.method, call.url, call.headers.Authorization]).toEqual(['POST', 'http://127.0.0.1:9/v1/chat/completions', 'Bearer sk-1']);
    expect(JSON.parse(call.body ?? '')).toEqual({
      model: 'm1',
      messages: [
        { role: 'system', content: 'You are a test.' },
        { role: 'user', content: 'Reply with the single word: ok' },
      ],
      stream: true,
      temperature: 0,
    });
  });

  it('reads Anthropic-protocol answers', async () => {
    const { result, calls } = run(
      { provider: 'anthropic', model: 'claude-x', getSecret: keys({ anthropic: 'sk-ant' }) },
      { chunks: [anthropicEvent('ok')] },
    );
    expect(await result).toEqual({ ok: true, text: 'ok' });
    expect(calls[0]!.url).toBe(`${SERVICE_ORIGINS.anthropic}/v1/messages`);
    expect(calls[0]!.headers['x-api-key']).toBe('sk-ant');
  });

  const chat = `${SERVICE_ORIGINS.openai}/v1/chat/completions`;
  it.each([
    ['a stream without text', { chunks: [openaiEvent(null), 'data: [DONE]\n\n'] }, { ok: true, text: '(empty response)' }],
    [
      'a rejected key',
      { chunks: [], fail: httpFailure(401, '{"error":{"message":"Incorrect API key provided: sk-secret-1."}}') },
      { ok: false, text: `Key rejected — HTTP 401 from ${chat}: “Incorrect API key provided: …”. Check the API key.` },
    ],
    [
      'a rate limit',
      { chunks: [], fail: httpFailure(429, 'slow down\nsecond line') },
      { ok: false, text: `Rate limited — HTTP 429 from ${chat}: “slow down”. Try again in a moment.` },
    ],
    [
      'a quota body on another status',
      { chunks: [], fail: httpFailure(500, 'RESOURCE_EXHAUSTED') },
      { ok: false, text: `Rate limited — HTTP 500 from ${chat}: “RESOURCE_EXHAUSTED”. Try again in a moment.` },
    ],
    [
      'a missing model',
      { chunks: [], fail: httpFailure(404, '<html><head><title>404</title></head><body><h1>Not Found</h1></body></html>') },
      { ok: false, text: `Unexpected answer — HTTP 404 from ${chat}: “404”. Check the base URL.` },
    ],
    [
      'a transport failure',
      { chunks: [], fail: { message: 'Connection refused', status: 0, body: 'Connection refused' } },
      { ok: false, text: `Couldn't reach ${chat} — Connection refused. Is the server running, and the address right?` },
    ],
  ])('words %s with the address and the server\'s first line, never the key', async (_name, script, expected) => {
    const { result } = run({ provider: 'openai', model: 'gpt-x', getSecret: keys({ openai: 'sk-secret-1' }) }, script);
    expect(await result).toEqual(expected);
  });

  it('tells a keyless request refused by the server apart from a wrong key', async () => {
    const { result, calls } = run(
      { provider: 'openai-compat', model: 'm', baseUrl: 'http://127.0.0.1:9/v1', getSecret: keys({}) },
      { chunks: [], fail: httpFailure(401, '{"error":"missing bearer token"}') },
    );
    expect(await result).toEqual({
      ok: false,
      text: 'The server wants an API key — HTTP 401 from http://127.0.0.1:9/v1/chat/completions: “missing bearer token”. Enter its key.',
    });
    expect(calls[0]!.headers).toEqual({ 'Content-Type': 'application/json' });
  });

  it('fails before sending when a compatible provider has no base URL', async () => {
    const { result, calls } = run({ provider: 'openai-compat', model: 'm', baseUrl: '', getSecret: keys({ 'openai-compat': 'k' }) }, { chunks: [] });
    expect(await result).toEqual({ ok: false, text: 'OpenAI Compatible needs a base URL.' });
    expect(calls).toEqual([]);
  });

  it('says the keyring could not be read, and never asks it for a provider that takes no key', async () => {
    const lockedKeyring = async () => {
      throw 'Object does not exist at path “/org/freedesktop/secrets/collection/login”';
    };
    const keyed = run({ provider: 'openai', model: 'gpt-x', getSecret: lockedKeyring }, { chunks: [openaiEvent('ok')] });
    expect(await keyed.result).toEqual({
      ok: false,
      text: "Couldn't read the API key from the keyring — Object does not exist at path “/org/freedesktop/secrets/collection/login”",
    });
    expect(keyed.calls).toEqual([]);

    const compat = { provider: 'anthropic-compat', model: 'c', baseUrl: 'http://lan:8/v1', getSecret: lockedKeyring };
    const keyless = run(compat, { chunks: [anthropicEvent('ok')] });
    expect(await keyless.result).toEqual({ ok: true, text: 'ok' });
    expect(keyless.calls[0]!.headers).toEqual({ 'Content-Type': 'application/json', 'anthropic-version': '2023-06-01' });
    const wanted = run(compat, { chunks: [], fail: httpFailure(401, 'missing key') });
    expect((await wanted.result).text).toBe(
      "Couldn't read the API key from the keyring — Object does not exist at path “/org/freedesktop/secrets/collection/login”",
    );

    const local = run({ provider: 'ollama', model: 'llama3', getSecret: lockedKeyring }, { chunks: [openaiEvent('ok')] });
    expect(await local.result).toEqual({ ok: true, text: 'ok' });
    expect(local.calls[0]!.url).toBe('http://127.0.0.1:11434/v1/chat/completions');
  });
});
