// SPDX-License-Identifier: GPL-3.0-or-later
// Transforms asked for from outside the panel: `quillet transform` and editors over D-Bus.
// The core hands each request to this page, whose engine already has the configuration and
// the keys, and relays what the page reports back to the caller. The panel's own state,
// window and history are left alone.

import { invoke, listen, type Json } from '../../bridge/index';
import { loadConfig, type QuilletConfig } from '../../engine/config';
import { failureText } from '../../engine/net/core-link';
import { runCommandStep } from '../../engine/pipeline/commands';
import type { Transport } from '../../engine/net/stream';
import type { DangerFinding } from '../../engine/pipeline/danger';
import type { AssistAnswer, PipelineContext } from '../../engine/pipeline/run-pipeline';
import { findProvider } from '../../engine/providers/catalogue';
import { getSecret } from '../../engine/providers/secrets';
import { allTemplates, findTemplate, isApproved, pickerContents, type PipelineTemplate, type Template } from '../../engine/templates';
import { userErrorText } from '../../engine/transform/errors';
import { loadRunners, type Runners } from './runners';

export const RUN_EVENT = 'quillet://script-run';
export const LIST_EVENT = 'quillet://script-list';
export const CANCEL_EVENT = 'quillet://script-cancel';
export const ANSWER_EVENT = 'quillet://script-answer';

export interface RunRequest {
  id: string;
  templateId: string | null;
  text: string;
  model: string | null;
  allowCommands: boolean;
  interactive: boolean;
}

/** What a run reports to the core; "invalid" means nothing ran. */
export type RunReport =
  | { type: 'chunk'; text: string }
  | { type: 'question'; kind: 'assist' | 'danger'; command: string; warning: string }
  | { type: 'done'; text: string }
  | { type: 'error'; reason: 'invalid' | 'failed' | 'cancelled'; message: string }
  | { type: 'templates'; templates: { id: string; name: string; kind: string }[] };

export const CANCELLED = 'Cancelled';

export function unknownTemplateText(id: string): string {
  return `There is no template "${id}" — quillet templates lists them.`;
}

export function unknownProviderText(provider: string): string {
  return `There is no provider "${provider}" — use one of the ids Settings → Model lists, as PROVIDER/MODEL.`;
}

export function commandsNotAllowedText(template: Template): string {
  return `"${template.name}" runs commands, and it is not set to Always allow — allow it in the panel, or pass --allow-commands.`;
}

export function assistNeedsTerminalText(template: Template): string {
  return `"${template.name}" asks before it runs the command its assistant proposes — run it in a terminal, or in the panel.`;
}

export const FLAGGED_NEEDS_ANSWER =
  'Cancelled — this command was flagged as dangerous, and nobody could be asked: run it in a terminal, or pass --allow-commands.';

/** What the page needs from the world; the app's bridge unless a test gives its own. */
export interface ScriptHost {
  report(id: string, report: RunReport): void;
  loadConfig(): Promise<QuilletConfig>;
  runners(): Promise<Runners>;
  runCommand: PipelineContext['runCommand'];
  getSecret: PipelineContext['getSecret'];
  /** Replaces the relay (tests). */
  transport?: Transport;
}

interface LiveRun {
  cancelled: boolean;
  /** Settles the question the run is waiting on, if any. */
  answer: ((yes: boolean) => void) | null;
}

/** The configuration a run uses: a model named by the caller replaces primary and fallback. */
function withModel(config: QuilletConfig, model: string | null): QuilletConfig | { invalid: string } {
  if (model === null) return config;
  const slash = model.indexOf('/');
  const provider = model.slice(0, slash);
  const name = model.slice(slash + 1);
  if (slash <= 0 || name === '') return { invalid: `The model must be PROVIDER/MODEL — got "${model}".` };
  if (!findProvider(provider)) return { invalid: unknownProviderText(provider) };
  return { ...config, primary: { provider, model: name }, fallback: null };
}

export class ScriptRuns {
  private readonly live = new Map<string, LiveRun>();

  constructor(private readonly host: ScriptHost) {}

  async run(request: RunRequest): Promise<void> {
    const run: LiveRun = { cancelled: false, answer: null };
    this.live.set(request.id, run);
    try {
      const final = await this.execute(request, run);
      if (!run.cancelled) this.host.report(request.id, final);
    } catch (error) {
      if (!run.cancelled) this.host.report(request.id, { type: 'error', reason: 'failed', message: failureText(error) });
    } finally {
      this.live.delete(request.id);
    }
  }

  cancel(id: string): void {
    const run = this.live.get(id);
    if (!run) return;
    run.cancelled = true;
    run.answer?.(false);
  }

  answer(id: string, yes: boolean): void {
    const run = this.live.get(id);
    const settle = run?.answer;
    if (!run || !settle) return;
    run.answer = null;
    settle(yes);
  }

  async list(id: string): Promise<void> {
    try {
      const config = await this.host.loadConfig();
      const { flat } = pickerContents(allTemplates(config.customTemplates), {
        pinned: config.pinnedTemplates,
        hidden: config.hiddenTemplates,
      });
      this.host.report(id, { type: 'templates', templates: flat.map((t) => ({ id: t.id, name: t.name, kind: t.kind })) });
    } catch (error) {
      this.host.report(id, { type: 'error', reason: 'failed', message: failureText(error) });
    }
  }

