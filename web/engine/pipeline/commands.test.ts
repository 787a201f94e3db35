// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import type { CoreLink } from '../net/core-link';
import { COMMANDS_NEED_APP, createCommandRunner, runCommandStep } from './commands';

function fakeCore(answers: Record<string, unknown>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const link: CoreLink = {
    connected: () => true,
    channel: () => ({ arg: null, close() {} }),
    async invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (answer instanceof Error) throw answer.message;
      return answer as T;
    },
  };
  return { link, calls };
}

describe('command runner', () => {
  it('asks for a token for the exact text, then runs that text with it', async () => {
    const { link, calls } = fakeCore({ approve_command: 'a'.repeat(64), run_command_step: { stdout: 'HI', stderr: '', code: 0 } });
    expect(await createCommandRunner(link)(' tr a-z A-Z', 'hi')).toEqual({ code: 0, stdout: 'HI', stderr: '' });
    expect(calls).toEqual([
      { cmd: 'approve_command', args: { command: ' tr a-z A-Z' } },
      { cmd: 'run_command_step', args: { command: ' tr a-z A-Z', stdin: 'hi', token: 'a'.repeat(64) } },
    ]);
  });

  it('rejects with the core message, and on an answer that is not command output', async () => {
    const refused = fakeCore({ approve_command: 't', run_command_step: new Error('command timed out after 15s') });
    await expect(createCommandRunner(refused.link)('sleep 60', '')).rejects.toBe('command timed out after 15s');
    const odd = fakeCore({ approve_command: 't', run_command_step: { stdout: 1 } });
    await expect(createCommandRunner(odd.link)('true', '')).rejects.toThrow('The core answered a command step');
  });

  it('needs the desktop app', async () => {
    await expect(runCommandStep('true', '')).rejects.toThrow(COMMANDS_NEED_APP);
  });
});
