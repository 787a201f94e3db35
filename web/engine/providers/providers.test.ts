// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import { PROVIDERS, filterModels, findProvider } from './catalogue';
import { HOME_PAGE_URL, LOCAL_BASE_URLS, SERVICE_ORIGINS } from './endpoints';
import { buildRequest, chatUrl, classifyError } from './request';

const msgs = { system: 'Be brief.', user: 'hello' };

describe('provider catalogue', () => {
  it('lists the thirteen providers in order with their columns', () => {
    const rows = PROVIDERS.map((p) => [p.id, p.label, p.protocol, p.authStyle, p.usesBaseUrl, p.local]);
    expect(rows).toEqual([
      ['openai', 'OpenAI', 'openai', 'bearer', false, false],
      ['anthropic', 'Anthropic', 'anthropic', 'anthropic', false, false],
      ['gemini', 'Gemini (Google)', 'openai', 'bearer', false, false],
      ['deepseek', 'DeepSeek', 'openai', 'bearer', false, false],
      ['kimi', 'Kimi (Moonshot)', 'openai', 'bearer', false, false],
      ['qwen', 'Qwen (Alibaba)', 'openai', 'bearer', false, false],
      ['glm', 'GLM (Zhipu)', 'openai', 'bearer', false, false],
      ['minimax', 'MiniMax', 'openai', 'bearer', false, false],
      ['openrouter', 'OpenRouter', 'openai', 'bearer', false, false],
      ['ollama', 'Ollama (Local)', 'openai', 'none', true, true],
      ['lmstudio', 'LM Studio (Local)', 'openai', 'none', true, true],
      ['openai-compat', 'OpenAI Compatible', 'openai', 'bearer', true, false],
      ['anthropic-compat', 'Anthropic Compatible', 'anthropic', 'anthropic', true, false],
    ]);
  });

  it('has the endpoints, default models and placeholders of each provider', () => {
    const rows = PROVIDERS.map((p) => [
      p.id,
      p.chatUrl,
      typeof p.modelsUrl === 'function' ? p.modelsUrl('KEY') : p.modelsUrl,
      p.defaultModels,
      p.placeholder,
      p.defaultBaseUrl,
    ]);
    const o = SERVICE_ORIGINS;
    expect(rows).toEqual([
      ['openai', `${o.openai}/v1/chat/completions`, `${o.openai}/v1/models`, ['gpt-5.2', 'gpt-5.2-mini'], 'gpt-5.2', null],
      ['anthropic', `${o.anthropic}/v1/messages`, `${o.anthropic}/v1/models`, ['claude-sonnet-5', 'claude-haiku-4-5-20251001'], 'claude-sonnet-5', null],
      ['gemini', `${o.gemini}/v1beta/openai/chat/completions`, `${o.gemini}/v1beta/models?key=KEY`, ['gemini-flash-latest', 'gemini-flash-lite-latest'], 'gemini-flash-latest', null],
      ['deepseek', `${o.deepseek}/chat/completions`, `${o.deepseek}/models`, ['deepseek-chat'], 'deepseek-chat', null],
      ['kimi', `${o.kimi}/v1/chat/completions`, `${o.kimi}/v1/models`, ['kimi-k2.5'], 'kimi-k2.5', null],
      ['qwen', `${o.qwen}/compatible-mode/v1/chat/completions`, `${o.qwen}/compatible-mode/v1/models`, ['qwen3.5-plus'], 'qwen3.5-plus', null],
      ['glm', `${o.glm}/api/paas/v4/chat/completions`, `${o.glm}/api/paas/v4/models`, ['glm-5'], 'glm-5', null],
      ['minimax', `${o.minimax}/v1/text/chatcompletion_v2`, null, ['MiniMax-M2.5'], 'MiniMax-M2.5', null],
      ['openrouter', `${o.openrouter}/api/v1/chat/completions`, `${o.openrouter}/api/v1/models`, [], 'provider/model', null],
      ['ollama', null, null, [], 'loaded-model', 'http://127.0.0.1:11434'],
      ['lmstudio', null, null, [], 'loaded-model', 'http://127.0.0.1:1234'],
      ['openai-compat', null, null, [], 'model-name', null],
      ['anthropic-compat', null, null, [], 'model-name', null],
    ]);
    expect(PROVIDERS.filter((p) => p.filterModels).map((p) => p.id)).toEqual([
      'openai', 'anthropic', 'gemini', 'deepseek', 'kimi', 'qwen', 'glm', 'openrouter',
    ]);
  });

  it('keeps every public address https', () => {
    for (const origin of Object.values(SERVICE_ORIGINS)) expect(origin).toMatch(/^https:\/\/[a-z0-9.-]+$/);
    expect(HOME_PAGE_URL).toMatch(/^https:\/\//);
    expect(Object.values(LOCAL_BASE_URLS).every((u) => u.startsWith('http://127.0.0.1:'))).toBe(true);
  });
});

describe('chatUrl', () => {
  it.each([
    ['openai', { baseUrl: 'http://ignored' }, { ok: true, url: `${SERVICE_ORIGINS.openai}/v1/chat/completions` }],
    ['ollama', {}, { ok: true, url: 'http://127.0.0.1:11434/v1/chat/completions' }],
    ['ollama', { baseUrl: '' }, { ok: true, url: 'http://127.0.0.1:11434/v1/chat/completions' }],
    ['ollama', { baseUrl: 'http://box:11434//' }, { ok: true, url: 'http://box:11434/v1/chat/completions' }],
    ['lmstudio', {}, { ok: true, url: 'http://127.0.0.1:1234/v1/chat/completions' }],
    ['anthropic-compat', { baseUrl: 'https://proxy.example/' }, { ok: true, url: 'https://proxy.example/v1/messages' }],
    ['anthropic-compat', { baseUrl: '' }, { ok: false, error: 'Anthropic Compatible needs a base URL' }],
    ['openai-compat', { baseUrl: '///' }, { ok: false, error: 'OpenAI Compatible needs a base URL' }],
    ['nope', {}, { ok: false, error: 'Unknown model provider "nope" — choose a model in Settings → Model.' }],
  ])('%s with %j', (id, settings, expected) => {
    expect(chatUrl(id, settings)).toEqual(expected);
  });
});

describe('buildRequest', () => {
  it('builds the anthropic body and headers, sending x-api-key even without a key', () => {
    const built = buildRequest('anthropic', { model: 'claude-x' }, msgs, { temperature: 0.3 });
    expect(built).toEqual({
      ok: true,
      url: `${SERVICE_ORIGINS.anthropic}/v1/messages`,
      headers: { 'Content-Type': 'application/json', 'x-api-key': '', 'anthropic-version': '2023-06-01' },
      body: '{"model":"claude-x","system":"Be brief.","messages":[{"role":"user","content":"hello"}],"max_tokens":4096,"stream":true,"temperature":0.3}',
    });
  });

  it('builds the openai body without a token limit and leaves out an absent temperature', () => {
    const built = buildRequest('deepseek', { model: 'deepseek-chat', apiKey: 'sk-1' }, msgs);
    expect(built).toEqual({
      ok: true,
      url: `${SERVICE_ORIGINS.deepseek}/chat/completions`,
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer sk-1' },
      body: '{"model":"deepseek-chat","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"hello"}],"stream":true}',
    });
  });

  it('sends no Authorization header without a key, and no credentials for local providers', () => {
    const openai = buildRequest('openai', { model: 'gpt', apiKey: '' }, msgs);
    const ollama = buildRequest('ollama', { model: 'llama', apiKey: 'stray' }, msgs);
    expect(openai.ok && Object.keys(openai.headers)).toEqual(['Content-Type']);
    expect(ollama.ok && Object.keys(ollama.headers)).toEqual(['Content-Type']);
  });

  it('identifies the app to OpenRouter', () => {
    const built = buildRequest('openrouter', { model: 'a/b', apiKey: 'k' }, msgs, { temperature: 0 });
    expect(built.ok && built.headers).toEqual({
      'Content-Type': 'application/json',
      Authorization: 'Bearer k',
      'HTTP-Referer': HOME_PAGE_URL,
      'X-Title': 'Quillet',
    });
    expect(built.ok && JSON.parse(built.body).temperature).toBe(0);
  });

  it('fails only through the chat address rule', () => {
    expect(buildRequest('openai-compat', { model: 'm', baseUrl: '' }, msgs)).toEqual({
      ok: false,
      error: 'OpenAI Compatible needs a base URL',
    });
    expect(buildRequest('missing', { model: 'm' }, msgs).ok).toBe(false);
  });
});

describe('classifyError', () => {
  it.each([
    [429, '', 'rate_limit'],
    [500, '{"error":{"status":"RESOURCE_EXHAUSTED"}}', 'rate_limit'],
    [400, 'You exceeded your current quota', 'rate_limit'],
    [403, 'Rate-limit reached', 'rate_limit'],
    [0, 'ratelimit hit', 'rate_limit'],
    [401, 'bad key', 'auth'],
    [403, 'forbidden', 'auth'],
    [0, 'connection refused', 'network'],
    [404, 'not found', 'other'],
    [500, '<html>oops</html>', 'other'],
  ])('status %i with %j is %s', (status, body, kind) => {
    expect(classifyError(status, body)).toBe(kind);
  });
});

describe('filterModels', () => {
  it('keeps chat models of OpenAI, newest first, stable on ties', () => {
    const entries = [
      { id: 'gpt-4o', created: 5 },
      { id: 'o3', created: 9 },
      { id: 'gpt-4o-audio-preview', created: 10 },
      { id: 'gpt-image-1', created: 11 },
      { id: 'text-embedding-3', created: 12 },
      { id: 'GPT-upper', created: 13 },
      { id: 'gpt-a' },
      { id: 'gpt-b' },
      { id: 'gpt-4o-Realtime', created: 14 },
    ];
    expect(filterModels('openai', entries)).toEqual(['o3', 'gpt-4o', 'gpt-a', 'gpt-b']);
  });

  it('sorts Anthropic models by created_at, keeping only claude models', () => {
    const entries = [
      { type: 'model', id: 'claude-old', created_at: '2024-01-01T00:00:00Z' },
      { type: 'model', id: 'claude-new', created_at: '2025-06-01T00:00:00Z' },
      { type: 'model', id: 'claude-undated' },
      { type: 'other', id: 'claude-not-a-model' },
      { type: 'model', id: 'gpt-wrong-shop' },
    ];
    expect(filterModels('anthropic', entries)).toEqual(['claude-new', 'claude-old', 'claude-undated']);
  });

  it('strips models/ from Gemini names, sorted by name descending', () => {
    const entries = [{ name: 'models/gemini-flash-latest' }, { name: 'models/gemini-pro' }, { name: 'models/embedding-001' }];
    expect(filterModels('gemini', entries)).toEqual(['gemini-pro', 'gemini-flash-latest']);
  });

  it.each([
    ['kimi', ['kimi-k2.5', 'moonshot-v1-8k', 'moonshot-v1-vision', 'kimi-k2-2025-01-15', 'other'], ['kimi-k2.5', 'moonshot-v1-8k']],
    ['qwen', ['qwen-plus', 'qwen-vl-max', 'qwen-max-0919', 'qwen-turbo-2025-02-11', 'qwen2.5-omni', 'QWEN-Long', 'llama'], ['qwen-plus', 'QWEN-Long']],
    ['glm', ['glm-5', 'GLM-4-Flash', 'glm-4-2024-06-18', 'cogview'], ['glm-5', 'GLM-4-Flash']],
    ['deepseek', ['deepseek-chat', 'deepseek-reasoner'], ['deepseek-chat', 'deepseek-reasoner']],
  ])('filters %s ids', (provider, ids, expected) => {
    expect(filterModels(provider, ids.map((id) => ({ id })))).toEqual(expected);
  });

  it('keeps OpenRouter in response order and ignores entries that are not objects', () => {
    expect(filterModels('openrouter', [{ id: 'b', created: 1 }, 'junk', null, { id: 'a', created: 9 }, { id: 3 }])).toEqual(['b', 'a']);
  });

  it('has no filter for providers outside the list', () => {
    expect(filterModels('minimax', [{ id: 'x' }])).toBeUndefined();
    expect(findProvider('ollama')?.filterModels).toBeUndefined();
  });
});
