// SPDX-License-Identifier: GPL-3.0-or-later
// Which models a provider offers: its model-list endpoint, read through the relay (or
// the page's own fetch in preview mode), with the catalogue's defaults as the answer
// whenever listing fails or finds nothing.

import { isPreview } from '../../bridge/index';
import { isObject } from '../json';
import { failureText } from '../net/core-link';
import { streamingReader, type Transport } from '../net/stream';
import { ANTHROPIC_API_VERSION } from '../providers/request';
import { findProvider, type AuthStyle, type Provider } from '../providers/catalogue';

export interface FetchResponse {
  ok: boolean;
  status: number;
  json(): Promise<unknown>;
}

export type HeaderInput = Record<string, string> | ReadonlyArray<readonly [string, string]> | Headers;

/** A GET of a URL with headers; the page's `fetch` and `relayFetch` both fit. */
export type Fetcher = (url: string, init: { headers: Record<string, string> }) => Promise<FetchResponse>;

export interface ListingOptions {
  apiKey?: string;
  baseUrl?: string;
}

function headerMap(headers: HeaderInput | undefined): Record<string, string> {
  const map: Record<string, string> = {};
  if (headers === undefined) return map;
  if (Array.isArray(headers)) {
    for (const [name, value] of headers) map[name] = value;
  } else if (typeof Headers !== 'undefined' && headers instanceof Headers) {
    headers.forEach((value, name) => {
      map[name] = value;
    });
  } else {
    Object.assign(map, headers);
  }
  return map;
}

function responseOf(ok: boolean, status: number, body: string): FetchResponse {
  return { ok, status, json: async () => (body === '' ? null : JSON.parse(body)) };
}

/** A GET through the core's relay. Resolves with the outcome; never rejects. */
export async function relayFetch(
  url: string,
  headers?: HeaderInput,
  transport: Transport = streamingReader,
): Promise<FetchResponse> {
  let body = '';
  try {
    for await (const chunk of transport('GET', url, headerMap(headers))) body += chunk;
    return responseOf(true, 200, body);
  } catch (error) {
    const status = isObject(error) && typeof error.status === 'number' ? error.status : 0;
    const errorBody = isObject(error) && typeof error.body === 'string' ? error.body : failureText(error);
    return responseOf(false, status, errorBody);
  }
}

function listOf(body: unknown, key: string): unknown[] {
  return isObject(body) && Array.isArray(body[key]) ? body[key] : [];
}

function stringField(entry: unknown, key: string): string | undefined {
  return isObject(entry) && typeof entry[key] === 'string' ? entry[key] : undefined;
}

function idsOf(entries: unknown[]): string[] {
  return entries.flatMap((e) => stringField(e, 'id') ?? stringField(e, 'name') ?? []);
}

function authHeaders(style: AuthStyle, apiKey: string): Record<string, string> {
  if (style === 'anthropic') return { 'x-api-key': apiKey, 'anthropic-version': ANTHROPIC_API_VERSION };
  if (style === 'bearer') return { Authorization: `Bearer ${apiKey}` };
  return {};
}

async function listOllama(base: string, fetcher: Fetcher): Promise<string[]> {
  const response = await fetcher(`${base}/api/tags`, { headers: {} });
  if (!response.ok) return [];
  return listOf(await response.json(), 'models').flatMap((m) => stringField(m, 'name') ?? []);
}

async function listFromBaseUrl(provider: Provider, base: string, options: ListingOptions, fetcher: Fetcher): Promise<string[]> {
  if (base === '') return [];
  const headers = options.apiKey ? authHeaders(provider.authStyle, options.apiKey) : {};
  const response = await fetcher(`${base}/v1/models`, { headers });
  if (!response.ok) return [];
  return idsOf(listOf(await response.json(), 'data'));
}

async function listFixed(provider: Provider, options: ListingOptions, fetcher: Fetcher): Promise<string[]> {
  const { modelsUrl } = provider;
  if (modelsUrl === null) return [];
  const apiKey = options.apiKey ?? '';
  const keyInQuery = typeof modelsUrl === 'function';
  const url = keyInQuery ? modelsUrl(apiKey) : modelsUrl;
  const response = await fetcher(url, { headers: keyInQuery ? {} : authHeaders(provider.authStyle, apiKey) });
  if (!response.ok) return [];
  const body = await response.json();
  const entries = isObject(body) && Array.isArray(body.data) ? body.data : listOf(body, 'models');
  return provider.filterModels ? provider.filterModels(entries) : idsOf(entries);
}

/** The model ids a provider lists. Rejects only when a response body cannot be read. */
export async function fetchModelIds(providerId: string, options: ListingOptions, fetcher: Fetcher): Promise<string[]> {
  const provider = findProvider(providerId);
  if (!provider) return [];
  const base = (options.baseUrl || provider.defaultBaseUrl || '').replace(/\/+$/, '');
  if (provider.id === 'ollama') return listOllama(base, fetcher);
  if (provider.usesBaseUrl) return listFromBaseUrl(provider, base, options, fetcher);
  return listFixed(provider, options, fetcher);
}

function defaultFetcher(): Fetcher {
  if (!isPreview()) return (url, init) => relayFetch(url, init.headers);
  return (url, init) => fetch(url, { headers: init.headers });
}

/** The models to offer for a provider; its default models when listing fails or finds none. Never rejects. */
export async function listModels(providerId: string, options: ListingOptions, fetcher?: Fetcher): Promise<string[]> {
  const defaults = [...(findProvider(providerId)?.defaultModels ?? [])];
  try {
    const ids = await fetchModelIds(providerId, options, fetcher ?? defaultFetcher());
    return ids.length > 0 ? ids : defaults;
  } catch {
    return defaults;
  }
}

const FREE_MODEL_PATTERNS: readonly ((id: string) => boolean)[] = [
  (id) => id.includes('deepseek') && id.endsWith(':free'),
  (id) => id.includes('gemma') && id.endsWith(':free'),
  (id) => id.endsWith(':free'),
];

/** A free model of a listing: DeepSeek first, then Gemma, then any; null when none is free. */
export function pickFreeModel(ids: readonly string[]): string | null {
  for (const matches of FREE_MODEL_PATTERNS) {
    const found = ids.find(matches);
    if (found !== undefined) return found;
  }
  return null;
}
