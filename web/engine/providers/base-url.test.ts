// SPDX-License-Identifier: GPL-3.0-or-later
// Base URLs as people type them, and servers that take no key: the address each request goes
// to and the credentials it carries, for chat and for listing alike.
import { describe, expect, it } from 'vitest';
import { discoverModels, type Fetcher } from '../models/listing';
import { apiUrl, serverRoot } from './base-url';
import { buildRequest, chatUrl } from './request';

const msgs = { system: 's', user: 'u' };

describe('base URLs with or without the API version', () => {
  it.each([
    ['http://127.0.0.1:18081', 'http://127.0.0.1:18081/v1/chat/completions'],
    ['http://127.0.0.1:18081/', 'http://127.0.0.1:18081/v1/chat/completions'],
    ['http://127.0.0.1:18081/v1', 'http://127.0.0.1:18081/v1/chat/completions'],
    ['http://127.0.0.1:18081/v1/', 'http://127.0.0.1:18081/v1/chat/completions'],
    ['  http://127.0.0.1:18081/v1//  ', 'http://127.0.0.1:18081/v1/chat/completions'],
    ['http://127.0.0.1:18081/v1/chat/completions', 'http://127.0.0.1:18081/v1/chat/completions'],
    ['https://gateway.example/openai/v1', 'https://gateway.example/openai/v1/chat/completions'],
    ['https://gateway.example/openai', 'https://gateway.example/openai/v1/chat/completions'],
    ['https://open.example/api/paas/v4', 'https://open.example/api/paas/v4/chat/completions'],
    ['https://host.example/v1beta', 'https://host.example/v1beta/chat/completions'],
    ['https://host.example/v1x', 'https://host.example/v1x/chat/completions'],
    ['https://host.example/vault', 'https://host.example/vault/v1/chat/completions'],
  ])('the OpenAI Compatible chat address of %j is %s', (baseUrl, expected) => {
    expect(chatUrl('openai-compat', { baseUrl })).toEqual({ ok: true, url: expected });
  });

  it.each([
    ['anthropic-compat', 'http://h:8/v1', 'http://h:8/v1/messages'],
    ['anthropic-compat', 'http://h:8/v1/messages', 'http://h:8/v1/messages'],
    ['anthropic-compat', 'http://h:8', 'http://h:8/v1/messages'],
    ['ollama', 'http://box:11434/v1', 'http://box:11434/v1/chat/completions'],
    ['lmstudio', 'http://127.0.0.1:1234/v1/', 'http://127.0.0.1:1234/v1/chat/completions'],
  ])('%s with %j posts to %s', (provider, baseUrl, expected) => {
    expect(chatUrl(provider, { baseUrl })).toEqual({ ok: true, url: expected });
  });

  it('lists from the same root the chat goes to, and Ollama from its own root', () => {
    expect(apiUrl('http://h:1/v1/', '/models')).toBe('http://h:1/v1/models');
    expect(apiUrl('http://h:1/v1/models', '/models')).toBe('http://h:1/v1/models');
    expect(serverRoot('http://box:11434/v1/')).toBe('http://box:11434');
    expect(serverRoot('http://box:11434')).toBe('http://box:11434');
  });
});

/** Records listing requests and answers an empty model list. */
function recordingFetcher() {
  const seen: { url: string; headers: Record<string, string> }[] = [];
  const fetcher: Fetcher = async (url, init) => {
    seen.push({ url, headers: init.headers });
    const body = '{"data":[{"id":"m"}]}';
    return { ok: true, status: 200, json: async () => JSON.parse(body), text: async () => body };
  };
  return { seen, fetcher };
}

describe('requests with and without a key', () => {
  const version = { 'anthropic-version': '2023-06-01' };
  it.each([
    ['openai-compat', null, {}, 'http://h:1/v1/models'],
    ['openai-compat', 'sk-1', { Authorization: 'Bearer sk-1' }, 'http://h:1/v1/models'],
    ['anthropic-compat', null, version, 'http://h:1/v1/models'],
    ['anthropic-compat', 'sk-ant', { 'x-api-key': 'sk-ant', ...version }, 'http://h:1/v1/models'],
    ['lmstudio', 'stray', {}, 'http://h:1/v1/models'],
    ['ollama', 'stray', {}, 'http://h:1/api/tags'],
  ])('%s with key %j sends %j, chat and listing alike', async (provider, apiKey, credentials, listUrl) => {
    const built = buildRequest(provider, { model: 'm', apiKey, baseUrl: 'http://h:1/v1' }, msgs);
    expect(built.ok && built.headers).toEqual({ 'Content-Type': 'application/json', ...credentials });

    const { seen, fetcher } = recordingFetcher();
    await discoverModels(provider, { baseUrl: 'http://h:1/v1/', ...(apiKey ? { apiKey } : {}) }, fetcher);
    expect(seen).toEqual([{ url: listUrl, headers: credentials }]);
  });

  it('keeps sending x-api-key to the Anthropic service itself, empty without a key', () => {
    const built = buildRequest('anthropic', { model: 'claude-x' }, msgs);
    expect(built.ok && built.headers['x-api-key']).toBe('');
  });
});
