// SPDX-License-Identifier: GPL-3.0-or-later
// The system and user prompts of an llm template.

import { INPUT_PLACEHOLDER } from '../templates';

export const OUTPUT_INSTRUCTION =
  'Output only the transformed text — no explanations, no preamble, no markdown fences, no surrounding quotes.';

export type PromptModifier = 'longer' | 'shorter';

export const MODIFIER_TEXTS: Readonly<Record<PromptModifier, string>> = {
  longer: 'Make the output noticeably longer and more detailed than your previous attempt would be, while staying on point.',
  shorter: 'Make the output noticeably shorter and tighter, while preserving the meaning.',
};

/** The prompt fields of an llm template or an llm step (with the id of its template). */
export interface PromptSource {
  id: string;
  kind: string;
  system?: unknown;
  user?: unknown;
}

export interface ComposeOptions {
  globalPrompt?: string;
  modifier?: PromptModifier;
}

export type ComposeResult = { ok: true; system: string; user: string } | { ok: false; error: string };

export function composePrompt(template: PromptSource, input: string, options: ComposeOptions = {}): ComposeResult {
  if (template.kind !== 'llm') return { ok: false, error: `template ${template.id} is not an llm template` };
  const system = typeof template.system === 'string' ? template.system.trim() : '';
  if (system === '') return { ok: false, error: `template ${template.id} has no system prompt` };
  const globalPrompt = (options.globalPrompt ?? '').trim();
  const parts = [system];
  if (globalPrompt !== '') parts.push(globalPrompt);
  parts.push(OUTPUT_INSTRUCTION);
  if (options.modifier) parts.push(MODIFIER_TEXTS[options.modifier]);
  const userTemplate = typeof template.user === 'string' && template.user !== '' ? template.user : INPUT_PLACEHOLDER;
  // split/join inserts the input verbatim: no "$" patterns, no second pass over it.
  return { ok: true, system: parts.join('\n\n'), user: userTemplate.split(INPUT_PLACEHOLDER).join(input) };
}
