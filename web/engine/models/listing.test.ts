// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import { SERVICE_ORIGINS } from '../providers/endpoints';
import { discoverModels, fetchModelIds, listModels, pickFreeModel, relayFetch, type FetchResponse, type Fetcher } from './listing';
import { httpFailure, scriptedTransport } from '../../tests/support/scripted';

/** A fetcher answering from a table of URL → [status, body text]; it records each request. */
function tableFetcher(table: Record<string, [number, string]>) {
  const requests: { url: string; headers: Record<string, string> }[] = [];
  const fetcher: Fetcher = async (url, init) => {
    requests.push({ url, headers: init.headers });
    const [status, body] = table[url] ?? [404, 'not found'];
    const response: FetchResponse = { ok: status < 400, status, json: async () => JSON.parse(body), text: async () => body };
    return response;
  };
  return { fetcher, requests };
}

describe('fetchModelIds', () => {
  it('lists Ollama tags from the loopback default, without headers or key', async () => {
    const { fetcher, requests } = tableFetcher({
      'http://127.0.0.1:11434/api/tags': [200, '{"models":[{"name":"llama3:8b"},{"model":"no-name"},{"name":"qwen2"}]}'],
    });
    expect(await fetchModelIds('ollama', { apiKey: 'ignored' }, fetcher)).toEqual(['llama3:8b', 'qwen2']);
    expect(requests).toEqual([{ url: 'http://127.0.0.1:11434/api/tags', headers: {} }]);
  });

  it('lists base-URL providers from /v1/models with their auth headers only when a key is given', async () => {
    const { fetcher, requests } = tableFetcher({
      'https://proxy.example/v1/models': [200, '{"data":[{"id":"m1"},{"name":"m2"},{"id":7}]}'],
    });
    expect(await fetchModelIds('anthropic-compat', { apiKey: 'sk', baseUrl: 'https://proxy.example//' }, fetcher)).toEqual(['m1', 'm2']);
    expect(await fetchModelIds('openai-compat', { baseUrl: 'https://proxy.example' }, fetcher)).toEqual(['m1', 'm2']);
    expect(await fetchModelIds('openai-compat', { apiKey: 'sk', baseUrl: 'https://proxy.example' }, fetcher)).toEqual(['m1', 'm2']);
    expect(requests.map((r) => r.headers)).toEqual([
      { 'x-api-key': 'sk', 'anthropic-version': '2023-06-01' },
      {},
      { Authorization: 'Bearer sk' },
    ]);
  });

  it('lists nothing for a compatible provider without a base URL, and for MiniMax', async () => {
    const { fetcher, requests } = tableFetcher({});
    expect(await fetchModelIds('openai-compat', {}, fetcher)).toEqual([]);
    expect(await fetchModelIds('minimax', { apiKey: 'k' }, fetcher)).toEqual([]);
    expect(await fetchModelIds('no-such-provider', {}, fetcher)).toEqual([]);
    expect(requests).toEqual([]);
  });

  it('sends the Gemini key only in the query and strips models/', async () => {
    const url = `${SERVICE_ORIGINS.gemini}/v1beta/models?key=AIza-1`;
    const { fetcher, requests } = tableFetcher({ [url]: [200, '{"models":[{"name":"models/gemini-flash-latest"},{"name":"models/text-bison"}]}'] });
    expect(await fetchModelIds('gemini', { apiKey: 'AIza-1' }, fetcher)).toEqual(['gemini-flash-latest']);
    expect(requests).toEqual([{ url, headers: {} }]);
  });

  it('filters a fixed provider listing and sends its credentials, an absent key as empty text', async () => {
    const { fetcher, requests } = tableFetcher({
      [`${SERVICE_ORIGINS.openai}/v1/models`]: [200, '{"data":[{"id":"gpt-4o","created":1},{"id":"whisper-1","created":2},{"id":"o3","created":3}]}'],
      [`${SERVICE_ORIGINS.anthropic}/v1/models`]: [200, '{"data":[{"type":"model","id":"claude-x"}]}'],
    });
    expect(await fetchModelIds('openai', {}, fetcher)).toEqual(['o3', 'gpt-4o']);
    expect(await fetchModelIds('anthropic', { apiKey: 'a' }, fetcher)).toEqual(['claude-x']);
    expect(requests.map((r) => r.headers)).toEqual([
      { Authorization: 'Bearer ' },
      { 'x-api-key': 'a', 'anthropic-version': '2023-06-01' },
    ]);
  });

  it('gives an empty list for an error status and rejects on an unreadable body', async () => {
    const { fetcher } = tableFetcher({ [`${SERVICE_ORIGINS.deepseek}/models`]: [200, '<html>maintenance</html>'] });
    expect(await fetchModelIds('kimi', {}, fetcher)).toEqual([]);
    await expect(fetchModelIds('deepseek', {}, fetcher)).rejects.toThrow();
  });
});

