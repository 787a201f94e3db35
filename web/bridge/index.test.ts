// SPDX-License-Identifier: GPL-3.0-or-later
// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

type Posted = { kind: string; name: string; args: Record<string, unknown> };

async function loadBridge(reply?: (posted: Posted) => unknown) {
  vi.resetModules();
  const target = window as unknown as { webkit?: unknown };
  if (reply) {
    target.webkit = {
      messageHandlers: {
        quillet: { postMessage: async (text: string) => reply(JSON.parse(text) as Posted) },
      },
    };
  } else {
    delete target.webkit;
  }
  return import('./index');
}

afterEach(() => {
  delete (window as unknown as { webkit?: unknown }).webkit;
});

describe('invoke', () => {
  it('sends the command and its arguments and resolves with the result', async () => {
    const posted: Posted[] = [];
    const bridge = await loadBridge((p) => {
      posted.push(p);
      return JSON.stringify({ ok: '{}' });
    });
    await expect(bridge.invoke('read_config')).resolves.toBe('{}');
    expect(posted).toEqual([{ kind: 'invoke', name: 'read_config', args: {} }]);
    expect(bridge.isPreview()).toBe(false);
  });

  it.each([
    ['an error reply', JSON.stringify({ err: 'invalid json: nope' }), 'invalid json: nope'],
    ['a reply that is not JSON', 'garbage', 'The core sent a reply that is not valid JSON.'],
    ['a reply that is not text', 42, 'The core sent a reply that is not text.'],
  ])('rejects with a message on %s', async (_case, raw, message) => {
    const bridge = await loadBridge(() => raw);
    await expect(bridge.invoke('write_config', { json: '' })).rejects.toBe(message);
  });

  it('fails at once in preview mode', async () => {
    const bridge = await loadBridge();
    expect(bridge.isPreview()).toBe(true);
    await expect(bridge.invoke('read_config')).rejects.toBe(bridge.PREVIEW_UNAVAILABLE);
  });
});

describe('channels', () => {
  it('serialise as a placeholder the core recognises', async () => {
    const posted: Posted[] = [];
    const bridge = await loadBridge((p) => {
      posted.push(p);
      return JSON.stringify({ ok: null });
    });
    const channel = new bridge.Channel(() => {});
    await bridge.invoke('stream_request', { req: {}, onEvent: channel });
    expect(posted[0]?.args['onEvent']).toEqual({ __quilletChannel: channel.id });
  });

  it('hand messages over in sequence order, each once, holding back early ones', async () => {
    const bridge = await loadBridge(() => JSON.stringify({ ok: null }));
    const seen: string[] = [];
    const channel = new bridge.Channel<string>((m) => seen.push(m));
    const send = (seq: number, message: string) =>
      bridge.deliver({ type: 'channel', channel: channel.id, seq, message });
    send(2, 'c');
    send(0, 'a');
    expect(seen).toEqual(['a']);
    send(1, 'b');
    send(1, 'b again');
    send(3, 'd');
    expect(seen).toEqual(['a', 'b', 'c', 'd']);
    channel.close();
    send(4, 'after close');
    expect(seen).toHaveLength(4);
  });
});

describe('events', () => {
  it('reach the listeners of their name until they unsubscribe', async () => {
    const bridge = await loadBridge(() => JSON.stringify({ ok: null }));
    const got: unknown[] = [];
    const stop = await bridge.listen('quillet://panel-open', (e) => got.push(e.payload));
    bridge.deliver({ type: 'event', name: 'quillet://panel-open', payload: { gen: 1 } });
    bridge.deliver({ type: 'event', name: 'quillet://selection-ready', payload: { gen: 1 } });
    stop();
    bridge.deliver({ type: 'event', name: 'quillet://panel-open', payload: { gen: 2 } });
    expect(got).toEqual([{ gen: 1 }]);
  });

  it('a throwing listener does not stop the others', async () => {
    const bridge = await loadBridge(() => JSON.stringify({ ok: null }));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const got: number[] = [];
    await bridge.listen('x', () => {
      throw new Error('boom');
    });
    await bridge.listen('x', () => got.push(1));
    bridge.deliver({ type: 'event', name: 'x', payload: null });
    expect(got).toEqual([1]);
    errors.mockRestore();
  });

  it('emit goes through the core, or stays in the page in preview mode', async () => {
    const posted: Posted[] = [];
    const live = await loadBridge((p) => {
      posted.push(p);
      return JSON.stringify({ ok: null });
    });
    await live.emit('quillet://transform-done', { templateId: 'fix' });
    expect(posted[0]).toEqual({
      kind: 'service',
      name: 'event.emit',
      args: { name: 'quillet://transform-done', payload: { templateId: 'fix' } },
    });

    const preview = await loadBridge();
    const got: unknown[] = [];
    await preview.listen('quillet://transform-done', (e) => got.push(e.payload));
    await preview.emit('quillet://transform-done', { templateId: 'fix' });
    expect(got).toEqual([{ templateId: 'fix' }]);
  });
});
