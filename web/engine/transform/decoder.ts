// SPDX-License-Identifier: GPL-3.0-or-later
// Server-sent events: cutting the body into event blocks and taking the text out of
// each data payload.

import type { Protocol } from '../providers/catalogue';
import { isObject } from '../json';

const LF_SEPARATOR = '\n\n';
const CRLF_SEPARATOR = '\r\n\r\n';

/** Collects chunks and hands out the data payloads of every completed event block. */
export class EventDecoder {
  private buffer = '';
  // Everything before this index is known to hold no separator.
  private scanned = 0;

  push(chunk: string): string[] {
    const buffer = this.buffer + chunk;
    const payloads: string[] = [];
    let start = 0;
    let lf = buffer.indexOf(LF_SEPARATOR, this.scanned);
    let crlf = buffer.indexOf(CRLF_SEPARATOR, this.scanned);
    while (lf !== -1 || crlf !== -1) {
      const crlfFirst = crlf !== -1 && (lf === -1 || crlf < lf);
      const at = crlfFirst ? crlf : lf;
      payloads.push(...dataPayloads(buffer.slice(start, at)));
      start = at + (crlfFirst ? CRLF_SEPARATOR.length : LF_SEPARATOR.length);
      if (lf !== -1 && lf < start) lf = buffer.indexOf(LF_SEPARATOR, start);
      if (crlf !== -1 && crlf < start) crlf = buffer.indexOf(CRLF_SEPARATOR, start);
    }
    this.buffer = buffer.slice(start);
    // A separator may straddle this chunk and the next: the last three characters are searched again.
    this.scanned = Math.max(0, this.buffer.length - (CRLF_SEPARATOR.length - 1));
    return payloads;
  }
}

function dataPayloads(block: string): string[] {
  const payloads: string[] = [];
  for (const line of block.split('\n')) {
    if (!line.startsWith('data:')) continue;
    const data = line.slice('data:'.length).trim();
    if (data !== '' && data !== '[DONE]') payloads.push(data);
  }
  return payloads;
}

function parse(payload: string): unknown {
  try {
    return JSON.parse(payload);
  } catch {
    return undefined;
  }
}

function stringOr(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The text piece of one payload under a protocol; empty when it carries none. */
export function extractText(protocol: Protocol, payload: string): string {
  const event = parse(payload);
  if (!isObject(event)) return '';
  if (protocol === 'anthropic') {
    return event.type === 'content_block_delta' && isObject(event.delta) ? stringOr(event.delta.text) : '';
  }
  const first: unknown = Array.isArray(event.choices) ? event.choices[0] : undefined;
  return isObject(first) && isObject(first.delta) ? stringOr(first.delta.content) : '';
}
