// SPDX-License-Identifier: GPL-3.0-or-later
// Scripted transports and event-stream builders for the engine's unit tests.

import type { Transport } from '../../engine/net/stream';

export interface RecordedCall {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: string | undefined;
  /** How many chunks the consumer took. */
  taken: number;
  /** The consumer stopped before the script ended. */
  stoppedEarly: boolean;
}

/** One response: chunks handed out in order, then the end of the body or `fail`. */
export interface Script {
  chunks: readonly string[];
  fail?: unknown;
}

/** A transport that answers call n with script n (the last script repeats) and records every call. */
export function scriptedTransport(...scripts: Script[]): { transport: Transport; calls: RecordedCall[] } {
  const calls: RecordedCall[] = [];
  const transport: Transport = (method, url, headers, body) => {
    const script = scripts[Math.min(calls.length, scripts.length - 1)] ?? { chunks: [] };
    const call: RecordedCall = { method, url, headers, body, taken: 0, stoppedEarly: false };
    calls.push(call);
    return (async function* () {
      let finished = false;
      try {
        for (const chunk of script.chunks) {
          call.taken += 1;
          yield chunk;
        }
        finished = true;
        if (script.fail !== undefined) throw script.fail;
      } finally {
        if (!finished) call.stoppedEarly = true;
      }
    })();
  };
  return { transport, calls };
}

/** An HTTP failure the way the streaming reader reports it. */
export function httpFailure(status: number, body: string): { message: string; status: number; body: string } {
  return { message: `HTTP ${status}`, status, body };
}

export function openaiEvent(content: string | null): string {
  return `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content } }] })}\n\n`;
}

export function anthropicEvent(text: string): string {
  return `event: content_block_delta\ndata: ${JSON.stringify({ type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text } })}\n\n`;
}

/** A complete OpenAI chat-completions stream of the given pieces. */
export function openaiStream(pieces: readonly string[]): string {
  return pieces.map((p) => openaiEvent(p)).join('') + 'data: [DONE]\n\n';
}

/** A complete Anthropic messages stream of the given pieces. */
export function anthropicStream(pieces: readonly string[]): string {
  const start = `event: message_start\ndata: ${JSON.stringify({ type: 'message_start', message: { id: 'msg_1', role: 'assistant' } })}\n\n`;
  const stop = `event: message_stop\ndata: ${JSON.stringify({ type: 'message_stop' })}\n\n`;
  return start + pieces.map(anthropicEvent).join('') + stop;
}

/** Reads a whole async sequence. */
export async function collect<T>(events: AsyncIterable<T>): Promise<T[]> {
  const out: T[] = [];
  for await (const event of events) out.push(event);
  return out;
}
