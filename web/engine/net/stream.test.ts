// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import type { CoreLink } from './core-link';
import { RELAY_ENDED_EARLY, RelayError, TRANSPORT_UNAVAILABLE, createStreamingReader, streamingReader, type StreamRequest } from './stream';

interface Invocation {
  cmd: string;
  args: Record<string, unknown>;
}

/**
 * A core that answers `stream_request` with scripted events, delivered one macrotask
 * apart like a real channel, then resolves (or rejects with `callFailure`).
 */
function scriptedCore(events: readonly unknown[], callFailure?: string) {
  const invocations: Invocation[] = [];
  const link: CoreLink = {
    connected: () => true,
    channel(onMessage) {
      return { arg: { deliver: onMessage }, close() {} };
    },
    async invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
      invocations.push({ cmd, args });
      if (cmd !== 'stream_request') return null as T;
      const channel = args.onEvent as { deliver: (m: unknown) => void };
      for (const event of events) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        channel.deliver(event);
      }
      if (callFailure !== undefined) throw callFailure;
      return null as T;
    },
  };
  return { link, invocations };
}

async function read(link: CoreLink, method = 'POST', body?: string) {
  const chunks: string[] = [];
  let failure: unknown;
  try {
    for await (const chunk of createStreamingReader(link)(method, 'https://x.test/v1', { A: 'b' }, body)) chunks.push(chunk);
  } catch (error) {
    failure = error;
  }
  return { chunks, failure };
}

describe('streaming reader', () => {
  it('fails at once in preview mode', async () => {
    const iterator = streamingReader('GET', 'https://x.test', {})[Symbol.asyncIterator]();
    const failure = await iterator.next().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(RelayError);
    expect(failure).toMatchObject({ message: TRANSPORT_UNAVAILABLE, status: 0, body: TRANSPORT_UNAVAILABLE });
  });

  it('sends the request with a fresh id, hands chunks on and always cancels by that id', async () => {
    const { link, invocations } = scriptedCore([
      { type: 'status', code: 200 },
      { type: 'chunk', data: 'one' },
      { type: 'chunk', data: 'two' },
      { type: 'done' },
    ]);
    const { chunks, failure } = await read(link, 'POST', '{}');
    expect(failure).toBeUndefined();
    expect(chunks).toEqual(['one', 'two']);
    const req = invocations[0]?.args.req as StreamRequest;
    expect(req).toEqual({ id: req.id, url: 'https://x.test/v1', method: 'POST', headers: { A: 'b' }, body: '{}' });
    expect(req.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(invocations.map((i) => i.cmd)).toEqual(['stream_request', 'cancel_request']);
    expect(invocations[1]?.args).toEqual({ id: req.id });
  });

  it('sends no body key for a GET without a body, and gives each request its own id', async () => {
    const { link, invocations } = scriptedCore([{ type: 'status', code: 200 }, { type: 'done' }]);
    await read(link, 'GET');
    await read(link, 'GET');
    const [first, second] = invocations.filter((i) => i.cmd === 'stream_request').map((i) => i.args.req as StreamRequest);
    expect(first && 'body' in first).toBe(false);
    expect(first?.id).not.toBe(second?.id);
  });

  it('keeps the body of an error status from the consumer and fails with it', async () => {
    const { link } = scriptedCore([
      { type: 'status', code: 401 },
      { type: 'chunk', data: '{"error":' },
      { type: 'chunk', data: '"bad key"}' },
      { type: 'done' },
    ]);
    const { chunks, failure } = await read(link);
    expect(chunks).toEqual([]);
    expect(failure).toMatchObject({ message: 'HTTP 401', status: 401, body: '{"error":"bad key"}' });
  });

  it('fails with status 0 on a relay error after the chunks so far', async () => {
    const { link } = scriptedCore([{ type: 'status', code: 200 }, { type: 'chunk', data: 'partial' }, { type: 'error', message: 'Timeout was reached' }]);
    const { chunks, failure } = await read(link);
    expect(chunks).toEqual(['partial']);
    expect(failure).toMatchObject({ message: 'Timeout was reached', status: 0, body: 'Timeout was reached' });
  });

  it('turns a failed stream_request call into a relay error', async () => {
    const { link, invocations } = scriptedCore([], 'invalid args: `req` is missing');
    const { failure } = await read(link);
    expect(failure).toMatchObject({ message: 'invalid args: `req` is missing', status: 0 });
    expect(invocations.at(-1)?.cmd).toBe('cancel_request');
  });

  it('does not wait forever when the relay returns without a final event', async () => {
    const { link } = scriptedCore([{ type: 'status', code: 200 }, { type: 'chunk', data: 'a' }]);
    const { chunks, failure } = await read(link);
    expect(chunks).toEqual(['a']);
    expect(failure).toMatchObject({ message: RELAY_ENDED_EARLY, status: 0 });
  });

  it('ends on an unknown event type like on done', async () => {
    const { link } = scriptedCore([{ type: 'status', code: 200 }, { type: 'chunk', data: 'a' }, { type: 'surprise' }, { type: 'chunk', data: 'late' }]);
    const { chunks, failure } = await read(link);
    expect(chunks).toEqual(['a']);
    expect(failure).toBeUndefined();
  });

  it('cancels the relay request as soon as the consumer stops', async () => {
    const { link, invocations } = scriptedCore([
      { type: 'status', code: 200 },
      { type: 'chunk', data: 'first' },
      { type: 'chunk', data: 'second' },
      { type: 'done' },
    ]);
    for await (const chunk of createStreamingReader(link)('POST', 'https://x.test', {}, '')) {
      expect(chunk).toBe('first');
      break;
    }
    const id = (invocations[0]?.args.req as StreamRequest).id;
    expect(invocations.filter((i) => i.cmd === 'cancel_request').map((i) => i.args)).toEqual([{ id }]);
  });
});
