// SPDX-License-Identifier: GPL-3.0-or-later
// Addresses of servers reached through a base URL. People write a base URL the way their
// server's manual does: with or without the API version (`/v1`), with a trailing slash, or
// even as the full address of one endpoint. Each form reaches the same address, the path
// added once.

export type ApiPath = '/chat/completions' | '/messages' | '/models';

// A pasted endpoint address: its path is the one this module adds.
const ENDPOINT_TAIL = /\/(?:chat\/completions|messages|models)$/i;
// The API version a base URL may already end with: v1, v4, v1beta…
const VERSION_TAIL = /\/v\d+(?:[a-z]+\d*)?$/i;

/** The base URL without spaces, trailing slashes or a pasted endpoint path; empty when nothing is left. */
export function trimBaseUrl(baseUrl: string): string {
  const trimmed = baseUrl.trim().replace(/\/+$/, '');
  return trimmed.replace(ENDPOINT_TAIL, '').replace(/\/+$/, '');
}

/** The address of an API path under a base URL: `/v1` is added unless the base names a version. */
export function apiUrl(baseUrl: string, path: ApiPath): string {
  const base = trimBaseUrl(baseUrl);
  return VERSION_TAIL.test(base) ? base + path : `${base}/v1${path}`;
}

/** The server's own root: the base URL without its API version (Ollama's native API lives there). */
export function serverRoot(baseUrl: string): string {
  return trimBaseUrl(baseUrl).replace(VERSION_TAIL, '');
}