describe('discoverModels', () => {
  const models = 'http://127.0.0.1:9/v1/models';
  it.each([
    ['no answer', 'openai-compat', {}, { [models]: [0, 'Failed to connect to 127.0.0.1 port 9: Connection refused'] },
      `Couldn't reach ${models} — Failed to connect to 127.0.0.1 port 9: Connection refused. Is the server running, and the address right?`],
    ['a wrong key', 'openai-compat', { apiKey: 'sk-wrong-1' }, { [models]: [401, '{"error":{"message":"Invalid key sk-wrong-1"}}'] },
      `Key rejected — HTTP 401 from ${models}: “Invalid key …”. Check the API key.`],
    ['a key missing', 'anthropic-compat', {}, { [models]: [403, 'Forbidden\nmore'] },
      `The server wants an API key — HTTP 403 from ${models}: “Forbidden”. Enter its key.`],
    ['a wrong path', 'openai-compat', {}, { [models]: [404, ''] }, `Unexpected answer — HTTP 404 from ${models}. Check the base URL.`],
    ['a web page', 'lmstudio', {}, { [models]: [200, '<!doctype html>\n<html><body><p>Welcome to the router</p></body></html>'] },
      `Unexpected answer — ${models} sent no model list: “Welcome to the router”. Check the base URL.`],
    ['an empty list', 'openai-compat', {}, { [models]: [200, '{"object":"list","data":[]}'] },
      `No models listed — ${models} answered with an empty list. Type the model's name instead.`],
  ] as [string, string, { apiKey?: string }, Record<string, [number, string]>, string][])(
    'names the cause and the address for %s',
    async (_case, provider, options, table, text) => {
      const fetcher: Fetcher = async (url) => {
        const [status, body] = table[url] ?? [599, 'unexpected address'];
        return { ok: status >= 200 && status < 400, status, json: async () => JSON.parse(body), text: async () => body };
      };
      const listing = await discoverModels(provider, { ...options, baseUrl: 'http://127.0.0.1:9/v1' }, fetcher);
      expect(listing.models).toEqual([]);
      expect(listing.url).toBe(models);
      expect(listing.problem?.text).toBe(text);
    },
  );

  it('masks a key that travels in the query, and asks nothing without a base URL', async () => {
    const { fetcher } = tableFetcher({});
    const gemini = await discoverModels('gemini', { apiKey: 'AIza-secret' }, fetcher);
    expect(gemini.url).toBe(`${SERVICE_ORIGINS.gemini}/v1beta/models?key=…`);
    expect(gemini.problem?.text).not.toContain('AIza-secret');
    const compat = await discoverModels('openai-compat', {}, fetcher);
    expect([compat.url, compat.problem?.kind]).toEqual([null, 'setup']);
  });

  it('says a failed fetch outside the app could not reach the address', async () => {
    const listing = await discoverModels('ollama', {}, async () => Promise.reject(new TypeError('Failed to fetch')));
    expect(listing.problem?.text).toBe("Couldn't reach http://127.0.0.1:11434/api/tags — Failed to fetch. Is the server running, and the address right?");
  });
});