  private async execute(request: RunRequest, run: LiveRun): Promise<RunReport> {
    const stored = await this.host.loadConfig();
    const id = request.templateId ?? stored.defaultTemplateId;
    const template = findTemplate(allTemplates(stored.customTemplates), id);
    if (!template) return { type: 'error', reason: 'invalid', message: unknownTemplateText(id) };
    const config = withModel(stored, request.model);
    if ('invalid' in config) return { type: 'error', reason: 'invalid', message: config.invalid };
    const runners = await this.host.runners();
    if (template.kind === 'pipeline') return this.pipeline(template, request, config, run, runners);
    const events = runners.runTransform({
      template,
      input: request.text,
      config,
      getSecret: this.host.getSecret,
      temperatureBump: 0,
      transport: this.host.transport,
    });
    for await (const event of events) {
      if (run.cancelled) break;
      if (event.type === 'delta') this.host.report(request.id, { type: 'chunk', text: event.text });
      else if (event.type === 'done') return { type: 'done', text: event.text };
      else return { type: 'error', reason: 'failed', message: userErrorText(event.kind, event.message) };
    }
    return { type: 'error', reason: 'cancelled', message: CANCELLED };
  }

  private async pipeline(
    template: PipelineTemplate,
    request: RunRequest,
    config: QuilletConfig,
    run: LiveRun,
    runners: Runners,
  ): Promise<RunReport> {
    const steps = template.steps;
    const hasCommands = steps.some((step) => step.type === 'command');
    if (hasCommands && !request.allowCommands && !isApproved(config.approvedPipelines, template)) {
      return { type: 'error', reason: 'failed', message: commandsNotAllowedText(template) };
    }
    if (!request.interactive && steps.some((step) => step.type === 'assist')) {
      return { type: 'error', reason: 'failed', message: assistNeedsTerminalText(template) };
    }
    const ask = (kind: 'assist' | 'danger', command: string, warning: string): Promise<boolean> => {
      if (run.cancelled) return Promise.resolve(false);
      return new Promise<boolean>((resolve) => {
        run.answer = resolve;
        this.host.report(request.id, { type: 'question', kind, command, warning });
      });
    };
    let refusedFlagged = false;
    const context: PipelineContext = {
      getSecret: this.host.getSecret,
      runCommand: this.host.runCommand,
      confirmDanger: async (command: string, finding: DangerFinding) => {
        if (request.interactive) return ask('danger', command, finding.reason);
        refusedFlagged = !request.allowCommands;
        return request.allowCommands;
      },
      proposeCommand: (goal, runningText) =>
        runners.proposeCommand(goal, runningText, config, this.host.getSecret, this.host.transport),
      approveAssist: async (proposal): Promise<AssistAnswer> =>
        (await ask('assist', proposal.command, proposal.danger?.reason ?? ''))
          ? { action: 'run', command: proposal.command }
          : { action: 'skip' },
      isCancelled: () => run.cancelled,
      globalPrompt: config.globalPrompt,
      transport: this.host.transport,
    };
    // Only the last step's text is the result: an earlier model step's text streams nowhere.
    const last = steps.length - 1;
    for await (const event of runners.runPipeline(template, request.text, config, context)) {
      if (run.cancelled) break;
      if (event.type === 'llm-delta' && event.index === last) this.host.report(request.id, { type: 'chunk', text: event.text });
      else if (event.type === 'done') return { type: 'done', text: event.output };
      else if (event.type === 'error') {
        return { type: 'error', reason: 'failed', message: refusedFlagged ? FLAGGED_NEEDS_ANSWER : event.message };
      }
    }
    return { type: 'error', reason: 'cancelled', message: CANCELLED };
  }
}

function appHost(): ScriptHost {
  return {
    report: (id, report) => {
      invoke('script_report', { id, event: report as unknown as Json }).catch((error: unknown) => {
        console.error('quillet: a scripted run could not report', failureText(error));
      });
    },
    loadConfig,
    runners: loadRunners,
    runCommand: runCommandStep,
    getSecret,
  };
}

function stringOr<T>(value: unknown, fallback: T): string | T {
  return typeof value === 'string' ? value : fallback;
}

/** Reads a run request from an event payload; null when it is not one. */
export function runRequestOf(payload: Json): RunRequest | null {
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) return null;
  const id = payload.id;
  const text = payload.text;
  if (typeof id !== 'string' || typeof text !== 'string') return null;
  return {
    id,
    text,
    templateId: stringOr(payload.templateId, null),
    model: stringOr(payload.model, null),
    allowCommands: payload.allowCommands === true,
    interactive: payload.interactive === true,
  };
}

function idOf(payload: Json): string | null {
  return payload !== null && typeof payload === 'object' && !Array.isArray(payload) && typeof payload.id === 'string' ? payload.id : null;
}

/** Takes requests from the core from now on, and tells the core so. */
export async function startScriptRuns(host: ScriptHost = appHost()): Promise<void> {
  const runs = new ScriptRuns(host);
  await Promise.all([
    listen<Json>(RUN_EVENT, ({ payload }) => {
      const request = runRequestOf(payload);
      if (request) void runs.run(request);
    }),
    listen<Json>(LIST_EVENT, ({ payload }) => {
      const id = idOf(payload);
      if (id) void runs.list(id);
    }),
    listen<Json>(CANCEL_EVENT, ({ payload }) => {
      const id = idOf(payload);
      if (id) runs.cancel(id);
    }),
    listen<Json>(ANSWER_EVENT, ({ payload }) => {
      const id = idOf(payload);
      const yes = payload !== null && typeof payload === 'object' && !Array.isArray(payload) && payload.yes === true;
      if (id) runs.answer(id, yes);
    }),
  ]);
  await invoke('script_ready');
}
