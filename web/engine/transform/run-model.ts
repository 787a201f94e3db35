// SPDX-License-Identifier: GPL-3.0-or-later
// One model request with the rate-limit fallback: primary first, then fallback.

import type { ModelRef, QuilletConfig } from '../config';
import { providerSettings } from '../config';
import { isObject } from '../json';
import { streamingReader, type Transport } from '../net/stream';
import { findProvider, type Provider } from '../providers/catalogue';
import { buildRequest, type ChatMessages, type ErrorKind } from '../providers/request';
import type { SecretLookup } from '../providers/secrets';
import { EventDecoder, extractText } from './decoder';
import { failureText } from '../net/core-link';
import { describeFailure, keyringErrorText } from './errors';

export type TransformEvent =
  | { type: 'delta'; text: string }
  | { type: 'done'; text: string; usedFallback: boolean }
  | { type: 'error'; kind: ErrorKind; message: string };

/** The keys of the configuration a model run reads. */
export type ModelConfig = Pick<QuilletConfig, 'primary' | 'fallback' | 'providerConfigs'>;

export interface ModelRun {
  msgs: ChatMessages;
  config: ModelConfig;
  getSecret: SecretLookup;
  temperature: number;
  transport?: Transport;
}

export const NO_MODEL_CONFIGURED = 'No model configured — open Settings → Model.';

function modelList(config: ModelConfig): ModelRef[] {
  return [config.primary, config.fallback].filter(
    (ref): ref is ModelRef => isObject(ref) && typeof ref.provider === 'string' && typeof ref.model === 'string',
  );
}

/** The keyring would not give the API key: no request was made. */
class KeyringFailure extends Error {}

/** The key of a run, and why the keyring would not give one when that was let pass. */
interface KeyLookup {
  key: string | null;
  unreadable: string | null;
}

async function apiKeyOf(provider: Provider | undefined, providerId: string, run: ModelRun): Promise<KeyLookup> {
  // A provider that takes no key must work without a keyring (locked, or none at all).
  if (provider?.authStyle === 'none') return { key: null, unreadable: null };
  try {
    return { key: (await run.getSecret(providerId)) ?? null, unreadable: null };
  } catch (error) {
    const text = keyringErrorText(failureText(error));
    // A server reached through a base URL may need no key: it is asked without one, and the
    // keyring is named only when the server then wants one.
    if (provider?.usesBaseUrl) return { key: null, unreadable: text };
    throw new KeyringFailure(text);
  }
}

/** One attempt: yields the text pieces of the model's answer; throws on any failure. */
async function* attempt(ref: ModelRef, run: ModelRun): AsyncGenerator<string> {
  const provider = findProvider(ref.provider);
  const lookup = await apiKeyOf(provider, ref.provider, run);
  const request = buildRequest(
    ref.provider,
    { model: ref.model, apiKey: lookup.key, baseUrl: providerSettings(run.config, ref.provider).baseUrl ?? null },
    run.msgs,
    { temperature: run.temperature },
  );
  if (!request.ok) throw new Error(request.error);
  const protocol = provider?.protocol ?? 'openai';
  const decoder = new EventDecoder();
  const transport = run.transport ?? streamingReader;
  try {
    for await (const chunk of transport('POST', request.url, request.headers, request.body)) {
      for (const payload of decoder.push(chunk)) {
        const piece = extractText(protocol, payload);
        if (piece !== '') yield piece;
      }
    }
  } catch (error) {
    if (lookup.unreadable !== null && describeFailure(error).kind === 'auth') throw new KeyringFailure(lookup.unreadable);
    throw error;
  }
}

/** Runs the messages on the primary model, moving to the fallback only on a rate limit. */
export async function* runModel(run: ModelRun): AsyncGenerator<TransformEvent> {
  const models = modelList(run.config);
  if (models.length === 0) {
    yield { type: 'error', kind: 'other', message: NO_MODEL_CONFIGURED };
    return;
  }
  for (const [index, ref] of models.entries()) {
    let text = '';
    try {
      for await (const piece of attempt(ref, run)) {
        text += piece;
        yield { type: 'delta', text: piece };
      }
    } catch (error) {
      if (error instanceof KeyringFailure) {
        yield { type: 'error', kind: 'keyring', message: error.message };
        return;
      }
      const failure = describeFailure(error);
      if (failure.kind !== 'rate_limit' || index === models.length - 1) {
        yield { type: 'error', kind: failure.kind, message: failure.detail };
        return;
      }
      continue;
    }
    yield { type: 'done', text, usedFallback: index > 0 };
    return;
  }
}
