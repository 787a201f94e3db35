// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import type { PipelineTemplate, Step, Template } from '../templates';
import { BUILTIN_TEMPLATES } from '../templates';
import type { CommandOutput } from './commands';
import type { DangerFinding } from './danger';
import type { ProposalResult } from './proposer';
import { runPipeline, type AssistAnswer, type PipelineContext } from './run-pipeline';
import { collect, httpFailure, openaiStream, scriptedTransport, type Script } from '../../tests/support/scripted';

function pipeline(...steps: Step[]): PipelineTemplate {
  return { id: 'pipe', version: 1, name: 'Pipe', icon: '✨', category: 'custom', kind: 'pipeline', steps, author: 'you' };
}

const config = { primary: { provider: 'openai', model: 'gpt' }, fallback: null, providerConfigs: {} };

/** A context whose commands run through a table and whose prompts answer as told; it records every question. */
function context(options: {
  commands?: Record<string, CommandOutput | Error>;
  confirm?: boolean;
  proposal?: ProposalResult;
  answer?: (proposal: { command: string }) => AssistAnswer;
  cancelled?: boolean;
  scripts?: Script[];
}) {
  const asked: string[] = [];
  const ran: { command: string; stdin: string }[] = [];
  const scripted = scriptedTransport(...(options.scripts ?? [{ chunks: [] }]));
  const ctx: PipelineContext = {
    getSecret: () => 'k',
    async runCommand(command, stdin) {
      ran.push({ command, stdin });
      const result = options.commands?.[command];
      if (result === undefined) throw new Error(`unexpected command ${command}`);
      if (result instanceof Error) throw result;
      return result;
    },
    confirmDanger(command: string, finding: DangerFinding) {
      asked.push(`confirm ${command}: ${finding.reason}`);
      return options.confirm ?? false;
    },
    async proposeCommand(goal, runningText) {
      asked.push(`propose ${goal} for ${JSON.stringify(runningText)}`);
      return options.proposal ?? { error: 'no proposal scripted' };
    },
    async approveAssist(proposal) {
      asked.push(`approve ${proposal.command}`);
      return options.answer?.(proposal) ?? { action: 'skip' };
    },
    isCancelled: () => options.cancelled ?? false,
    globalPrompt: '',
    transport: scripted.transport,
  };
  return { ctx, asked, ran, calls: scripted.calls };
}

const ok = (stdout: string): CommandOutput => ({ code: 0, stdout, stderr: '' });

