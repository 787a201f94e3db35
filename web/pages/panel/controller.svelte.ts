// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's controller: what happens at each opening, on the captured selection, on every
// key, and during a run. Every asynchronous continuation checks the run token or the
// generation it belongs to, so nothing superseded can change the panel afterwards.

import { tick } from 'svelte';
import { flushConfigPatches, keptConfig, loadConfig, queueConfigPatch } from '../../engine/config';
import type { KeptConfig, QuilletConfig } from '../../engine/config';
import { accentColor, PANEL_TINT, resolveTheme, type ResolvedTheme } from '../../engine/appearance';
import { addApproval, allTemplates, BUILTIN_TEMPLATES, findTemplate, needsApproval } from '../../engine/templates';
import type { PipelineTemplate, Step, Template } from '../../engine/templates';
import type { PromptModifier } from '../../engine/transform/compose';
import { userErrorText } from '../../engine/transform/errors';
import type { DangerFinding } from '../../engine/pipeline/danger';
import type { AssistAnswer, PipelineContext, PipelineEvent } from '../../engine/pipeline/run-pipeline';
import type { TransformEvent } from '../../engine/transform/run-model';
import { appendHistory, readHistory, type HistoryEntry } from '../shared/history';
import type { ConsentAnswer, StepStatus } from '../shared/pipeline-prompts';
import { nextFrame, WindowFitter } from './fit';
import { HistoryList, TemplatePicker } from './lists.svelte';
import type { PanelPlatform } from './platform';

export type Phase = 'idle' | 'streaming' | 'done' | 'error' | 'cancelled';

const MAX_PREFILL_LENGTH = 10_000;
const RETRY_BUMP = 0.3;
const CANCELLED_FOR_MS = 1200;

const TEXTS = {
  nothingReturned: 'Model returned nothing — try Retry.',
  runFailed: 'Something went wrong — try again.',
  copied: 'Copied',
  cancelled: 'Cancelled',
} as const;

export interface PanelOpenPayload {
  capturePending?: unknown;
  gen?: unknown;
  selection?: unknown;
}

export interface SelectionReadyPayload {
  gen?: unknown;
  selection?: unknown;
  axTrusted?: unknown;
}

/** What the controller needs from the view; each call is safe before the view exists. */
export interface PanelView {
  focusInput(): void;
  selectAllInput(): void;
  fitInput(): void;
  inputHasFocus(): boolean;
  inputHasSelectedText(): boolean;
  focusHistoryList(): void;
  contentHeight(): number;
}

export type PendingPrompt =
  | { kind: 'consent'; template: PipelineTemplate; answer: (answer: ConsentAnswer) => void }
  | { kind: 'danger'; command: string; reason: string; answer: (run: boolean) => void }
  | { kind: 'assist'; goal: string; command: string; rationale: string; answer: (answer: AssistAnswer) => void };

export interface Appearance {
  theme: ResolvedTheme;
  /** The accent colour in that theme. */
  accent: string;
}

type FinishAnswer = 'continue' | 'stop';

interface RunContext {
  token: number;
  template: Template;
  config: QuilletConfig;
  input: string;
}

// What the hidden rehearsal of an opening puts in the input: a sentence of ordinary length.
const REHEARSAL_TEXT = 'The quick brown fox jumps over the lazy dog, twice.';

function generationOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function digitSlot(event: KeyboardEvent): string | null {
  if (/^[1-9]$/.test(event.key)) return event.key;
  return /^Digit([1-9])$/.exec(event.code)?.[1] ?? null;
}

const CARET_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End']);

export class PanelController {
  config = $state.raw<QuilletConfig | null>(null);
  appearance = $state.raw<Appearance | null>(null);
  input = $state('');
  capturing = $state(false);
  generation = 0;
  fromSelection = false;
  fromClipboard = $state(false);
  activeTemplate = $state.raw<Template>(BUILTIN_TEMPLATES[0] as Template);
  phase = $state<Phase>('idle');
  result = $state('');
  errorMessage = $state('');
  usedFallback = $state(false);
  /** Why the result was left on the clipboard instead of pasted, when the desktop said so. */
  pasteNote = $state('');
  lastModifier: PromptModifier | undefined = undefined;
  lastBump = 0;
  picker = $state.raw<TemplatePicker | null>(null);
  history = $state.raw<HistoryList | null>(null);
  historyEntries = $state.raw<HistoryEntry[]>([]);
  copiedHistoryId = $state<string | null>(null);
  copyFlash = $state(0);
  trustReport = $state<boolean | null>(null);
  untrustedAtOpening = $state(false);
  softHintDismissed = $state(false);
  /** Why the desktop's accessibility settings did not open, and what to do instead. */
  axSettingsFailure = $state<string | null>(null);
  lastCopiedText = '';
  selectAllFlag = false;
  pipelineSteps = $state.raw<readonly Step[]>([]);
  stepStatuses = $state<StepStatus[]>([]);
  prompt = $state.raw<PendingPrompt | null>(null);
  announcement = $state('');
  /** A stored config.json that could not be read and was kept aside; shown until dismissed. */
  keptConfigFile = $state.raw<KeptConfig | null>(null);
  /** The generation whose opening has been applied completely (configuration and trust check). */
  appliedGeneration = $state(0);

