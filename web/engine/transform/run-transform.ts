// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one llm or codec template over the user's text as a stream of events.

import { emojicryptToggle } from '../codec';
import type { QuilletConfig } from '../config';
import type { Transport } from '../net/stream';
import type { SecretLookup } from '../providers/secrets';
import type { Template } from '../templates';
import { composePrompt, type PromptModifier } from './compose';
import { runModel, type TransformEvent } from './run-model';

export const DEFAULT_TEMPERATURE = 0.4;

export interface TransformRequest {
  template: Template;
  input: string;
  config: Pick<QuilletConfig, 'primary' | 'fallback' | 'providerConfigs' | 'globalPrompt'>;
  getSecret: SecretLookup;
  modifier?: PromptModifier;
  /** Added to the template's temperature; Retry raises it. */
  temperatureBump?: number;
  transport?: Transport;
}

/**
 * The events of one run: deltas, then "done" or "error". Rejects only when the prompts
 * cannot be composed (not an llm template, no system prompt).
 */
export async function* runTransform(request: TransformRequest): AsyncGenerator<TransformEvent> {
  const { template } = request;
  if (template.kind === 'codec') {
    const result = emojicryptToggle(request.input);
    yield result.ok
      ? { type: 'done', text: result.text, usedFallback: false }
      : { type: 'error', kind: 'other', message: `Error: ${result.error}` };
    return;
  }
  if (template.kind === 'pipeline') {
    yield { type: 'error', kind: 'other', message: 'pipeline templates run through runPipeline, not runTransform' };
    return;
  }
  const msgs = composePrompt(template, request.input, { globalPrompt: request.config.globalPrompt, modifier: request.modifier });
  if (!msgs.ok) throw new Error(msgs.error);
  const base = template.params?.temperature ?? DEFAULT_TEMPERATURE;
  yield* runModel({
    msgs: { system: msgs.system, user: msgs.user },
    config: request.config,
    getSecret: request.getSecret,
    temperature: Math.min(1, base + (request.temperatureBump ?? 0)),
    transport: request.transport,
  });
}
