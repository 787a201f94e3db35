// SPDX-License-Identifier: GPL-3.0-or-later
// Everything the panel asks of the world outside the page: core commands and shell services
// inside the app, development hooks on `window` in preview mode (an ordinary browser).

import { appWindow, clipboard, emit, invoke, isPreview } from '../../bridge/index';
import type { QuilletConfig } from '../../engine/config';
import type { CommandOutput } from '../../engine/pipeline/commands';
import { COMMANDS_NEED_APP, runCommandStep } from '../../engine/pipeline/commands';
import type { ProposalResult } from '../../engine/pipeline/proposer';
import type { PipelineContext, PipelineEvent } from '../../engine/pipeline/run-pipeline';
import { getSecret } from '../../engine/providers/secrets';
import type { PromptModifier } from '../../engine/transform/compose';
import type { TransformEvent } from '../../engine/transform/run-model';
import type { PipelineTemplate, Template } from '../../engine/templates';
import { accessibilityPlatform, type AccessibilityPlatform, type AccessibilityPreviewHooks } from '../shared/accessibility';
import { loadRunners } from './runners';

export interface TransformCall {
  template: Template;
  input: string;
  config: QuilletConfig;
  modifier?: PromptModifier;
  temperatureBump: number;
}

export interface PanelPlatform extends Pick<AccessibilityPlatform, 'axTrusted' | 'openAccessibilitySettings'> {
  /** Inside the app (false in preview mode, where the window is never resized). */
  readonly inApp: boolean;
  /** The clipboard's text; empty when it cannot be read. */
  readClipboard(): Promise<string>;
  writeClipboard(text: string): Promise<void>;
  /**
   * Pastes into the application the panel was summoned from; rejects when it cannot. Resolves
   * with a sentence for the user when the desktop only let the text be left on the clipboard.
   */
  pasteBack(text: string): Promise<string | null>;
  hidePanel(): Promise<void>;
  announceTransformDone(templateId: string): Promise<void>;
  /** Loads the runners ahead of the first run; failures surface when a run needs them. */
  prepareRuns(): void;
  runTransform(call: TransformCall): AsyncIterable<TransformEvent>;
  runPipeline(template: PipelineTemplate, input: string, config: QuilletConfig, context: PipelineContext): AsyncIterable<PipelineEvent>;
  runCommand(command: string, stdin: string): Promise<CommandOutput>;
  proposeCommand(goal: string, runningText: string, config: QuilletConfig): Promise<ProposalResult>;
  getSecret(providerId: string): Promise<string | null>;
  setWindowSize(width: number, height: number): Promise<void>;
  /** The colour behind the sheet when the desktop cannot show through the window. */
  setWindowBackground(rgb: readonly [number, number, number]): Promise<void>;
  /** The system's dark-appearance preference; null when it cannot be read. */
  prefersDark(): boolean | null;
}

/** Development hooks a preview page takes its platform answers from. */
export interface PreviewHooks extends AccessibilityPreviewHooks {
  /** The clipboard: its text, or a function answering it (possibly later). Writes replace it. */
  __quilletDevClipboard?: string | (() => string | Promise<string>);
  /** Replaces the transform runner: the template, the input and the run's options. */
  __quilletDevTransport?: (
    template: Template,
    input: string,
    options: { modifier?: PromptModifier; temperatureBump: number },
  ) => AsyncIterable<TransformEvent>;
  /** Runs a command step; without it command steps fail as they do outside the app. */
  __quilletDevRunCommandStep?: (command: string, stdin: string) => CommandOutput | Promise<CommandOutput>;
  /** Replaces the command proposer. */
  __quilletDevProposeCommand?: (goal: string, runningText: string) => ProposalResult | Promise<ProposalResult>;
  /** Receives a paste-back; without it pasting fails and the panel stays. */
  __quilletDevPasteBack?: (text: string) => void | string | null | Promise<void | string | null>;
  /** Told when the panel asks to be hidden. */
  __quilletDevPanelHide?: () => void;
}

function prefersDark(): boolean | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null;
  return window.matchMedia('(prefers-color-scheme: dark)').matches;
}

function appPlatform(): PanelPlatform {
  const { axTrusted, openAccessibilitySettings } = accessibilityPlatform();
  return {
    inApp: true,
    axTrusted,
    openAccessibilitySettings,
    readClipboard: () => clipboard.readText().then((text) => text ?? '', () => ''),
    writeClipboard: (text) => clipboard.writeText(text),
    pasteBack: (text) => invoke<unknown>('paste_back', { text }).then((note) => (typeof note === 'string' ? note : null)),
    hidePanel: () => invoke('panel_hide').then(() => {}),
    announceTransformDone: (templateId) => emit('quillet://transform-done', { templateId }),
    prepareRuns: () => {
      loadRunners().catch(() => {});
    },
    runTransform: async function* (call) {
      const { runTransform } = await loadRunners();
      yield* runTransform({ ...call, getSecret });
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
    setWindowSize: (width, height) => appWindow.setSize(width, height),
    setWindowBackground: ([red, green, blue]) => appWindow.setBackgroundColor(red, green, blue),
    prefersDark,
  };
}

function previewPlatform(hooks: PreviewHooks): PanelPlatform {
  const app = appPlatform();
  return {
    ...app,
    inApp: false,
    readClipboard: async () => {
      const source = hooks.__quilletDevClipboard;
      try {
        const text = typeof source === 'function' ? await source() : source;
        return typeof text === 'string' ? text : '';
      } catch {
        return '';
      }
    },
    writeClipboard: async (text) => {
      hooks.__quilletDevClipboard = text;
    },
    pasteBack: async (text) => {
      if (!hooks.__quilletDevPasteBack) throw new Error('Pasting needs the desktop app.');
      const note = await hooks.__quilletDevPasteBack(text);
      return typeof note === 'string' ? note : null;
    },
    hidePanel: async () => hooks.__quilletDevPanelHide?.(),
    runTransform: (call) => {
      const transport = hooks.__quilletDevTransport;
      if (!transport) return app.runTransform(call);
      return transport(call.template, call.input, { modifier: call.modifier, temperatureBump: call.temperatureBump });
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
    setWindowSize: async () => {},
    setWindowBackground: async () => {},
  };
}

/** The platform of this page: the app's, or the preview hooks' outside it. */
export function createPlatform(): PanelPlatform {
  return isPreview() ? previewPlatform(window as unknown as PreviewHooks) : appPlatform();
}