  private runToken = 0;
  private configLoad: Promise<QuilletConfig> | null = null;
  private cancelTimer: ReturnType<typeof setTimeout> | null = null;
  private view: PanelView | null = null;
  private readonly fitter: WindowFitter;

  constructor(
    private readonly platform: PanelPlatform,
    private readonly frame: (callback: () => void) => void = nextFrame,
  ) {
    this.fitter = new WindowFitter({
      measure: () => this.view?.contentHeight() ?? 0,
      resize: (width, height) => {
        this.platform.setWindowSize(width, height).catch(() => {});
      },
      frame: this.frame,
      now: () => performance.now(),
      setTimer: (callback, ms) => setTimeout(callback, ms),
    });
    // Until an opening applies the configuration, the sheet is dark.
    this.platform.setWindowBackground(PANEL_TINT.dark).catch(() => {});
    // The page loads with the program, long before the first opening: compiling the runners
    // now keeps that work out of the user's first Return.
    this.platform.prepareRuns();
  }

  attachView(view: PanelView): void {
    this.view = view;
  }

  get pickerOpen(): boolean {
    return this.picker !== null;
  }

  get historyOpen(): boolean {
    return this.history !== null;
  }

  /** All templates: the built-ins, then the custom ones of the loaded configuration. */
  get templates(): Template[] {
    return allTemplates(this.config?.customTemplates ?? []);
  }

  // ---- opening and prefill -------------------------------------------------------------

  async open(payload: PanelOpenPayload): Promise<void> {
    this.clearCancelTimer();
    this.runToken += 1;
    this.phase = 'idle';
    this.result = '';
    this.errorMessage = '';
    this.announcement = '';
    this.stepStatuses = [];
    this.pipelineSteps = [];
    this.prompt = null; // the run it belongs to is superseded; it is never answered
    this.capturing = payload.capturePending === true;
    const gen = generationOf(payload.gen);
    this.generation = gen;
    this.fromClipboard = false;
    this.trustReport = null;
    // The input is set before the configuration loads, so that a selection arriving during
    // the load is not overwritten.
    this.input = typeof payload.selection === 'string' ? payload.selection : '';
    this.fromSelection = typeof payload.selection === 'string';
    this.picker = null;
    this.history = null;
    this.copiedHistoryId = null;
    this.softHintDismissed = false;
    this.axSettingsFailure = null;
    void this.focusAndSelectInput();

    const load = loadConfig();
    this.configLoad = load;
    const config = await load;
    if (gen !== this.generation) return;
    this.applyConfig(config);
    this.fitWindow();
    if (!this.capturing && config.prefillFrom === 'clipboard') void this.clipboardPrefill(gen);
    const trusted = await this.platform.axTrusted();
    if (gen !== this.generation) return;
    this.untrustedAtOpening = !trusted;
    this.appliedGeneration = gen;
    this.fitWindow();
    this.platform.prepareRuns();
  }

  /**
   * Goes once through an opening with a selection while the panel is still hidden, so that
   * the interpreter has compiled the opening's code and the page has laid out its input with
   * text before the user's first opening. Every opening starts from a clean state, and a real
   * one meanwhile takes over.
   */
  async rehearseOpening(): Promise<void> {
    const gen = this.generation;
    await this.open({ capturePending: true, gen, selection: null });
    await this.selectionReady({ gen, selection: REHEARSAL_TEXT });
  }

