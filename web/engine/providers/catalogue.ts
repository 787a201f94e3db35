// SPDX-License-Identifier: GPL-3.0-or-later
// The thirteen model providers, in the order the settings grid shows them.

import { LOCAL_BASE_URLS, SERVICE_ORIGINS } from './endpoints';
import { MODEL_FILTERS, type ModelFilter } from './filters';

export type Protocol = 'openai' | 'anthropic';
export type AuthStyle = 'bearer' | 'anthropic' | 'none';

export type ProviderId =
  | 'openai' | 'anthropic' | 'gemini' | 'deepseek' | 'kimi' | 'qwen' | 'glm' | 'minimax'
  | 'openrouter' | 'ollama' | 'lmstudio' | 'openai-compat' | 'anthropic-compat';

export interface Provider {
  id: ProviderId;
  label: string;
  protocol: Protocol;
  authStyle: AuthStyle;
  /** The chat address is built from a base URL rather than fixed. */
  usesBaseUrl: boolean;
  /** Runs on the user's machine. */
  local: boolean;
  /** The fixed chat endpoint; null when it is built from the base URL. */
  chatUrl: string | null;
  /** The model-list address (a function of the API key when the key travels in the query); null for none. */
  modelsUrl: string | ((apiKey: string) => string) | null;
  /** Offered when listing fails or finds nothing; the first is used when no model was entered. */
  defaultModels: readonly string[];
  /** Hint text of the model field. */
  placeholder: string;
  /** The base URL used when the user gave none; null for none. */
  defaultBaseUrl: string | null;
  filterModels?: ModelFilter;
}

type Fixed = Pick<Provider, 'id' | 'label' | 'protocol' | 'authStyle' | 'modelsUrl' | 'defaultModels' | 'placeholder'> & {
  chatUrl: string;
};
type BaseUrlBased = Pick<Provider, 'id' | 'label' | 'protocol' | 'authStyle' | 'local' | 'placeholder' | 'defaultBaseUrl'>;

function fixed(provider: Fixed): Provider {
  const filter: ModelFilter | undefined = (MODEL_FILTERS as Partial<Record<ProviderId, ModelFilter>>)[provider.id];
  return { ...provider, usesBaseUrl: false, local: false, defaultBaseUrl: null, ...(filter ? { filterModels: filter } : {}) };
}

function baseUrlBased(provider: BaseUrlBased): Provider {
  return { ...provider, usesBaseUrl: true, chatUrl: null, modelsUrl: null, defaultModels: [] };
}

const { openai, anthropic, gemini, deepseek, kimi, qwen, glm, minimax, openrouter } = SERVICE_ORIGINS;

export const PROVIDERS: readonly Provider[] = [
  fixed({
    id: 'openai', label: 'OpenAI', protocol: 'openai', authStyle: 'bearer',
    chatUrl: `${openai}/v1/chat/completions`, modelsUrl: `${openai}/v1/models`,
    defaultModels: ['gpt-5.2', 'gpt-5.2-mini'], placeholder: 'gpt-5.2',
  }),
  fixed({
    id: 'anthropic', label: 'Anthropic', protocol: 'anthropic', authStyle: 'anthropic',
    chatUrl: `${anthropic}/v1/messages`, modelsUrl: `${anthropic}/v1/models`,
    defaultModels: ['claude-sonnet-5', 'claude-haiku-4-5-20251001'], placeholder: 'claude-sonnet-5',
  }),
  fixed({
    id: 'gemini', label: 'Gemini (Google)', protocol: 'openai', authStyle: 'bearer',
    chatUrl: `${gemini}/v1beta/openai/chat/completions`,
    // The key goes into the query as it is: this endpoint takes no credential header.
    modelsUrl: (apiKey) => `${gemini}/v1beta/models?key=${apiKey}`,
    defaultModels: ['gemini-flash-latest', 'gemini-flash-lite-latest'], placeholder: 'gemini-flash-latest',
  }),
  fixed({
    id: 'deepseek', label: 'DeepSeek', protocol: 'openai', authStyle: 'bearer',
    chatUrl: `${deepseek}/chat/completions`, modelsUrl: `${deepseek}/models`,
    defaultModels: ['deepseek-chat'], placeholder: 'deepseek-chat',
  }),
  fixed({
    id: 'kimi', label: 'Kimi (Moonshot)', protocol: 'openai', authStyle: 'bearer',
    chatUrl: `${kimi}/v1/chat/completions`, modelsUrl: `${kimi}/v1/models`,
    defaultModels: ['kimi-k2.5'], placeholder: 'kimi-k2.5',
  }),
  fixed({
    id: 'qwen', label: 'Qwen (Alibaba)', protocol: 'openai', authStyle: 'bearer',
    chatUrl: `${qwen}/compatible-mode/v1/chat/completions`, modelsUrl: `${qwen}/compatible-mode/v1/models`,
    defaultModels: ['qwen3.5-plus'], placeholder: 'qwen3.5-plus',
  }),
  fixed({
    id: 'glm', label: 'GLM (Zhipu)', protocol: 'openai', authStyle: 'bearer',
    chatUrl: `${glm}/api/paas/v4/chat/completions`, modelsUrl: `${glm}/api/paas/v4/models`,
    defaultModels: ['glm-5'], placeholder: 'glm-5',
  }),
  fixed({
    id: 'minimax', label: 'MiniMax', protocol: 'openai', authStyle: 'bearer',
    chatUrl: `${minimax}/v1/text/chatcompletion_v2`, modelsUrl: null,
    defaultModels: ['MiniMax-M2.5'], placeholder: 'MiniMax-M2.5',
  }),
  fixed({
    id: 'openrouter', label: 'OpenRouter', protocol: 'openai', authStyle: 'bearer',
    chatUrl: `${openrouter}/api/v1/chat/completions`, modelsUrl: `${openrouter}/api/v1/models`,
    defaultModels: [], placeholder: 'provider/model',
  }),
  baseUrlBased({
    id: 'ollama', label: 'Ollama (Local)', protocol: 'openai', authStyle: 'none', local: true,
    placeholder: 'loaded-model', defaultBaseUrl: LOCAL_BASE_URLS.ollama,
  }),
  baseUrlBased({
    id: 'lmstudio', label: 'LM Studio (Local)', protocol: 'openai', authStyle: 'none', local: true,
    placeholder: 'loaded-model', defaultBaseUrl: LOCAL_BASE_URLS.lmstudio,
  }),
  baseUrlBased({
    id: 'openai-compat', label: 'OpenAI Compatible', protocol: 'openai', authStyle: 'bearer', local: false,
    placeholder: 'model-name', defaultBaseUrl: null,
  }),
  baseUrlBased({
    id: 'anthropic-compat', label: 'Anthropic Compatible', protocol: 'anthropic', authStyle: 'anthropic', local: false,
    placeholder: 'model-name', defaultBaseUrl: null,
  }),
];

/** The catalogue entry of a provider id, or undefined for an id outside the catalogue. */
export function findProvider(id: unknown): Provider | undefined {
  return PROVIDERS.find((p) => p.id === id);
}

/** The model ids a provider's listing offers, filtered and ordered; undefined for a provider without a filter. */
export function filterModels(providerId: string, entries: readonly unknown[]): string[] | undefined {
  return findProvider(providerId)?.filterModels?.(entries);
}
