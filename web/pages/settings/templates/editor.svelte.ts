// SPDX-License-Identifier: GPL-3.0-or-later
// The template editor's state: the form, the record it stands for, and the live test. Every
// test run takes a number from the run counter; a reset or a newer run makes it stale, and a
// stale run changes nothing from then on.

import type { QuilletConfig } from '../../../engine/config';
import type { DangerFinding } from '../../../engine/pipeline/danger';
import type { AssistAnswer, PipelineContext, PipelineEvent } from '../../../engine/pipeline/run-pipeline';
import { failureText } from '../../../engine/net/core-link';
import { addApproval, needsApproval, type CustomTemplate, type PipelineTemplate, type Step } from '../../../engine/templates';
import { cleanErrorDetail } from '../../../engine/transform/errors';
import type { ConsentAnswer, StepStatus } from '../../shared/pipeline-prompts';
import type { TemplatesPlatform } from './platform';
import {
  formOf,
  newForm,
  newStep,
  savedList,
  stepFromSimpleForm,
  validateWorking,
  workingTemplate,
  type EditorForm,
  type EditorKind,
  type StepType,
} from './records';

export type TestPhase = 'idle' | 'running' | 'done' | 'error';

export type EditorPrompt =
  | { kind: 'consent'; template: PipelineTemplate; answer: (answer: ConsentAnswer) => void }
  | { kind: 'danger'; command: string; reason: string; answer: (run: boolean) => void }
  | { kind: 'assist'; goal: string; command: string; rationale: string; answer: (answer: AssistAnswer) => void };

export const EDITOR_TEXTS = {
  fixFirst: 'Fix the template below to run a test.',
  failed: 'Something went wrong — try again.',
} as const;

export interface EditorHost {
  /** The window's configuration copy as it is now. */
  config(): QuilletConfig;
  commitNow(patch: Partial<QuilletConfig>): Promise<void>;
}

export class TemplateEditorState {
  readonly editing: CustomTemplate | null;
  form = $state<EditorForm>(newForm());
  sample = $state('');
  phase = $state<TestPhase>('idle');
  output = $state('');
  statuses = $state<StepStatus[]>([]);
  /** The steps of the pipeline test that runs, as they were when it started. */
  runSteps = $state.raw<readonly Step[]>([]);
  prompt = $state.raw<EditorPrompt | null>(null);
  private runCounter = 0;

  readonly working = $derived.by(() => workingTemplate(this.form, this.editing, this.host.config().customTemplates));
  readonly validation = $derived(validateWorking(this.working));
  /** Set once the user has typed, or tried to save: a new template is not wrong before that. */
  touched = $state(false);
  readonly error = $derived(this.validation.ok ? null : this.validation.error);
  /** The error to show and announce: none for a fresh, untouched new template. */
  get shownError(): string | null {
    return this.touched || this.editing !== null ? this.error : null;
  }
  readonly canRun = $derived(this.validation.ok && this.sample.trim() !== '' && this.phase !== 'running' && this.prompt === null);

  constructor(
    private readonly host: EditorHost,
    private readonly platform: TemplatesPlatform,
    editing: CustomTemplate | null,
  ) {
    this.editing = editing;
    if (editing) this.form = formOf(editing);
    this.reset();
  }

  /** Drops the live test: sample, output, statuses and prompts; a running test goes stale. */
  reset(): void {
    this.runCounter += 1;
    this.abandonPrompt();
    this.sample = '';
    this.output = '';
    this.statuses = [];
    this.runSteps = [];
    this.phase = 'idle';
  }

  /** Closing the drawer: whatever still runs stops changing anything. */
  close(): void {
    this.runCounter += 1;
    this.abandonPrompt();
  }

  setKind(kind: EditorKind): void {
    if (kind === this.form.kind) return;
    if (kind === 'pipeline' && this.form.steps.length === 0) this.form.steps = [stepFromSimpleForm(this.form)];
    this.form.kind = kind;
    this.reset();
  }

  addStep(type: StepType): void {
    this.form.steps.push(newStep(type));
    this.reset();
  }

  removeStep(index: number): void {
    this.form.steps.splice(index, 1);
    this.reset();
  }

  moveStep(index: number, by: -1 | 1): void {
    const other = index + by;
    const steps = this.form.steps;
    if (other < 0 || other >= steps.length) return;
    [steps[index], steps[other]] = [steps[other] as Step, steps[index] as Step];
    this.reset();
  }

  /** Stores the validated record; false when the form is not valid. */
  async save(): Promise<boolean> {
    const result = this.validation;
    if (!result.ok) return false;
    const list = savedList(this.host.config().customTemplates, result.template, this.editing?.id ?? null);
    await this.host.commitNow({ customTemplates: list });
    return true;
  }

