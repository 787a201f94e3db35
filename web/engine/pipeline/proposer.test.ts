// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import { NO_USABLE_COMMAND, parseProposal, proposeCommand } from './proposer';
import { httpFailure, openaiStream, scriptedTransport } from '../../tests/support/scripted';

describe('parseProposal', () => {
  it.each([
    ['{"command":"wc -w","rationale":"Counts words."}', { command: 'wc -w', rationale: 'Counts words.' }],
    ['```json\n{"command": "sort -u", "rationale": "Sorts."}\n```', { command: 'sort -u', rationale: 'Sorts.' }],
    ['```JSON {"command":"sort"}```', { command: 'sort', rationale: 'No rationale given.' }],
    ['Sure! Here it is:\n```\n{"command":"tr a b"}\n```\nEnjoy.', { command: 'tr a b', rationale: 'No rationale given.' }],
    ['Here you go: {"command": "  uniq -c  ", "rationale": "  "} hope it helps', { command: 'uniq -c', rationale: 'No rationale given.' }],
    ['{"command":"sed \'s/{x}/y/\'","rationale":"Replaces {x}."}', { command: "sed 's/{x}/y/'", rationale: 'Replaces {x}.' }],
    ['{"command":"rev","rationale":42}', { command: 'rev', rationale: 'No rationale given.' }],
  ])('reads %j', (reply, proposal) => {
    expect(parseProposal(reply)).toEqual(proposal);
  });

  it.each([
    ['', 'empty'],
    ['   \n ', 'blank'],
    ['I cannot help with that.', 'no braces'],
    ['} backwards {', 'braces reversed'],
    ['["ls", "-la"]', 'a JSON list'],
    ['{"command": "   ", "rationale": "nothing"}', 'a blank command'],
    ['{"command": ["ls"]}', 'a command that is not a string'],
    ['{"command": "ls",}', 'invalid JSON'],
    ['```json\n[1,2]\n```\n{"command":"ls"}', 'a fenced list, though an object follows the fence'],
  ])('gives none for %j (%s)', (reply) => {
    expect(parseProposal(reply)).toBeNull();
  });
});

describe('proposeCommand', () => {
  const config = {
    primary: { provider: 'openai', model: 'gpt' },
    fallback: null,
    providerConfigs: {},
    globalPrompt: '  Prefer coreutils.  ',
  };

  it('asks the model at temperature 0.2 with the proposer prompts and no output instruction', async () => {
    const { transport, calls } = scriptedTransport({ chunks: [openaiStream(['{"command":"wc -l",', '"rationale":"Counts lines."}'])] });
    const proposal = await proposeCommand('count lines', 'a\nb\n', config, () => 'k', transport);
    expect(proposal).toEqual({ command: 'wc -l', rationale: 'Counts lines.' });
    const body = JSON.parse(calls[0]?.body ?? '');
    expect(body.temperature).toBe(0.2);
    const [system, user] = body.messages.map((m: { content: string }) => m.content);
    expect(system.split('\n\n')).toEqual([
      'You are a careful Linux shell-command assistant embedded in a text-transformation pipeline.',
      'Given a goal and the current running text, propose exactly ONE shell command that accomplishes the goal.',
      "The command runs in the user's own login shell on their own computer. The running text is piped to the command's stdin, and its stdout becomes the new running text — the command does not need to read or write any files unless the goal specifically calls for it.",
      'Respond with ONLY a single JSON object — no markdown fences, no commentary before or after: {"command": "<the shell command>", "rationale": "<one short sentence explaining what it does>"}.',
      'The command must be a single line runnable in a POSIX shell, must not itself prompt for input, and should be the simplest command that accomplishes the goal.',
      'Prefer coreutils.',
    ]);
    expect(user).toBe('Goal: count lines\n\nCurrent running text (may be empty):\na\nb\n');
  });

  it('answers the model failure, a missing model and an unusable reply as errors', async () => {
    const failing = scriptedTransport({ chunks: [], fail: httpFailure(401, 'bad key') });
    expect(await proposeCommand('g', '', config, () => null, failing.transport)).toEqual({ error: 'bad key' });
    const unused = scriptedTransport({ chunks: [] });
    expect(await proposeCommand('g', '', { ...config, primary: null }, () => null, unused.transport)).toEqual({
      error: 'No model configured — open Settings → Model.',
    });
    expect(unused.calls).toHaveLength(0);
    const chatty = scriptedTransport({ chunks: [openaiStream(['I would rather not.'])] });
    expect(await proposeCommand('g', '', config, () => null, chatty.transport)).toEqual({ error: NO_USABLE_COMMAND });
  });

  it('reads a reply that arrives one character per event', async () => {
    const pieces = '{"command":"cat","rationale":"Passes text on."}'.split('');
    const { transport } = scriptedTransport({ chunks: [openaiStream(pieces)] });
    expect(await proposeCommand('g', 'x', config, () => null, transport)).toEqual({ command: 'cat', rationale: 'Passes text on.' });
  });
});