describe('runPipeline', () => {
  it('pipes the running text through command steps, keeping output exactly', async () => {
    const { ctx, ran } = context({ commands: { 'tr a-z A-Z': ok('HELLO\n'), 'rev': ok('\nOLLEH') } });
    const template = pipeline({ type: 'command', command: 'tr a-z A-Z' }, { type: 'command', command: 'rev' });
    expect(await collect(runPipeline(template, 'hello', config, ctx))).toEqual([
      { type: 'step-start', index: 0, step: template.steps[0] },
      { type: 'step-done', index: 0, output: 'HELLO\n' },
      { type: 'step-start', index: 1, step: template.steps[1] },
      { type: 'step-done', index: 1, output: '\nOLLEH' },
      { type: 'done', output: '\nOLLEH' },
    ]);
    expect(ran).toEqual([{ command: 'tr a-z A-Z', stdin: 'hello' }, { command: 'rev', stdin: 'HELLO\n' }]);
  });

  it.each([
    [{ code: 1, stdout: '', stderr: 'grep: bad regex\n' }, 'grep: bad regex'],
    [{ code: 2, stdout: 'partial', stderr: '  \n' }, 'command exited with code 2'],
    [{ code: -1, stdout: '', stderr: '' }, 'command exited with code -1'],
    [new Error('command timed out after 15s'), 'command timed out after 15s'],
  ])('fails the step on %o', async (result, message) => {
    const { ctx } = context({ commands: { cmd: result, after: ok('never') } });
    const events = await collect(runPipeline(pipeline({ type: 'command', command: 'cmd' }, { type: 'command', command: 'after' }), 'x', config, ctx));
    expect(events.at(-1)).toEqual({ type: 'error', index: 0, message });
    expect(events.some((e) => e.type === 'step-start' && e.index === 1)).toBe(false);
  });

  it('asks before a flagged command and stops when refused', async () => {
    const refused = context({ commands: { 'rm -rf ~/x': ok('') }, confirm: false });
    const events = await collect(runPipeline(pipeline({ type: 'command', command: 'rm -rf ~/x' }), 'x', config, refused.ctx));
    expect(events.at(-1)).toEqual({ type: 'error', index: 0, message: 'Cancelled — this command was flagged as dangerous.' });
    expect(refused.asked).toEqual(['confirm rm -rf ~/x: Recursive or forced file deletion']);
    expect(refused.ran).toEqual([]);
    const allowed = context({ commands: { 'rm -rf ~/x': ok('gone') }, confirm: true });
    expect((await collect(runPipeline(pipeline({ type: 'command', command: 'rm -rf ~/x' }), 'x', config, allowed.ctx))).at(-1)).toEqual({ type: 'done', output: 'gone' });
  });

  it('starts no command once the caller has given up', async () => {
    const { ctx, ran } = context({ commands: { ls: ok('a') }, cancelled: true });
    expect((await collect(runPipeline(pipeline({ type: 'command', command: 'ls' }), '', config, ctx))).at(-1)).toEqual({ type: 'error', index: 0, message: 'Cancelled' });
    expect(ran).toEqual([]);
  });

  it('runs an llm step through the model, passing deltas and the done text on', async () => {
    const { ctx, calls, ran } = context({ commands: { cat: ok('cat saw it') }, scripts: [{ chunks: [openaiStream(['Bon', 'jour'])] }] });
    const template = pipeline({ type: 'llm', system: 'Translate.', user: 'FR: {{input}}', params: { temperature: 0.8 } }, { type: 'command', command: 'cat' });
    const events = await collect(runPipeline(template, 'hello', config, { ...ctx, globalPrompt: 'Be terse.' }));
    expect(events.filter((e) => e.type === 'llm-delta')).toEqual([
      { type: 'llm-delta', index: 0, text: 'Bon' },
      { type: 'llm-delta', index: 0, text: 'jour' },
    ]);
    expect(events).toContainEqual({ type: 'step-done', index: 0, output: 'Bonjour' });
    expect(ran).toEqual([{ command: 'cat', stdin: 'Bonjour' }]);
    const body = JSON.parse(calls[0]?.body ?? '');
    expect(body.temperature).toBe(0.8);
    expect(body.messages[0].content).toMatch(/^Translate\.\n\nBe terse\.\n\nOutput only the transformed text/);
    expect(body.messages[1].content).toBe('FR: hello');
  });

  it('passes empty llm output on and reports the model detail, or a provider body\'s message, on failure', async () => {
    const empty = context({ commands: { cat: ok('') }, scripts: [{ chunks: ['data: [DONE]\n\n'] }] });
    const emptyEvents = await collect(runPipeline(pipeline({ type: 'llm', system: 'S', user: '{{input}}' }, { type: 'command', command: 'cat' }), 'x', config, empty.ctx));
    expect(empty.ran).toEqual([{ command: 'cat', stdin: '' }]);
    expect(emptyEvents.at(-1)).toEqual({ type: 'done', output: '' });
    const failing = context({ scripts: [{ chunks: [], fail: httpFailure(401, 'invalid x-api-key') }] });
    expect((await collect(runPipeline(pipeline({ type: 'llm', system: 'S', user: '{{input}}' }), 'x', config, failing.ctx))).at(-1)).toEqual({
      type: 'error', index: 0, message: 'invalid x-api-key',
    });
    const jsonBody = context({ scripts: [{ chunks: [], fail: httpFailure(404, '{"error":{"message":"model gpt-9 not found"}}') }] });
    expect((await collect(runPipeline(pipeline({ type: 'llm', system: 'S', user: '{{input}}' }), 'x', config, jsonBody.ctx))).at(-1)).toEqual({
      type: 'error', index: 0, message: 'model gpt-9 not found',
    });
    const unconfigured = context({});
    const noModel = { ...config, primary: null };
    expect((await collect(runPipeline(pipeline({ type: 'llm', system: 'S', user: '{{input}}' }), 'x', noModel, unconfigured.ctx))).at(-1)).toEqual({
      type: 'error', index: 0, message: 'No model configured — open Settings → Model.',
    });
  });

  it('runs an approved assist proposal, as edited by the user, without asking about danger again', async () => {
    const { ctx, asked, ran } = context({
      commands: { 'rm -rf ./cache && echo ok': ok('ok\n') },
      proposal: { command: 'rm -rf ./cache', rationale: 'Clears the cache.' },
      answer: (p) => ({ action: 'run', command: `${p.command} && echo ok` }),
    });
    const events = await collect(runPipeline(pipeline({ type: 'assist', goal: 'clear cache' }), 'in', config, ctx));
    expect(events).toContainEqual({
      type: 'assist-proposal', index: 0, command: 'rm -rf ./cache', rationale: 'Clears the cache.', danger: { reason: 'Recursive or forced file deletion' },
    });
    expect(events.at(-1)).toEqual({ type: 'done', output: 'ok\n' });
    expect(asked).toEqual(['propose clear cache for "in"', 'approve rm -rf ./cache']);
    expect(ran).toEqual([{ command: 'rm -rf ./cache && echo ok', stdin: 'in' }]);
  });

  it('skips an assist step, keeping the running text', async () => {
    const { ctx, ran } = context({ proposal: { command: 'wc -w', rationale: 'Counts.' }, answer: () => ({ action: 'skip' }) });
    const events = await collect(runPipeline(pipeline({ type: 'assist', goal: 'count' }), 'keep me', config, ctx));
    expect(events.slice(-2)).toEqual([
      { type: 'step-done', index: 0, output: 'keep me', skipped: true },
      { type: 'done', output: 'keep me' },
    ]);
    expect(ran).toEqual([]);
  });

  it('ends with the proposer error', async () => {
    const { ctx } = context({ proposal: { error: "The assistant didn't return a usable command — try rephrasing the goal." } });
    expect((await collect(runPipeline(pipeline({ type: 'assist', goal: 'x' }), '', config, ctx))).at(-1)).toEqual({
      type: 'error', index: 0, message: "The assistant didn't return a usable command — try rephrasing the goal.",
    });
  });

  it('still ends with one error when a prompt of the caller fails', async () => {
    const { ctx } = context({ proposal: { command: 'ls', rationale: 'Lists.' } });
    const broken = { ...ctx, approveAssist: () => Promise.reject(new Error('the panel went away')) };
    const events = await collect(runPipeline(pipeline({ type: 'assist', goal: 'x' }), '', config, broken));
    expect(events.at(-1)).toEqual({ type: 'error', index: 0, message: 'the panel went away' });
  });

  it.each([
    ['an llm template', BUILTIN_TEMPLATES[0] as Template],
    ['a pipeline without steps', pipeline()],
  ])('refuses %s', async (_name, template) => {
    const { ctx } = context({});
    expect(await collect(runPipeline(template, 'x', config, ctx))).toEqual([{ type: 'error', index: -1, message: 'not a pipeline template' }]);
  });
});
