// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import { isConfigured, slotChoices, slotLabel, withProviderField } from './slots';

describe('slot choices', () => {
  it('offers configured providers with their effective model, in catalogue order', () => {
    const config = {
      providerConfigs: {
        ollama: { baseUrl: 'http://10.0.0.2:11434', model: 'llama3' },
        'openai-compat': {}, // a key but no base URL: configured, yet no model to offer
        anthropic: { model: '' }, // an emptied model field falls back to the first default
        lmstudio: { baseUrl: 'http://127.0.0.1:1234' }, // a base URL but no model at all
      },
    };
    const keys = { anthropic: true, 'openai-compat': true, openai: false, deepseek: true };
    expect(isConfigured(config, keys, 'openai-compat')).toBe(true);
    expect(isConfigured(config, keys, 'lmstudio')).toBe(true);
    expect(isConfigured(config, keys, 'openai')).toBe(false);
    expect(slotChoices(config, keys)).toEqual([
      { provider: 'anthropic', label: 'Anthropic', model: 'claude-sonnet-5' },
      { provider: 'deepseek', label: 'DeepSeek', model: 'deepseek-chat' },
      { provider: 'ollama', label: 'Ollama (Local)', model: 'llama3' },
    ]);
  });

  it('offers OpenAI Compatible once a model is typed for it', () => {
    const config = { providerConfigs: { 'openai-compat': { model: 'my-model' } } };
    expect(slotChoices(config, { 'openai-compat': true })).toEqual([
      { provider: 'openai-compat', label: 'OpenAI Compatible', model: 'my-model' },
    ]);
    expect(slotChoices(config, {})).toEqual([]);
  });

  it('labels slots by provider and model, an unknown provider by its id', () => {
    expect(slotLabel({ provider: 'gemini', model: 'gemini-flash-latest' })).toBe('Gemini (Google) · gemini-flash-latest');
    expect(slotLabel({ provider: 'retired', model: 'x' })).toBe('retired · x');
    expect(slotLabel(null)).toBeNull();
  });
});

describe('withProviderField', () => {
  it('changes one field of one entry and keeps every other entry and field', () => {
    const config = { providerConfigs: { ollama: { baseUrl: 'http://h', model: 'a', extra: 1 }, openai: { model: 'gpt' }, odd: 'text' } };
    expect(withProviderField(config, 'ollama', 'model', 'b')).toEqual({
      ollama: { baseUrl: 'http://h', model: 'b', extra: 1 },
      openai: { model: 'gpt' },
      odd: 'text',
    });
    expect(withProviderField(config, 'odd', 'baseUrl', '')).toMatchObject({ odd: { baseUrl: '' } });
    expect(config.providerConfigs.ollama.model).toBe('a');
  });
});
