// SPDX-License-Identifier: GPL-3.0-or-later
// Which models a provider offers: its model-list endpoint, read through the relay (or
// the page's own fetch in preview mode). A listing says what went wrong when it found
// nothing; `listModels` answers the catalogue's defaults then.

import { isPreview } from '../../bridge/index';
import { isObject } from '../json';
import { failureText } from '../net/core-link';
import { streamingReader, type Transport } from '../net/stream';
import { apiUrl, serverRoot, trimBaseUrl } from '../providers/base-url';
import { findProvider, type Provider } from '../providers/catalogue';
import { credentialHeaders, unknownProviderMessage } from '../providers/request';
import { emptyListing, failedRequest, setupProblem, shownUrl, unexpectedAnswer, type RequestProblem } from './problems';

export interface FetchResponse {
  ok: boolean;
  status: number;
  json(): Promise<unknown>;
  /** The body as text; for a request that got no answer, the connection failure. */
  text(): Promise<string>;
}

export type HeaderInput = Record<string, string> | ReadonlyArray<readonly [string, string]> | Headers;

/** A GET of a URL with headers; the page's `fetch` and `relayFetch` both fit. */
export type Fetcher = (url: string, init: { headers: Record<string, string> }) => Promise<FetchResponse>;

export interface ListingOptions {
  apiKey?: string;
  baseUrl?: string;
}

/** One listing: the ids the server named, the address asked, and what went wrong if anything did. */
export interface ModelListing {
  models: string[];
  /** The address asked (the key masked); null when none was asked. */
  url: string | null;
  problem: RequestProblem | null;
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
  return { ok, status, json: async () => (body === '' ? null : JSON.parse(body)), text: async () => body };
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

function listOf(body: unknown, key: string): unknown[] | undefined {
  return isObject(body) && Array.isArray(body[key]) ? body[key] : undefined;
}

function stringField(entry: unknown, key: string): string | undefined {
  return isObject(entry) && typeof entry[key] === 'string' ? entry[key] : undefined;
}

function idsOf(entries: unknown[]): string[] {
  return entries.flatMap((e) => stringField(e, 'id') ?? stringField(e, 'name') ?? []);
}

/** Where a provider's models are asked for, with which headers, and how the answer is read. */
interface ListingRequest {
  url: string;
  headers: Record<string, string>;
  sentKey: boolean;
  /** The model ids of a parsed answer; undefined when it is no model list. */
  read(body: unknown): string[] | undefined;
}

function ollamaRequest(base: string): ListingRequest {
  return {
    url: `${serverRoot(base)}/api/tags`,
    headers: {},
    sentKey: false,
    read: (body) => listOf(body, 'models')?.flatMap((m) => stringField(m, 'name') ?? []),
  };
}

function baseUrlRequest(provider: Provider, base: string, apiKey: string): ListingRequest {
  return {
    url: apiUrl(base, '/models'),
    headers: credentialHeaders(provider, apiKey),
    sentKey: apiKey !== '' && provider.authStyle !== 'none',
    read: (body) => {
      const entries = listOf(body, 'data') ?? listOf(body, 'models');
      return entries === undefined ? undefined : idsOf(entries);
    },
  };
}

function serviceCredentials(provider: Provider, apiKey: string): Record<string, string> {
  if (provider.authStyle === 'bearer') return { Authorization: `Bearer ${apiKey}` };
  return credentialHeaders(provider, apiKey);
}

function fixedRequest(provider: Provider, apiKey: string): ListingRequest | null {
  const { modelsUrl } = provider;
  if (modelsUrl === null) return null;
  const keyInQuery = typeof modelsUrl === 'function';
  return {
    url: keyInQuery ? modelsUrl(apiKey) : modelsUrl,
    // Without a key the header still goes out, empty, so the service answers with its own refusal.
    headers: keyInQuery ? {} : serviceCredentials(provider, apiKey),
    sentKey: apiKey !== '',
    read: (body) => {
      const entries = listOf(body, 'data') ?? listOf(body, 'models');
      if (entries === undefined) return undefined;
      return provider.filterModels ? provider.filterModels(entries) : idsOf(entries);
    },
  };
}

function listingRequest(provider: Provider, options: ListingOptions): ListingRequest | RequestProblem | null {
  const apiKey = options.apiKey ?? '';
  if (!provider.usesBaseUrl) return fixedRequest(provider, apiKey);
  const base = trimBaseUrl(options.baseUrl || provider.defaultBaseUrl || '');
  if (base === '') return setupProblem(`Enter the base URL of your ${provider.label} server to list its models`);
  return provider.id === 'ollama' ? ollamaRequest(base) : baseUrlRequest(provider, base, apiKey);
}

function parsed(text: string): unknown {
  try {
    return text.trim() === '' ? null : JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** Asks a provider for its models and says what went wrong, if anything did. Never rejects. */
export async function discoverModels(providerId: string, options: ListingOptions, fetcher?: Fetcher): Promise<ModelListing> {
  const provider = findProvider(providerId);
  if (!provider) return { models: [], url: null, problem: setupProblem(unknownProviderMessage(providerId)) };
  const request = listingRequest(provider, options);
  if (request === null) return { models: [], url: null, problem: null };
  if (!('read' in request)) return { models: [], url: null, problem: request };
  const attempt = { url: request.url, apiKey: options.apiKey, sentKey: request.sentKey };
  const url = shownUrl(request.url, options.apiKey);
  let response: FetchResponse;
  let body: string;
  try {
    response = await (fetcher ?? defaultFetcher())(request.url, { headers: request.headers });
    body = await response.text();
  } catch (error) {
    return { models: [], url, problem: failedRequest(attempt, 0, failureText(error)) };
  }
  if (!response.ok) return { models: [], url, problem: failedRequest(attempt, response.status, body) };
  const models = request.read(parsed(body));
  if (models === undefined) return { models: [], url, problem: unexpectedAnswer(attempt, response.status, body) };
  return { models, url, problem: models.length === 0 ? emptyListing(attempt) : null };
}

/** The model ids a provider lists. Rejects only when a response body cannot be read. */
export async function fetchModelIds(providerId: string, options: ListingOptions, fetcher: Fetcher): Promise<string[]> {
  const listing = await discoverModels(providerId, options, fetcher);
  const unreadable = listing.problem?.kind === 'unexpected' && listing.problem.status < 400;
  if (unreadable) throw new Error(listing.problem?.text);
  return listing.models;
}

function defaultFetcher(): Fetcher {
  if (!isPreview()) return (url, init) => relayFetch(url, init.headers);
  return async (url, init) => {
    const response = await fetch(url, { headers: init.headers });
    const body = await response.text();
    return responseOf(response.ok, response.status, body);
  };
}

/** The provider's default models, offered when a listing fails or finds nothing. */
export function defaultModels(providerId: string): string[] {
  return [...(findProvider(providerId)?.defaultModels ?? [])];
}

/** The models to offer for a provider; its default models when listing fails or finds none. Never rejects. */
export async function listModels(providerId: string, options: ListingOptions, fetcher?: Fetcher): Promise<string[]> {
  const { models } = await discoverModels(providerId, options, fetcher);
  return models.length > 0 ? models : defaultModels(providerId);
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