  private applyConfig(config: QuilletConfig): void {
    this.config = config;
    const theme = resolveTheme(config.theme, this.platform.prefersDark());
    this.appearance = { theme, accent: accentColor(config.accent, theme) };
    // Without a compositor the window is opaque: the sheet's own tint belongs behind it.
    this.platform.setWindowBackground(PANEL_TINT[theme]).catch(() => {});
    const templates = allTemplates(config.customTemplates);
    this.activeTemplate = findTemplate(templates, config.defaultTemplateId) ?? (BUILTIN_TEMPLATES[0] as Template);
  }

  async selectionReady(payload: SelectionReadyPayload): Promise<void> {
    const gen = generationOf(payload.gen);
    if (gen !== this.generation || !this.capturing) return;
    this.capturing = false;
    if (typeof payload.axTrusted === 'boolean') this.trustReport = payload.axTrusted;
    const selection = typeof payload.selection === 'string' ? payload.selection : '';
    if (selection !== '') {
      if (this.input === '' && this.phase === 'idle') {
        this.input = selection;
        this.fromSelection = true;
        void this.focusAndSelectInput();
      }
      return;
    }
    const config = await this.configLoad;
    if (!config || gen !== this.generation) return;
    if (config.prefillFrom === 'selection-then-clipboard') void this.clipboardPrefill(gen);
    this.fitWindow();
  }

  private async clipboardPrefill(gen: number): Promise<void> {
    const text = await this.platform.readClipboard();
    const usable =
      text.trim() !== '' && text.length <= MAX_PREFILL_LENGTH && text !== this.lastCopiedText;
    if (gen !== this.generation || this.input !== '' || this.phase !== 'idle' || !usable) return;
    this.input = text;
    this.fromSelection = false;
    this.fromClipboard = true;
    void this.focusAndSelectInput();
  }

  /**
   * Puts the keyboard in the input with its text selected, as soon as the input shows that
   * text. Not at a display frame: WebKit holds frames and timers back while the panel window
   * is being shown, and a focus landing that late would take the keyboard from whatever the
   * user has moved on to (the consent sheet's "Run once", with all the text selected under
   * the next key).
   */
  private async focusAndSelectInput(): Promise<void> {
    const gen = this.generation;
    await tick();
    if (gen !== this.generation || this.phase !== 'idle' || this.prompt) return;
    this.view?.focusInput();
    this.view?.selectAllInput();
    this.selectAllFlag = true;
    this.view?.fitInput();
    this.fitWindow();
  }

  // ---- the input ---------------------------------------------------------------------------

  typed(): void {
    this.selectAllFlag = false;
    this.capturing = false;
    this.fromClipboard = false;
    this.view?.fitInput();
    this.fitWindow();
  }

  pointerInInput(): void {
    this.selectAllFlag = false;
  }

  // ---- runs --------------------------------------------------------------------------------

  private superseded(token: number): boolean {
    return token !== this.runToken;
  }

  /** Raises the run token, so that every run in flight stops at its next check. */
  private supersede(): void {
    this.runToken += 1;
    this.answerPendingPrompt();
  }

  private answerPendingPrompt(): void {
    const prompt = this.prompt;
    this.prompt = null;
    if (prompt?.kind === 'consent') prompt.answer('cancel');
    else if (prompt?.kind === 'danger') prompt.answer(false);
    else if (prompt?.kind === 'assist') prompt.answer({ action: 'skip' });
  }

  private startRun(): RunContext | null {
    const config = this.config;
    if (this.input.trim() === '' || !config) return null;
    this.clearCancelTimer();
    this.supersede();
    return { token: this.runToken, template: this.activeTemplate, config, input: this.input };
  }

  run(modifier?: PromptModifier, bump = 0): void {
    if (this.activeTemplate.kind === 'pipeline') void this.pipelineRun();
    else void this.transformRun(modifier, bump);
  }

  retry(): void {
    this.run(this.lastModifier, this.lastBump + RETRY_BUMP);
  }

  /** Longer and Shorter ask the model again; codecs and pipelines have nothing to ask. */
  get canResize(): boolean {
    return this.activeTemplate.kind === 'llm';
  }

  longer(): void {
    if (this.canResize) this.run('longer', 0);
  }

  shorter(): void {
    if (this.canResize) this.run('shorter', 0);
  }

  private beginStreaming(): void {
    this.phase = 'streaming';
    this.result = '';
    this.errorMessage = '';
    this.usedFallback = false;
    this.pasteNote = '';
  }