describe('listModels', () => {
  it.each([
    ['a failed listing', 'openai', { [`${SERVICE_ORIGINS.openai}/v1/models`]: [401, '{}'] as [number, string] }, ['gpt-5.2', 'gpt-5.2-mini']],
    ['an empty listing', 'deepseek', { [`${SERVICE_ORIGINS.deepseek}/models`]: [200, '{"data":[]}'] as [number, string] }, ['deepseek-chat']],
    ['an unreadable listing', 'glm', { [`${SERVICE_ORIGINS.glm}/api/paas/v4/models`]: [200, 'garbage'] as [number, string] }, ['glm-5']],
    ['an OpenRouter listing that fails', 'openrouter', {}, []],
    ['a provider outside the catalogue', 'acme', {}, []],
  ])('falls back to the default models on %s', async (_case, provider, table, expected) => {
    expect(await listModels(provider, { apiKey: 'k' }, tableFetcher(table).fetcher)).toEqual(expected);
  });

  it('answers the listing when it finds models', async () => {
    const { fetcher } = tableFetcher({ [`${SERVICE_ORIGINS.openrouter}/api/v1/models`]: [200, '{"data":[{"id":"z/b:free"},{"id":"a/c"}]}'] });
    expect(await listModels('openrouter', {}, fetcher)).toEqual(['z/b:free', 'a/c']);
  });

  it('falls back to the defaults outside the app, where the page cannot reach the provider', async () => {
    expect(await listModels('kimi', { apiKey: 'k' }, async () => Promise.reject(new TypeError('Failed to fetch')))).toEqual(['kimi-k2.5']);
  });
});

describe('relayFetch', () => {
  it('concatenates the chunks of a GET and parses them', async () => {
    const { transport, calls } = scriptedTransport({ chunks: ['{"data":', '[1,2]}'] });
    const response = await relayFetch('https://x.example/models', [['Authorization', 'Bearer k']], transport);
    expect(response.ok).toBe(true);
    expect(response.status).toBe(200);
    expect(await response.json()).toEqual({ data: [1, 2] });
    expect(calls[0]).toMatchObject({ method: 'GET', url: 'https://x.example/models', headers: { Authorization: 'Bearer k' }, body: undefined });
  });

  it('accepts a header collection and a plain map', async () => {
    const { transport, calls } = scriptedTransport({ chunks: [''] });
    await relayFetch('https://x.example', new Headers({ 'X-A': '1' }), transport);
    await relayFetch('https://x.example', { 'X-B': '2' }, transport);
    expect(calls.map((c) => c.headers)).toEqual([{ 'x-a': '1' }, { 'X-B': '2' }]);
  });

  it('parses an empty body as null', async () => {
    const { transport } = scriptedTransport({ chunks: [] });
    expect(await (await relayFetch('https://x.example', undefined, transport)).json()).toBeNull();
  });

  it('reports an HTTP failure with its status and body, and a transport failure with status 0', async () => {
    const http = scriptedTransport({ chunks: [], fail: httpFailure(403, '{"error":"forbidden"}') });
    const forbidden = await relayFetch('https://x.example', {}, http.transport);
    expect([forbidden.ok, forbidden.status, await forbidden.json()]).toEqual([false, 403, { error: 'forbidden' }]);
    const offline = scriptedTransport({ chunks: [], fail: new Error('Could not resolve host') });
    const failed = await relayFetch('https://x.example', {}, offline.transport);
    expect([failed.ok, failed.status]).toEqual([false, 0]);
    await expect(failed.json()).rejects.toThrow();
  });
});

describe('pickFreeModel', () => {
  it.each([
    [['a:free', 'google/gemma-x:free', 'deepseek/r1:free'], 'deepseek/r1:free'],
    [['a:free', 'google/gemma-x:free'], 'google/gemma-x:free'],
    [['x/y', 'z:free'], 'z:free'],
    [['deepseek/r1', 'gemma-2'], null],
    [[], null],
  ])('picks from %j', (ids, expected) => {
    expect(pickFreeModel(ids)).toBe(expected);
  });
});
