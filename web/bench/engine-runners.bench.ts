// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding and extracting a 1 MiB event stream handed over in 1 KiB chunks.
// Each task processes exactly one MiB, so its ops/s reads as MiB/s.
// Run: cd web && npx vitest bench --run --dir bench

import { bench, describe } from 'vitest';
import { EventDecoder, extractText } from '../engine/transform/decoder';
import { runTransform } from '../engine/transform/run-transform';
import type { Protocol } from '../engine/providers/catalogue';
import type { Transport } from '../engine/net/stream';
import { BUILTIN_TEMPLATES, type Template } from '../engine/templates';

const MIB = 1024 * 1024;
const CHUNK = 1024;

function event(protocol: Protocol, text: string): string {
  return protocol === 'anthropic'
    ? `event: content_block_delta\r\ndata: ${JSON.stringify({ type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text } })}\r\n\r\n`
    : `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: text } }] })}\n\n`;
}

/** Exactly one MiB of ASCII events (the last one cut short), in 1 KiB chunks. */
function chunkedStream(protocol: Protocol): string[] {
  let stream = '';
  for (let i = 0; stream.length < MIB; i += 1) stream += event(protocol, `word${i} and some more text, `);
  stream = stream.slice(0, MIB);
  const chunks: string[] = [];
  for (let at = 0; at < stream.length; at += CHUNK) chunks.push(stream.slice(at, at + CHUNK));
  return chunks;
}

function decodeAndExtract(protocol: Protocol, chunks: readonly string[]): number {
  const decoder = new EventDecoder();
  let length = 0;
  for (const chunk of chunks) {
    for (const payload of decoder.push(chunk)) length += extractText(protocol, payload).length;
  }
  return length;
}

const openaiChunks = chunkedStream('openai');
const anthropicChunks = chunkedStream('anthropic');
const fix = BUILTIN_TEMPLATES.find((t) => t.id === 'fix') as Template;
const inMemory: Transport = async function* () {
  yield* openaiChunks;
};

describe('1 MiB event stream in 1 KiB chunks (ops/s = MiB/s)', () => {
  bench('decode + extract, OpenAI framing', () => {
    decodeAndExtract('openai', openaiChunks);
  });

  bench('decode + extract, Anthropic framing', () => {
    decodeAndExtract('anthropic', anthropicChunks);
  });

  bench('runTransform over an in-memory transport', async () => {
    const events = runTransform({
      template: fix,
      input: 'x',
      config: { primary: { provider: 'openai', model: 'm' }, fallback: null, providerConfigs: {}, globalPrompt: '' },
      getSecret: () => null,
      transport: inMemory,
    });
    for await (const _event of events) {
      // drain
    }
  });
});