  private async transformRun(modifier: PromptModifier | undefined, bump: number): Promise<void> {
    const run = this.startRun();
    if (!run) return;
    this.beginStreaming();
    this.pipelineSteps = [];
    this.stepStatuses = [];
    this.lastModifier = modifier;
    this.lastBump = bump;
    this.fitWindow();
    try {
      const events = this.platform.runTransform({ ...run, modifier, temperatureBump: bump });
      for await (const event of events) {
        if (this.superseded(run.token)) break;
        if ((await this.onTransformEvent(event, run)) === 'stop') break;
      }
    } catch {
      if (!this.superseded(run.token)) this.showError(TEXTS.runFailed);
    }
    if (!this.superseded(run.token)) this.fitWindow();
  }

  private async onTransformEvent(event: TransformEvent, run: RunContext): Promise<FinishAnswer> {
    if (event.type === 'delta') {
      this.result += event.text;
      this.fitWindow();
      return 'continue';
    }
    if (event.type === 'done') return this.finish(event.text, run, event.usedFallback);
    this.showError(userErrorText(event.kind, event.message));
    return 'continue';
  }

  private async pipelineRun(): Promise<void> {
    const template = this.activeTemplate;
    if (template.kind !== 'pipeline' || template.steps.length === 0) return;
    const run = this.startRun();
    if (!run) return;
    if (needsApproval(template, run.config.approvedPipelines)) {
      const answer = await this.ask<ConsentAnswer>((resolve) => ({ kind: 'consent', template, answer: resolve }));
      if (this.superseded(run.token)) return;
      if (answer === 'cancel') {
        this.phase = 'idle';
        return;
      }
      if (answer === 'always') this.approveAlways(template, run.config);
    }
    if (this.superseded(run.token)) return;
    this.beginStreaming();
    this.pipelineSteps = template.steps;
    this.stepStatuses = template.steps.map(() => 'pending');
    this.fitWindow();
    try {
      for await (const event of this.platform.runPipeline(template, run.input, run.config, this.pipelineContext(run))) {
        if (this.superseded(run.token)) break;
        if ((await this.onPipelineEvent(event, run, template)) === 'stop') break;
      }
    } catch {
      if (!this.superseded(run.token)) this.showError(TEXTS.runFailed);
    }
    if (!this.superseded(run.token)) this.fitWindow();
  }

  private approveAlways(template: PipelineTemplate, config: QuilletConfig): void {
    const approvedPipelines = addApproval(config.approvedPipelines, template) as string[];
    this.config = { ...config, approvedPipelines };
    queueConfigPatch({ approvedPipelines });
    void flushConfigPatches();
  }

  private pipelineContext(run: RunContext): PipelineContext {
    let assistGoal = '';
    return {
      getSecret: (providerId) => this.platform.getSecret(providerId),
      runCommand: (command, stdin) => this.platform.runCommand(command, stdin),
      confirmDanger: (command: string, finding: DangerFinding) =>
        this.ask<boolean>((resolve) => ({ kind: 'danger', command, reason: finding.reason, answer: resolve })),
      proposeCommand: (goal, runningText) => {
        assistGoal = goal;
        return this.platform.proposeCommand(goal, runningText, run.config);
      },
      approveAssist: (proposal) =>
        this.ask<AssistAnswer>((resolve) => ({
          kind: 'assist',
          goal: assistGoal,
          command: proposal.command,
          rationale: proposal.rationale,
          answer: resolve,
        })),
      isCancelled: () => this.superseded(run.token),
      globalPrompt: run.config.globalPrompt,
    };
  }

  private async onPipelineEvent(event: PipelineEvent, run: RunContext, template: PipelineTemplate): Promise<FinishAnswer> {
    switch (event.type) {
      case 'step-start':
        this.setStepStatus(event.index, 'running');
        return 'continue';
      case 'assist-proposal':
        return 'continue';
      case 'step-done':
        this.setStepStatus(event.index, event.skipped ? 'skipped' : 'done');
        return 'continue';
      case 'error':
        this.setStepStatus(event.index, 'error');
        this.showError(event.message);
        return 'continue';
      case 'done':
        return this.finish(event.output, { ...run, template }, false);
      case 'llm-delta':
        return 'continue';
    }
  }

  private setStepStatus(index: number, status: StepStatus): void {
    if (index >= 0 && index < this.stepStatuses.length) this.stepStatuses[index] = status;
  }

