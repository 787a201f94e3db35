// SPDX-License-Identifier: GPL-3.0-or-later
// The assist step's command proposer: asks the model for one shell command and reads
// the command out of whatever shape the reply comes in.

import type { QuilletConfig } from '../config';
import { isObject } from '../json';
import type { Transport } from '../net/stream';
import type { SecretLookup } from '../providers/secrets';
import { NO_MODEL_CONFIGURED, runModel } from '../transform/run-model';

export interface Proposal {
  command: string;
  rationale: string;
}

export type ProposalResult = Proposal | { error: string };

export const NO_USABLE_COMMAND = "The assistant didn't return a usable command — try rephrasing the goal.";
export const NO_RATIONALE = 'No rationale given.';
const PROPOSAL_TEMPERATURE = 0.2;

const PROPOSER_INSTRUCTIONS = [
  'You are a careful Linux shell-command assistant embedded in a text-transformation pipeline.',
  'Given a goal and the current running text, propose exactly ONE shell command that accomplishes the goal.',
  "The command runs in the user's own login shell on their own computer. The running text is piped to the command's stdin, and its stdout becomes the new running text — the command does not need to read or write any files unless the goal specifically calls for it.",
  'Respond with ONLY a single JSON object — no markdown fences, no commentary before or after: {"command": "<the shell command>", "rationale": "<one short sentence explaining what it does>"}.',
  'The command must be a single line runnable in a POSIX shell, must not itself prompt for input, and should be the simplest command that accomplishes the goal.',
];

export function proposerSystemPrompt(globalPrompt: string): string {
  const extra = globalPrompt.trim();
  return [...PROPOSER_INSTRUCTIONS, ...(extra === '' ? [] : [extra])].join('\n\n');
}

export function proposerUserPrompt(goal: string, runningText: string): string {
  return `Goal: ${goal}\n\nCurrent running text (may be empty):\n${runningText}`;
}

const FENCED_BLOCK = /```(?:json)?\s*([\s\S]*?)```/i;

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The command and rationale of a reply, or null when the reply holds no usable command. */
export function parseProposal(reply: string): Proposal | null {
  const trimmed = reply.trim();
  if (trimmed === '') return null;
  const fenced = FENCED_BLOCK.exec(trimmed);
  const text = fenced ? (fenced[1] ?? '').trim() : trimmed;
  const first = text.indexOf('{');
  const last = text.lastIndexOf('}');
  if (first === -1 || last < first) return null;
  const value = parseJson(text.slice(first, last + 1));
  if (!isObject(value)) return null;
  const command = typeof value.command === 'string' ? value.command.trim() : '';
  if (command === '') return null;
  const rationale = typeof value.rationale === 'string' ? value.rationale.trim() : '';
  return { command, rationale: rationale === '' ? NO_RATIONALE : rationale };
}

/** Asks the configured model for one command that reaches the goal with the running text on stdin. */
export async function proposeCommand(
  goal: string,
  runningText: string,
  config: Pick<QuilletConfig, 'primary' | 'fallback' | 'providerConfigs' | 'globalPrompt'>,
  getSecret: SecretLookup,
  transport?: Transport,
): Promise<ProposalResult> {
  if (!config.primary && !config.fallback) return { error: NO_MODEL_CONFIGURED };
  const events = runModel({
    msgs: { system: proposerSystemPrompt(config.globalPrompt), user: proposerUserPrompt(goal, runningText) },
    config,
    getSecret,
    temperature: PROPOSAL_TEMPERATURE,
    transport,
  });
  for await (const event of events) {
    if (event.type === 'error') return { error: event.message };
    if (event.type === 'done') return parseProposal(event.text) ?? { error: NO_USABLE_COMMAND };
  }
  return { error: NO_USABLE_COMMAND };
}
