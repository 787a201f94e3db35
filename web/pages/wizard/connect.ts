// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's model checks: one tiny chat request to prove a key and model work, and a quick
// look for a local runtime at its usual address.

import { isObject } from '../../engine/json';
import { failureText } from '../../engine/net/core-link';
import { streamingReader, type Transport } from '../../engine/net/stream';
import { testConnection } from '../../engine/models/connection';

export const NO_FREE_MODEL = 'No free OpenRouter model is listed right now — try again later.';
export const KEY_NOT_STORED = "Couldn't store the key in the keyring — ";

export type CheckResult = { ok: true } | { ok: false; text: string };

export interface CheckTarget {
  provider: string;
  model: string;
  apiKey?: string | null;
  baseUrl?: string | null;
}

/**
 * Sends a one-word chat request with the key as typed (nothing is read from the keyring) and
 * drains the answer; never rejects. A failure names its cause, the address and the server's answer.
 */
export async function checkConnection(target: CheckTarget, transport: Transport): Promise<CheckResult> {
  const result = await testConnection({
    provider: target.provider,
    model: target.model,
    baseUrl: target.baseUrl ?? null,
    getSecret: async () => target.apiKey ?? null,
    transport,
  });
  return result.ok ? { ok: true } : { ok: false, text: result.text };
}

/** The sentence for a key the keyring would not take. */
export function keyNotStored(error: unknown): string {
  return KEY_NOT_STORED + failureText(error);
}

/** Models of each local runtime; null when it did not answer in time with JSON. */
export interface LocalProbe {
  ollama: string[] | null;
  lmstudio: string[] | null;
}

export const PROBE_LIMIT_MS = 800;
const RUNTIMES = [
  { id: 'ollama', url: 'http://127.0.0.1:11434/api/tags', list: 'models', field: 'name' },
  { id: 'lmstudio', url: 'http://127.0.0.1:1234/v1/models', list: 'data', field: 'id' },
] as const;

/** A GET answering the parsed JSON body; rejects on any failure. */
export type ProbeFetch = (url: string, signal: AbortSignal) => Promise<unknown>;

/** Inside the app: a GET through the relay. The signal is not used; a late answer is dropped. */
export const relayProbeFetch: ProbeFetch = async (url) => {
  let body = '';
  for await (const chunk of streamingReader('GET', url, {})) body += chunk;
  return JSON.parse(body) as unknown;
};

function modelsOf(body: unknown, list: string, field: string): string[] {
  if (!isObject(body)) throw new Error('not a JSON object');
  const entries = body[list];
  if (!Array.isArray(entries)) return [];
  return entries.flatMap((e) => (isObject(e) && typeof e[field] === 'string' ? [e[field]] : []));
}

async function probeOne(runtime: (typeof RUNTIMES)[number], fetcher: ProbeFetch): Promise<string[] | null> {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((resolve) => {
    timer = setTimeout(() => {
      controller.abort();
      resolve(null);
    }, PROBE_LIMIT_MS);
  });
  const answer = fetcher(runtime.url, controller.signal).then(
    (body) => modelsOf(body, runtime.list, runtime.field),
    () => null,
  );
  try {
    return await Promise.race([answer, late]);
  } finally {
    clearTimeout(timer);
  }
}

/** Asks both runtimes at once, each limited to 800 ms. */
export async function probeLocalRuntimes(fetcher: ProbeFetch): Promise<LocalProbe> {
  const [ollama, lmstudio] = await Promise.all(RUNTIMES.map((r) => probeOne(r, fetcher)));
  return { ollama: ollama ?? null, lmstudio: lmstudio ?? null };
}
