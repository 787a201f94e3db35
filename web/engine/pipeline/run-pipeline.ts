// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a pipeline template: the running text passes through llm, command and assist
// steps in order. Every question to the user goes through the caller's context.

import type { QuilletConfig } from '../config';
import { failureText } from '../net/core-link';
import type { Transport } from '../net/stream';
import type { SecretLookup } from '../providers/secrets';
import type { AssistStep, CommandStep, LlmStep, Step, Template } from '../templates';
import { composePrompt } from '../transform/compose';
import { runModel } from '../transform/run-model';
import { providerErrorMessage } from '../transform/errors';
import { DEFAULT_TEMPERATURE } from '../transform/run-transform';
import type { CommandOutput } from './commands';
import { dangerCheck, type DangerFinding } from './danger';
import type { ProposalResult } from './proposer';

export type AssistAnswer = { action: 'run'; command: string } | { action: 'skip' };

type MaybeAsync<T> = T | Promise<T>;

export interface PipelineContext {
  getSecret: SecretLookup;
  runCommand: (command: string, stdin: string) => MaybeAsync<CommandOutput>;
  confirmDanger: (command: string, finding: DangerFinding) => MaybeAsync<boolean>;
  proposeCommand: (goal: string, runningText: string) => MaybeAsync<ProposalResult>;
  approveAssist: (proposal: { command: string; rationale: string; danger: DangerFinding | null }) => MaybeAsync<AssistAnswer>;
  isCancelled?: () => boolean;
  globalPrompt: string;
  transport?: Transport;
}

export type PipelineEvent =
  | { type: 'step-start'; index: number; step: Step }
  | { type: 'llm-delta'; index: number; text: string }
  | { type: 'assist-proposal'; index: number; command: string; rationale: string; danger: DangerFinding | null }
  | { type: 'step-done'; index: number; output: string; skipped?: true }
  | { type: 'error'; index: number; message: string }
  | { type: 'done'; output: string };

export const NOT_A_PIPELINE = 'not a pipeline template';
export const FLAGGED_COMMAND_REFUSED = 'Cancelled — this command was flagged as dangerous.';
export const RUN_CANCELLED = 'Cancelled';

/** How a step ended: the new running text, or the message of the failure that ends the run. */
type StepOutcome = { ok: true; output: string } | { ok: false; message: string };

// The step generators `return await` their promises: WebKit's engine hands a promise returned
// from a strict-mode async generator back unsettled, where other engines wait for it.

async function execute(command: string, stdin: string, context: PipelineContext): Promise<StepOutcome> {
  if (context.isCancelled?.()) return { ok: false, message: RUN_CANCELLED };
  let result: CommandOutput;
  try {
    result = await context.runCommand(command, stdin);
  } catch (error) {
    return { ok: false, message: failureText(error) };
  }
  if (result.code === 0) return { ok: true, output: result.stdout };
  const stderr = result.stderr.trim();
  return { ok: false, message: stderr === '' ? `command exited with code ${result.code}` : stderr };
}

async function* llmStep(
  step: LlmStep,
  index: number,
  runningText: string,
  template: Template,
  config: Pick<QuilletConfig, 'primary' | 'fallback' | 'providerConfigs'>,
  context: PipelineContext,
): AsyncGenerator<PipelineEvent, StepOutcome> {
  const msgs = composePrompt({ id: template.id, kind: 'llm', system: step.system, user: step.user }, runningText, {
    globalPrompt: context.globalPrompt,
  });
  if (!msgs.ok) return { ok: false, message: msgs.error };
  let text = '';
  const events = runModel({
    msgs: { system: msgs.system, user: msgs.user },
    config,
    getSecret: context.getSecret,
    temperature: Math.min(1, step.params?.temperature ?? DEFAULT_TEMPERATURE),
    transport: context.transport,
  });
  for await (const event of events) {
    if (event.type === 'delta') {
      text += event.text;
      yield { type: 'llm-delta', index, text: event.text };
    } else if (event.type === 'done') {
      text = event.text;
    } else {
      return { ok: false, message: providerErrorMessage(event.message) ?? event.message };
    }
  }
  return { ok: true, output: text };
}

async function commandStep(step: CommandStep, runningText: string, context: PipelineContext): Promise<StepOutcome> {
  const finding = dangerCheck(step.command);
  if (finding && !(await context.confirmDanger(step.command, finding))) {
    return { ok: false, message: FLAGGED_COMMAND_REFUSED };
  }
  return execute(step.command, runningText, context);
}

async function* assistStep(
  step: AssistStep,
  index: number,
  runningText: string,
  context: PipelineContext,
): AsyncGenerator<PipelineEvent, StepOutcome & { skipped?: true }> {
  const proposal = await context.proposeCommand(step.goal, runningText);
  if ('error' in proposal) return { ok: false, message: proposal.error };
  const danger = dangerCheck(proposal.command);
  yield { type: 'assist-proposal', index, command: proposal.command, rationale: proposal.rationale, danger };
  const answer = await context.approveAssist({ command: proposal.command, rationale: proposal.rationale, danger });
  if (answer.action !== 'run') return { ok: true, output: runningText, skipped: true };
  // The proposal card has already asked about a flagged command; the user's edit is what runs.
  return await execute(answer.command, runningText, context);
}

async function* runStep(
  step: Step,
  index: number,
  runningText: string,
  template: Template,
  config: Pick<QuilletConfig, 'primary' | 'fallback' | 'providerConfigs'>,
  context: PipelineContext,
): AsyncGenerator<PipelineEvent, StepOutcome & { skipped?: true }> {
  switch (step.type) {
    case 'llm':
      return yield* llmStep(step, index, runningText, template, config, context);
    case 'command':
      return await commandStep(step, runningText, context);
    case 'assist':
      return yield* assistStep(step, index, runningText, context);
    default:
      return { ok: false, message: `step ${index + 1} has an unknown type — expected "llm", "command", or "assist"` };
  }
}

/** The events of one pipeline run; it ends with exactly one "done" or "error". */
export async function* runPipeline(
  template: Template,
  input: string,
  config: Pick<QuilletConfig, 'primary' | 'fallback' | 'providerConfigs'>,
  context: PipelineContext,
): AsyncGenerator<PipelineEvent> {
  if (template.kind !== 'pipeline' || !Array.isArray(template.steps) || template.steps.length === 0) {
    yield { type: 'error', index: -1, message: NOT_A_PIPELINE };
    return;
  }
  let runningText = input;
  for (const [index, step] of template.steps.entries()) {
    yield { type: 'step-start', index, step };
    let outcome: StepOutcome & { skipped?: true };
    try {
      outcome = yield* runStep(step, index, runningText, template, config, context);
    } catch (error) {
      // A prompt of the caller that fails still ends the run with one "error".
      outcome = { ok: false, message: failureText(error) };
    }
    if (!outcome.ok) {
      yield { type: 'error', index, message: outcome.message };
      return;
    }
    runningText = outcome.output;
    yield outcome.skipped
      ? { type: 'step-done', index, output: runningText, skipped: true }
      : { type: 'step-done', index, output: runningText };
  }
  yield { type: 'done', output: runningText };
}
