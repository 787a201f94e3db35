// SPDX-License-Identifier: GPL-3.0-or-later
// Command steps through the core: each run asks for a fresh single-use approval token
// for the exact command text, then runs it with that token.

import { bridgeLink, type CoreLink } from '../net/core-link';
import { isObject } from '../json';

export interface CommandOutput {
  code: number;
  stdout: string;
  stderr: string;
}

export type CommandRunner = (command: string, stdin: string) => Promise<CommandOutput>;

export const COMMANDS_NEED_APP = 'Running a command requires the desktop app.';
const UNEXPECTED_RESULT = 'The core answered a command step with something other than its output.';

function commandOutput(value: unknown): CommandOutput {
  if (isObject(value) && typeof value.code === 'number' && typeof value.stdout === 'string' && typeof value.stderr === 'string') {
    return { code: value.code, stdout: value.stdout, stderr: value.stderr };
  }
  throw new Error(UNEXPECTED_RESULT);
}

/** A command runner over the given link; rejects with the core's message. */
export function createCommandRunner(link: CoreLink): CommandRunner {
  return async (command, stdin) => {
    if (!link.connected()) throw new Error(COMMANDS_NEED_APP);
    const token = await link.invoke<unknown>('approve_command', { command });
    return commandOutput(await link.invoke<unknown>('run_command_step', { command, stdin, token }));
  };
}

/** The pages' command runner, through the window bridge. */
export const runCommandStep: CommandRunner = createCommandRunner(bridgeLink);
