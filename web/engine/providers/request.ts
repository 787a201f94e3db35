// SPDX-License-Identifier: GPL-3.0-or-later
// Chat requests: the address, the headers and the body for a provider, and what a
// failed request means to the user.

import { apiUrl, trimBaseUrl } from './base-url';
import { findProvider, type Provider } from './catalogue';
import { HOME_PAGE_URL } from './endpoints';

export const ANTHROPIC_API_VERSION = '2023-06-01';
const MAX_TOKENS = 4096;

/** A provider's settings for one request. */
export interface RequestSettings {
  model: string;
  apiKey?: string | null;
  baseUrl?: string | null;
}

export interface ChatMessages {
  system: string;
  user: string;
}

export interface RequestOptions {
  temperature?: number;
}

export type ChatUrlResult = { ok: true; url: string } | { ok: false; error: string };

export type BuiltRequest =
  | { ok: true; url: string; headers: Record<string, string>; body: string }
  | { ok: false; error: string };

/** `keyring`: the API key could not be read; never the result of a request. */
export type ErrorKind = 'rate_limit' | 'auth' | 'network' | 'keyring' | 'other';

export function unknownProviderMessage(providerId: string): string {
  return `Unknown model provider "${providerId}" — choose a model in Settings → Model.`;
}

function chatUrlOf(provider: Provider, baseUrl: string | null | undefined): ChatUrlResult {
  if (provider.chatUrl !== null) return { ok: true, url: provider.chatUrl };
  const base = trimBaseUrl(baseUrl || provider.defaultBaseUrl || '');
  if (base === '') return { ok: false, error: `${provider.label} needs a base URL` };
  return { ok: true, url: apiUrl(base, provider.protocol === 'anthropic' ? '/messages' : '/chat/completions') };
}

/** The chat address of a provider: its fixed endpoint, or its base URL plus the protocol's path (`/v1` added once). */
export function chatUrl(providerId: string, settings: { baseUrl?: string | null }): ChatUrlResult {
  const provider = findProvider(providerId);
  if (!provider) return { ok: false, error: unknownProviderMessage(providerId) };
  return chatUrlOf(provider, settings.baseUrl);
}

/**
 * The credential headers of a provider for a key. A server reached through a base URL may take
 * no key at all (local and LAN servers), so without one it gets no credential header; the
 * Anthropic service itself always gets `x-api-key`, empty when there is no key.
 */
export function credentialHeaders(provider: Provider, apiKey: string | null | undefined): Record<string, string> {
  const key = apiKey ?? '';
  if (provider.authStyle === 'bearer') return key === '' ? {} : { Authorization: `Bearer ${key}` };
  if (provider.authStyle !== 'anthropic') return {};
  const version = { 'anthropic-version': ANTHROPIC_API_VERSION };
  return key === '' && provider.usesBaseUrl ? version : { 'x-api-key': key, ...version };
}

function headersFor(provider: Provider, apiKey: string | null | undefined): Record<string, string> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json', ...credentialHeaders(provider, apiKey) };
  if (provider.id === 'openrouter') {
    headers['HTTP-Referer'] = HOME_PAGE_URL;
    headers['X-Title'] = 'Quillet';
  }
  return headers;
}

function bodyFor(provider: Provider, model: string, msgs: ChatMessages, options: RequestOptions): string {
  const temperature = options.temperature === undefined ? {} : { temperature: options.temperature };
  if (provider.protocol === 'anthropic') {
    return JSON.stringify({
      model,
      system: msgs.system,
      messages: [{ role: 'user', content: msgs.user }],
      max_tokens: MAX_TOKENS,
      stream: true,
      ...temperature,
    });
  }
  return JSON.stringify({
    model,
    messages: [
      { role: 'system', content: msgs.system },
      { role: 'user', content: msgs.user },
    ],
    stream: true,
    ...temperature,
  });
}

/** The streaming chat request for a provider. Fails only when no chat address can be made. */
export function buildRequest(
  providerId: string,
  settings: RequestSettings,
  msgs: ChatMessages,
  options: RequestOptions = {},
): BuiltRequest {
  const provider = findProvider(providerId);
  if (!provider) return { ok: false, error: unknownProviderMessage(providerId) };
  const url = chatUrlOf(provider, settings.baseUrl);
  if (!url.ok) return url;
  return {
    ok: true,
    url: url.url,
    headers: headersFor(provider, settings.apiKey),
    body: bodyFor(provider, settings.model, msgs, options),
  };
}

/** What kind of failure a status and response body describe; status 0 means no HTTP answer. */
export function classifyError(status: number, body: string): ErrorKind {
  if (status === 429 || /quota|rate.?limit|resource.?exhausted/i.test(body)) return 'rate_limit';
  if (status === 401 || status === 403) return 'auth';
  if (status === 0) return 'network';
  return 'other';
}
