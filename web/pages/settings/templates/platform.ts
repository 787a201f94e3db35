// SPDX-License-Identifier: GPL-3.0-or-later
// What the Templates section and the template editor ask of the world outside the page: the
// clipboard and the runners inside the app, development hooks on `window` in preview mode.

import { clipboard, isPreview } from '../../../bridge/index';
import type { QuilletConfig } from '../../../engine/config';
import { COMMANDS_NEED_APP, runCommandStep, type CommandOutput } from '../../../engine/pipeline/commands';
import type { ProposalResult } from '../../../engine/pipeline/proposer';
import type { PipelineContext, PipelineEvent } from '../../../engine/pipeline/run-pipeline';
import { getSecret } from '../../../engine/providers/secrets';
import type { TransformEvent } from '../../../engine/transform/run-model';
import type { PipelineTemplate, Template } from '../../../engine/templates';

type Runners = typeof import('./runners');

export interface TemplatesPlatform {
  /** Puts text on the clipboard; rejects when it cannot. */
  writeClipboard(text: string): Promise<void>;
  runTransform(template: Template, input: string, config: QuilletConfig): AsyncIterable<TransformEvent>;
  runPipeline(template: PipelineTemplate, input: string, config: QuilletConfig, context: PipelineContext): AsyncIterable<PipelineEvent>;
  runCommand(command: string, stdin: string): Promise<CommandOutput>;
  proposeCommand(goal: string, runningText: string, config: QuilletConfig): Promise<ProposalResult>;
  getSecret(providerId: string): Promise<string | null>;
}

/** Development hooks a preview page takes its answers from (the same ones as the panel's). */
export interface TemplatesPreviewHooks {
  /** Replaces the transform runner for live tests: gets the working template and the sample. */
  __quilletDevTransport?: (template: Template, input: string, options: { temperatureBump: number }) => AsyncIterable<TransformEvent>;
  __quilletDevRunCommandStep?: (command: string, stdin: string) => CommandOutput | Promise<CommandOutput>;
  __quilletDevProposeCommand?: (goal: string, runningText: string) => ProposalResult | Promise<ProposalResult>;
}

// The runners are only needed once the user runs a live test.
let runners: Promise<Runners> | null = null;
function loadRunners(): Promise<Runners> {
  runners ??= import('./runners').catch((error: unknown) => {
    runners = null;
    throw error;
  });
  return runners;
}

/** Copies through a hidden text field, for browsers without a clipboard interface here. */
function copyThroughField(text: string): void {
  const field = document.createElement('textarea');
  field.value = text;
  field.setAttribute('readonly', '');
  field.style.position = 'fixed';
  field.style.opacity = '0';
  document.body.append(field);
  field.select();
  const copied = document.execCommand('copy');
  field.remove();
  if (!copied) throw new Error('copy refused');
}

async function writeBrowserClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    copyThroughField(text);
  }
}

function appPlatform(): TemplatesPlatform {
  return {
    writeClipboard: (text) => clipboard.writeText(text),
    runTransform: async function* (template, input, config) {
      const { runTransform } = await loadRunners();
      yield* runTransform({ template, input, config, getSecret });
    },
    runPipeline: async function* (template, input, config, context) {
      const { runPipeline } = await loadRunners();
      yield* runPipeline(template, input, config, context);
    },
    runCommand: runCommandStep,
    proposeCommand: async (goal, runningText, config) => {
      const { proposeCommand } = await loadRunners();
      return proposeCommand(goal, runningText, config, getSecret);
    },
    getSecret: (providerId) => getSecret(providerId),
  };
}

function previewPlatform(hooks: TemplatesPreviewHooks): TemplatesPlatform {
  const app = appPlatform();
  return {
    ...app,
    writeClipboard: writeBrowserClipboard,
    runTransform: (template, input, config) => {
      const transport = hooks.__quilletDevTransport;
      return transport ? transport(template, input, { temperatureBump: 0 }) : app.runTransform(template, input, config);
    },
    runCommand: async (command, stdin) => {
      const run = hooks.__quilletDevRunCommandStep;
      if (!run) throw new Error(COMMANDS_NEED_APP);
      return run(command, stdin);
    },
    proposeCommand: async (goal, runningText, config) => {
      const propose = hooks.__quilletDevProposeCommand;
      return propose ? propose(goal, runningText) : app.proposeCommand(goal, runningText, config);
    },
  };
}

export function templatesPlatform(): TemplatesPlatform {
  return isPreview() ? previewPlatform(window as unknown as TemplatesPreviewHooks) : appPlatform();
}
