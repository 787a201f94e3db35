// SPDX-License-Identifier: GPL-3.0-or-later
// A connection test of one model: a tiny chat request whose answer, or failure, is worded for
// the settings window's slot line.

import { failureText } from '../net/core-link';
import { streamingReader, type Transport } from '../net/stream';
import { findProvider } from '../providers/catalogue';
import { buildRequest } from '../providers/request';
import { EventDecoder, extractText } from '../transform/decoder';
import { describeFailure, userErrorText } from '../transform/errors';

export const TEST_SYSTEM_MESSAGE = 'You are a test.';
export const TEST_USER_MESSAGE = 'Reply with the single word: ok';
export const EMPTY_RESPONSE = '(empty response)';
export const TEST_RATE_LIMITED = 'Rate limited — try again in a moment.';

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

async function keyFor(providerId: string, getSecret: ConnectionTest['getSecret']): Promise<string | null> {
  // A provider that takes no key must work without a keyring (locked, or none at all).
  if (findProvider(providerId)?.authStyle === 'none') return null;
  try {
    return await getSecret(providerId);
  } catch (error) {
    throw new KeyringError(failureText(error));
  }
}

async function answerOf(test: ConnectionTest): Promise<string> {
  const apiKey = await keyFor(test.provider, test.getSecret);
  const request = buildRequest(
    test.provider,
    { model: test.model, apiKey, baseUrl: test.baseUrl ?? null },
    { system: TEST_SYSTEM_MESSAGE, user: TEST_USER_MESSAGE },
    { temperature: 0 },
  );
  if (!request.ok) throw new Error(request.error);
  const protocol = findProvider(test.provider)?.protocol ?? 'openai';
  const decoder = new EventDecoder();
  let text = '';
  const transport = test.transport ?? streamingReader;
  for await (const chunk of transport('POST', request.url, request.headers, request.body)) {
    for (const payload of decoder.push(chunk)) text += extractText(protocol, payload);
  }
  return text;
}

/** Sends the test request; never rejects. */
export async function testConnection(test: ConnectionTest): Promise<ConnectionResult> {
  try {
    const text = (await answerOf(test)).trim();
    return { ok: true, text: text === '' ? EMPTY_RESPONSE : text };
  } catch (error) {
    if (error instanceof KeyringError) {
      return { ok: false, text: `Couldn't read the API key from the keyring — ${error.message}` };
    }
    const failure = describeFailure(error);
    if (failure.kind === 'rate_limit') return { ok: false, text: TEST_RATE_LIMITED };
    return { ok: false, text: userErrorText(failure.kind, failure.detail) };
  }
}
