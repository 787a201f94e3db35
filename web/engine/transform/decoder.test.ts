// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import { EventDecoder, extractText } from './decoder';

function decodeAll(chunks: readonly string[]): string[] {
  const decoder = new EventDecoder();
  return chunks.flatMap((chunk) => decoder.push(chunk));
}

const payload = '{"choices":[{"delta":{"content":"Hi"}}]}';

describe('EventDecoder', () => {
  it.each([
    ['line feeds', `data: ${payload}\n\ndata: [DONE]\n\n`],
    ['carriage-return line feeds', `data: ${payload}\r\n\r\ndata: [DONE]\r\n\r\n`],
  ])('yields one payload from a stream framed with %s', (_framing, stream) => {
    expect(decodeAll([stream])).toEqual([payload]);
  });

  it('decodes a payload split across chunks only when its separator arrives', () => {
    const decoder = new EventDecoder();
    expect(decoder.push('data: {"a"')).toEqual([]);
    expect(decoder.push(':1}\n')).toEqual([]);
    expect(decoder.push('\ndata: {"b":2}\n\n')).toEqual(['{"a":1}', '{"b":2}']);
  });

  it('finds a carriage-return separator that straddles chunks', () => {
    expect(decodeAll(['data: x\r\n', '\r', '\ndata: y\r\n\r\n'])).toEqual(['x', 'y']);
    expect(decodeAll(['data: x\r', '\n\r\n'])).toEqual(['x']);
  });

  it('gives two events of one chunk in order, one payload per data line', () => {
    expect(decodeAll(['data: 1\n\ndata: 2\ndata: 3\n\n'])).toEqual(['1', '2', '3']);
  });

  it('ignores event, id and comment lines, blank data and [DONE]', () => {
    const stream = ': keep-alive\n\nevent: ping\nid: 7\ndata:\n\ndata:    \n\ndata:[DONE]\n\nretry: 10\ndata:{"k":1}\n\n';
    expect(decodeAll([stream])).toEqual(['{"k":1}']);
  });

  it('cuts at whichever separator comes first in mixed framing', () => {
    expect(decodeAll(['data: a\r\n\r\ndata: b\n\ndata: c\r\n\r\n'])).toEqual(['a', 'b', 'c']);
  });

  it('drops a last block that never got its separator', () => {
    expect(decodeAll(['data: complete\n\n', 'data: unfinished'])).toEqual(['complete']);
  });

  it('decodes the same payloads whatever the chunk boundaries', () => {
    const stream = Array.from({ length: 50 }, (_, i) => `data: {"n":${i}}\r\n\r\n`).join('');
    const whole = decodeAll([stream]);
    for (const size of [1, 2, 3, 7, 64]) {
      const chunks = Array.from({ length: Math.ceil(stream.length / size) }, (_, i) => stream.slice(i * size, (i + 1) * size));
      expect(decodeAll(chunks)).toEqual(whole);
    }
    expect(whole).toHaveLength(50);
  });
});

describe('extractText', () => {
  it.each([
    ['openai', '{"choices":[{"delta":{"content":"Hi"}}]}', 'Hi'],
    ['openai', '{"choices":[{"delta":{"content":null}}]}', ''],
    ['openai', '{"choices":[{"delta":{"role":"assistant"}}]}', ''],
    ['openai', '{"choices":[]}', ''],
    ['openai', '{"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]}', 'a'],
    ['openai', '{"error":{"message":"overloaded"}}', ''],
    ['openai', 'not json', ''],
    ['openai', '[1,2]', ''],
    ['anthropic', '{"type":"content_block_delta","delta":{"type":"text_delta","text":"Yo"}}', 'Yo'],
    ['anthropic', '{"type":"content_block_delta","delta":{"type":"input_json_delta"}}', ''],
    ['anthropic', '{"type":"message_start","message":{"content":[{"text":"no"}]}}', ''],
    ['anthropic', '{"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}', ''],
    ['anthropic', '{"type":"content_block_delta","delta":{"text":42}}', ''],
    ['anthropic', '{"choices":[{"delta":{"content":"wrong protocol"}}]}', ''],
  ] as const)('%s %s gives %j', (protocol, data, text) => {
    expect(extractText(protocol, data)).toBe(text);
  });
});
