// SPDX-License-Identifier: GPL-3.0-or-later
// A connection test of one model: a tiny chat request whose answer, or failure, is worded for
// the settings window's slot line and the wizard.

import { failureText } from '../net/core-link';
import { streamingReader, type Transport } from '../net/stream';
import { findProvider } from '../providers/catalogue';
import { buildRequest } from '../providers/request';
import { EventDecoder, extractText } from '../transform/decoder';
import { describeFailure } from '../transform/errors';
import { isObject } from '../json';
import { failedRequest, setupProblem } from './problems';

export const TEST_SYSTEM_MESSAGE = 'You are a test.';
export const TEST_USER_MESSAGE = 'Reply with the single word: ok';
export const EMPTY_RESPONSE = '(empty response)';

export type ConnectionResult = { ok: true; text: string } | { ok: false; text: string };

export interface ConnectionTest {
  provider: string;
  model: string;
  baseUrl?: string | null;
  /** The provider's stored key, or null; rejects with the keyring's message. */
  getSecret(providerId: string): Promise<string | null>;
  transport?: Transport;
}

/** Thrown when the key cannot be read, so the line names the keyring instead of the network. */
class KeyringError extends Error {}

/** Thrown when no request could be made (no base URL): nothing was sent anywhere. */
class SetupError extends Error {}

/** The key to send, and why the keyring would not give one when that was let pass. */
interface KeyLookup {
  key: string | null;
  unreadable: string | null;
}

async function keyFor(providerId: string, getSecret: ConnectionTest['getSecret']): Promise<KeyLookup> {
  const provider = findProvider(providerId);
  // A provider that takes no key must work without a keyring (locked, or none at all).
  if (provider?.authStyle === 'none') return { key: null, unreadable: null };
  try {
    return { key: await getSecret(providerId), unreadable: null };
  } catch (error) {
    // A server reached through a base URL may need no key: it is asked without one, and the
    // keyring is named only when the server then wants one.
    if (provider?.usesBaseUrl) return { key: null, unreadable: failureText(error) };
    throw new KeyringError(failureText(error));
  }
}

interface Sent {
  url: string;
  apiKey: string | null;
  sentKey: boolean;
}

async function answerOf(test: ConnectionTest, apiKey: string | null, sent: (request: Sent) => void): Promise<string> {
  const provider = findProvider(test.provider);
  const request = buildRequest(
    test.provider,
    { model: test.model, apiKey, baseUrl: test.baseUrl ?? null },
    { system: TEST_SYSTEM_MESSAGE, user: TEST_USER_MESSAGE },
    { temperature: 0 },
  );
  if (!request.ok) throw new SetupError(request.error);
  sent({ url: request.url, apiKey, sentKey: (apiKey ?? '') !== '' && provider?.authStyle !== 'none' });
  const decoder = new EventDecoder();
  let text = '';
  const transport = test.transport ?? streamingReader;
  for await (const chunk of transport('POST', request.url, request.headers, request.body)) {
    for (const payload of decoder.push(chunk)) text += extractText(provider?.protocol ?? 'openai', payload);
  }
  return text;
}

function keyringText(reason: string): string {
  return `Couldn't read the API key from the keyring — ${reason}`;
}

/** Sends the test request; never rejects. A failure names its cause, the address and the server's answer. */
export async function testConnection(test: ConnectionTest): Promise<ConnectionResult> {
  let attempt: Sent | null = null;
  let lookup: KeyLookup | null = null;
  try {
    lookup = await keyFor(test.provider, test.getSecret);
    const text = (await answerOf(test, lookup.key, (sent) => (attempt = sent))).trim();
    return { ok: true, text: text === '' ? EMPTY_RESPONSE : text };
  } catch (error) {
    if (error instanceof KeyringError) return { ok: false, text: keyringText(error.message) };
    if (error instanceof SetupError || attempt === null) return { ok: false, text: setupProblem(failureText(error)).text };
    const failure = describeFailure(error);
    if (lookup?.unreadable && failure.kind === 'auth') return { ok: false, text: keyringText(lookup.unreadable) };
    const status = isObject(error) && typeof error.status === 'number' ? error.status : 0;
    return { ok: false, text: failedRequest(attempt, status, failure.detail).text };
  }
}
