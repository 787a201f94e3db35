// SPDX-License-Identifier: GPL-3.0-or-later
// Pipelines end to end: command steps through the real core (quillet-ipc), with its
// single-use approvals and the user's shell, and assist proposals from a fake provider.

import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createCommandRunner } from '../engine/pipeline/commands';
import { proposeCommand } from '../engine/pipeline/proposer';
import { runPipeline, type AssistAnswer, type PipelineContext } from '../engine/pipeline/run-pipeline';
import type { DangerFinding } from '../engine/pipeline/danger';
import { createStreamingReader } from '../engine/net/stream';
import { BUILTIN_TEMPLATES, type PipelineTemplate, type Step, type Template } from '../engine/templates';
import { collect } from './support/scripted';
import { IpcCore } from './support/ipcCore';
import { FakeProvider } from './support/fakeProvider';

let core: IpcCore;
let provider: FakeProvider;

beforeAll(async () => {
  core = IpcCore.start();
  provider = await FakeProvider.start();
});

afterAll(async () => {
  await provider?.close();
  await core?.close();
});

function pipeline(...steps: Step[]): PipelineTemplate {
  return { id: 'test-pipe', version: 1, name: 'Test', icon: '✨', category: 'custom', kind: 'pipeline', steps, author: 'you' };
}

function context(answers: { confirm?: boolean; assist?: (command: string) => AssistAnswer } = {}) {
  const asked: string[] = [];
  const transport = createStreamingReader(core);
  const config = {
    primary: { provider: 'openai-compat', model: 'propose' },
    fallback: null,
    providerConfigs: { 'openai-compat': { baseUrl: provider.base } },
    globalPrompt: '',
  };
  const ctx: PipelineContext = {
    getSecret: () => null,
    runCommand: createCommandRunner(core),
    confirmDanger(command: string, finding: DangerFinding) {
      asked.push(`${command} — ${finding.reason}`);
      return answers.confirm ?? false;
    },
    proposeCommand: (goal, runningText) => proposeCommand(goal, runningText, config, () => null, transport),
    async approveAssist({ command }) {
      asked.push(`assist ${command}`);
      return answers.assist?.(command) ?? { action: 'skip' };
    },
    globalPrompt: '',
    transport,
  };
  return { ctx, config, asked };
}

describe('pipelines through the core', () => {
  it('runs the built-in SHOUT on hello', async () => {
    const shout = BUILTIN_TEMPLATES.find((t) => t.id === 'shout') as Template;
    const { ctx, config } = context();
    expect((await collect(runPipeline(shout, 'hello', config, ctx))).at(-1)).toEqual({ type: 'done', output: 'HELLO' });
  });

  it('keeps the exact output of a command, trailing line break included, between steps', async () => {
    const { ctx, config } = context();
    const template = pipeline({ type: 'command', command: 'sed s/o/0/g' }, { type: 'command', command: 'cat; echo' });
    expect((await collect(runPipeline(template, 'foo\nboo', config, ctx))).at(-1)).toEqual({ type: 'done', output: 'f00\nb00\n' });
  });

  it.each([
    ['echo "grep: bad pattern" >&2; exit 1', 'grep: bad pattern'],
    ['exit 2', 'command exited with code 2'],
  ])('fails on `%s`', async (command, message) => {
    const { ctx, config } = context();
    const events = await collect(runPipeline(pipeline({ type: 'command', command }, { type: 'command', command: 'cat' }), 'x', config, ctx));
    expect(events.at(-1)).toEqual({ type: 'error', index: 0, message });
  });

  it('runs a flagged command only when the user confirms it', async () => {
    const command = 'touch flagged-ran && rm -rf ./no-such-folder';
    const refused = context({ confirm: false });
    const events = await collect(runPipeline(pipeline({ type: 'command', command }), 'x', refused.config, refused.ctx));
    expect(events.at(-1)).toEqual({ type: 'error', index: 0, message: 'Cancelled — this command was flagged as dangerous.' });
    expect(refused.asked).toEqual([`${command} — Recursive or forced file deletion`]);
    expect(existsSync(join(core.home, 'flagged-ran'))).toBe(false);
    const confirmed = context({ confirm: true });
    expect((await collect(runPipeline(pipeline({ type: 'command', command }), 'x', confirmed.config, confirmed.ctx))).at(-1)).toEqual({ type: 'done', output: '' });
    expect(existsSync(join(core.home, 'flagged-ran'))).toBe(true);
  });

  it('runs an approved assist proposal', async () => {
    const { ctx, config, asked } = context({ assist: (command) => ({ action: 'run', command }) });
    const events = await collect(runPipeline(pipeline({ type: 'assist', goal: 'shout it' }), 'quiet words', config, ctx));
    expect(events).toContainEqual({ type: 'assist-proposal', index: 0, command: 'tr a-z A-Z', rationale: 'Upper-cases the text.', danger: null });
    expect(events.at(-1)).toEqual({ type: 'done', output: 'QUIET WORDS' });
    expect(asked).toEqual(['assist tr a-z A-Z']);
    const proposalRequest = JSON.parse(provider.requests.at(-1)?.body ?? '{}');
    expect(proposalRequest.temperature).toBe(0.2);
    expect(proposalRequest.messages[1].content).toBe('Goal: shout it\n\nCurrent running text (may be empty):\nquiet words');
  });

  it('leaves the text unchanged when an assist proposal is skipped', async () => {
    const { ctx, config } = context({ assist: () => ({ action: 'skip' }) });
    const events = await collect(runPipeline(pipeline({ type: 'assist', goal: 'shout it' }, { type: 'command', command: 'cat' }), 'quiet', config, ctx));
    expect(events).toContainEqual({ type: 'step-done', index: 0, output: 'quiet', skipped: true });
    expect(events.at(-1)).toEqual({ type: 'done', output: 'quiet' });
  });
});