  run(): void {
    if (!this.canRun || !this.validation.ok) return;
    const template = this.validation.template;
    if (template.kind === 'pipeline') void this.runPipelineTest(template);
    else void this.runSimpleTest(template);
  }

  private stale(run: number): boolean {
    return run !== this.runCounter;
  }

  private begin(): void {
    this.phase = 'running';
    this.output = '';
  }

  private fail(message: string, fallback: string): void {
    this.phase = 'error';
    this.output = cleanErrorDetail(message) ?? fallback;
  }

  private async runSimpleTest(template: CustomTemplate): Promise<void> {
    const run = ++this.runCounter;
    const sample = this.sample;
    this.runSteps = [];
    this.statuses = [];
    this.begin();
    try {
      for await (const event of this.platform.runTransform(template, sample, this.host.config())) {
        if (this.stale(run)) return;
        if (event.type === 'delta') this.output += event.text;
        else if (event.type === 'done') {
          this.phase = 'done';
          this.output = event.text;
        } else this.fail(event.message, EDITOR_TEXTS.failed);
      }
    } catch (error) {
      if (!this.stale(run)) this.fail(failureText(error), EDITOR_TEXTS.failed);
    }
  }

  private async runPipelineTest(template: PipelineTemplate): Promise<void> {
    const run = ++this.runCounter;
    const config = this.host.config();
    const sample = this.sample;
    if (needsApproval(template, config.approvedPipelines)) {
      const answer = await this.ask<ConsentAnswer>((resolve) => ({ kind: 'consent', template, answer: resolve }));
      if (this.stale(run) || answer === 'cancel') return;
      if (answer === 'always') {
        await this.host.commitNow({ approvedPipelines: addApproval(this.host.config().approvedPipelines, template) as string[] });
      }
    }
    if (this.stale(run)) return;
    this.begin();
    this.runSteps = template.steps;
    this.statuses = template.steps.map(() => 'pending');
    try {
      for await (const event of this.platform.runPipeline(template, sample, config, this.pipelineContext(run, config))) {
        if (this.stale(run)) return;
        this.onPipelineEvent(event);
      }
    } catch (error) {
      if (!this.stale(run)) this.fail(failureText(error), EDITOR_TEXTS.failed);
    }
  }

  private onPipelineEvent(event: PipelineEvent): void {
    switch (event.type) {
      case 'step-start':
        this.setStatus(event.index, 'running');
        break;
      case 'step-done':
        this.setStatus(event.index, event.skipped ? 'skipped' : 'done');
        break;
      case 'error':
        this.setStatus(event.index, 'error');
        this.fail(event.message, event.message);
        break;
      case 'done':
        this.phase = 'done';
        this.output = event.output;
        break;
      case 'llm-delta':
      case 'assist-proposal':
        break;
    }
  }

  private pipelineContext(run: number, config: QuilletConfig): PipelineContext {
    let goal = '';
    return {
      getSecret: (providerId) => this.platform.getSecret(providerId),
      runCommand: (command, stdin) => this.platform.runCommand(command, stdin),
      confirmDanger: (command: string, finding: DangerFinding) =>
        this.ask<boolean>((resolve) => ({ kind: 'danger', command, reason: finding.reason, answer: resolve })),
      proposeCommand: (stepGoal, runningText) => {
        goal = stepGoal;
        return this.platform.proposeCommand(stepGoal, runningText, config);
      },
      approveAssist: (proposal) =>
        this.ask<AssistAnswer>((resolve) => ({
          kind: 'assist',
          goal,
          command: proposal.command,
          rationale: proposal.rationale,
          answer: resolve,
        })),
      isCancelled: () => this.stale(run),
      globalPrompt: config.globalPrompt,
    };
  }

  private setStatus(index: number, status: StepStatus): void {
    if (index >= 0 && index < this.statuses.length) this.statuses[index] = status;
  }

  /** Shows a prompt in the result area and waits for its answer. */
  private ask<T>(make: (resolve: (answer: T) => void) => EditorPrompt): Promise<T> {
    return new Promise<T>((resolve) => {
      const prompt = make((answer) => {
        if (this.prompt === prompt) this.prompt = null;
        resolve(answer);
      });
      this.prompt = prompt;
    });
  }

  /** A prompt left open by a reset is answered in the negative, so its run can end. */
  private abandonPrompt(): void {
    const prompt = this.prompt;
    this.prompt = null;
    if (prompt?.kind === 'consent') prompt.answer('cancel');
    else if (prompt?.kind === 'danger') prompt.answer(false);
    else if (prompt?.kind === 'assist') prompt.answer({ action: 'skip' });
  }
}