  /** Shows a prompt and waits for its answer. */
  private ask<T>(make: (resolve: (answer: T) => void) => PendingPrompt): Promise<T> {
    return new Promise<T>((resolve) => {
      const prompt = make((answer) => {
        if (this.prompt === prompt) this.prompt = null;
        this.view?.focusInput();
        resolve(answer);
      });
      this.prompt = prompt;
      // Nothing stays open behind the prompt for keys to reach.
      this.picker = null;
      this.history = null;
      this.fitWindow();
    });
  }

  private async finish(text: string, run: RunContext, usedFallback: boolean): Promise<FinishAnswer> {
    if (text.trim() === '') {
      this.showError(TEXTS.nothingReturned);
      return 'continue';
    }
    this.result = text;
    this.usedFallback = usedFallback;
    this.phase = 'done';
    this.announce(TEXTS.copied);
    this.lastCopiedText = text;
    await this.platform.writeClipboard(text).catch(() => {});
    if (this.superseded(run.token)) return 'stop';
    this.platform.announceTransformDone(run.template.id).catch(() => {});
    appendHistory({ id: crypto.randomUUID(), ts: Date.now(), templateId: run.template.id, input: run.input, output: text }).catch(
      () => {},
    );
    if (run.config.autoPasteBack && this.fromSelection) {
      if (this.superseded(run.token)) return 'stop';
      void this.paste(text);
    }
    return 'continue';
  }

  async paste(text: string): Promise<void> {
    const gen = this.generation;
    let note: string | null;
    try {
      note = await this.platform.pasteBack(text);
    } catch {
      return; // the panel stays open with the result
    }
    if (gen !== this.generation) return;
    if (note) {
      // The text is on the clipboard and the panel stays, saying how to paste it.
      this.pasteNote = note;
      this.announce(note);
      return;
    }
    this.dismiss();
  }

  private showError(message: string): void {
    this.phase = 'error';
    this.errorMessage = message;
    this.announce(message);
  }

  dismiss(): void {
    this.supersede();
    this.platform.hidePanel().catch(() => {});
  }

  /**
   * The window lost the focus: the core hides the panel itself, so only the work in flight is
   * dropped (nothing pastes into whatever has the focus now). Hiding from here as well could
   * land after the next opening and hide that one.
   */
  abandon(): void {
    this.supersede();
  }

  cancel(): void {
    this.supersede();
    this.phase = 'cancelled';
    this.errorMessage = '';
    this.fitWindow();
    this.announce(TEXTS.cancelled);
    this.clearCancelTimer();
    this.cancelTimer = setTimeout(() => {
      this.cancelTimer = null;
      if (this.phase !== 'cancelled') return;
      this.phase = 'idle';
      this.fitWindow();
    }, CANCELLED_FOR_MS);
  }

  private clearCancelTimer(): void {
    if (this.cancelTimer !== null) clearTimeout(this.cancelTimer);
    this.cancelTimer = null;
  }

  // ---- templates and lists -------------------------------------------------------------------

  choose(template: Template): void {
    this.activeTemplate = template;
    this.picker = null;
    this.view?.focusInput();
    this.fitWindow();
    if (this.phase === 'done') this.run();
  }

  togglePicker(): void {
    this.history = null;
    this.picker = this.picker
      ? null
      : new TemplatePicker(
          () => ({
            templates: this.templates,
            pinned: this.config?.pinnedTemplates ?? [],
            hidden: this.config?.hiddenTemplates ?? [],
          }),
          this.activeTemplate.id,
          (template) => this.choose(template),
        );
    this.fitWindow();
  }

  toggleHistory(): void {
    this.picker = null;
    if (this.history) {
      this.history = null;
    } else {
      this.copiedHistoryId = null;
      this.historyEntries = [];
      const list = new HistoryList(() => this.historyEntries, {
        recopy: (entry) => this.recopyEntry(entry),
        paste: (entry) => void this.paste(entry.output),
      });
      this.history = list;
      void readHistory().then((entries) => {
        if (this.history !== list) return;
        this.historyEntries = entries;
        this.fitWindow();
        this.frame(() => this.view?.focusHistoryList());
      });
      this.frame(() => this.view?.focusHistoryList());
    }
    this.fitWindow();
  }

  closeHistory(): void {
    this.history = null;
    this.view?.focusInput();
    this.fitWindow();
  }

  recopyEntry(entry: HistoryEntry): void {
    this.copiedHistoryId = entry.id;
    this.copy(entry.output);
    this.announce(TEXTS.copied);
  }

  private copy(text: string): void {
    this.copyFlash += 1;
    this.lastCopiedText = text;
    this.platform.writeClipboard(text).catch(() => {});
  }

  // ---- Accessibility hints -------------------------------------------------------------------

  get showAxWarning(): boolean {
    return this.trustReport === false && this.config?.axHintDismissedForever !== true;
  }

  get showAxSoftHint(): boolean {
    return !this.showAxWarning && this.untrustedAtOpening && !this.softHintDismissed;
  }

  async openAccessibilitySettings(): Promise<void> {
    this.axSettingsFailure = await this.platform.openAccessibilitySettings();
    this.fitWindow();
  }

  dismissAxWarningForever(): void {
    if (!this.config) return;
    this.config = { ...this.config, axHintDismissedForever: true };
    queueConfigPatch({ axHintDismissedForever: true });
    void flushConfigPatches();
    this.fitWindow();
  }

  dismissSoftHint(): void {
    this.softHintDismissed = true;
    this.fitWindow();
  }

  // ---- the configuration file ------------------------------------------------------------------

  configKept(payload: unknown): void {
    const kept = keptConfig(payload);
    if (!kept) return;
    this.keptConfigFile = kept;
    this.fitWindow();
  }

  dismissKeptConfig(): void {
    this.keptConfigFile = null;
    this.view?.focusInput();
    this.fitWindow();
  }

  // ---- keys ---------------------------------------------------------------------------------

  /** A key press anywhere in the panel window; true when it was consumed. */
  handleKey(event: KeyboardEvent): boolean {
    if (event.isComposing) return false;
    const ctrl = event.ctrlKey;
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    if (this.view?.inputHasFocus() && CARET_KEYS.has(event.key)) this.selectAllFlag = false;

    // A prompt is all the user sees: keys other than Escape are the prompt's own.
    if (this.prompt) return event.key === 'Escape' ? this.consumed(() => this.escape()) : false;
    if (ctrl && key === 't') return this.consumed(() => this.togglePicker());
    if (ctrl && key === 'h') return this.consumed(() => this.toggleHistory());
    if (this.history) return event.key === 'Escape' ? this.consumed(() => this.closeHistory()) : false;
    if (ctrl && this.chooseSlot(event)) return true;
    if (ctrl && (this.phase === 'done' || this.phase === 'error') && !this.picker && this.resultKey(key)) return true;
    if (event.key === 'Escape') return this.consumed(() => this.escape());
    if (this.picker) return this.picker.handleKey(event);
    if (event.key === 'Enter' && !event.shiftKey && this.view?.inputHasFocus()) return this.consumed(() => this.enter());
    return false;
  }

  private consumed(action: () => void): true {
    action();
    return true;
  }

  private chooseSlot(event: KeyboardEvent): boolean {
    const slot = digitSlot(event);
    const config = this.config;
    if (slot === null || !config) return false;
    const id = Object.hasOwn(config.templateHotkeys, slot) ? config.templateHotkeys[slot] : undefined;
    if (typeof id !== 'string' || config.hiddenTemplates.includes(id)) return false;
    const template = findTemplate(this.templates, id);
    if (!template) return false;
    this.choose(template);
    return true;
  }

  private resultKey(key: string): boolean {
    if (key === 'r') return this.consumed(() => this.retry());
    if (key === '=' || key === '+') return this.consumed(() => this.longer());
    if (key === '-' || key === '_') return this.consumed(() => this.shorter());
    if (this.phase !== 'done') return false;
    if (key === 'Enter') return this.consumed(() => void this.paste(this.result));
    if (key === 'c' && (this.selectAllFlag || !this.view?.inputHasSelectedText())) {
      return this.consumed(() => this.copy(this.result));
    }
    return false;
  }

  private escape(): void {
    if (this.picker) {
      this.picker = null;
      this.fitWindow();
    } else if (this.phase === 'streaming') {
      this.cancel();
    } else {
      this.dismiss();
    }
  }

  private enter(): void {
    if (this.phase === 'streaming') return;
    if (this.phase === 'error') this.retry();
    else this.run();
  }

  // ---- window fitting and announcements ------------------------------------------------------

  fitWindow(): void {
    if (this.platform.inApp) this.fitter.request(this.phase === 'streaming');
  }

  announce(text: string): void {
    this.announcement = '';
    this.frame(() => {
      this.announcement = text;
    });
  }
}
