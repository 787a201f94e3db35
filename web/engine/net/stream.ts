// SPDX-License-Identifier: GPL-3.0-or-later
// The streaming reader: every HTTP request of the pages goes through the core's relay
// (`stream_request`), and the response body comes back as text chunks on a channel.

import { bridgeLink, failureText, type CoreLink } from './core-link';

/** What the relay is asked to send. */
export interface StreamRequest {
  id: string;
  url: string;
  method: string;
  headers: Record<string, string>;
  body?: string | null;
}

/** One message of the relay on the request's channel. */
export type StreamEvent =
  | { type: 'status'; code: number }
  | { type: 'chunk'; data: string }
  | { type: 'done' }
  | { type: 'error'; message: string };

/** Runs one HTTP request and yields the response body as text chunks. */
export type Transport = (
  method: string,
  url: string,
  headers: Record<string, string>,
  body?: string,
) => AsyncIterable<string>;

/** A failed request: `status` is the HTTP status, or 0 when none applies. */
export class RelayError extends Error {
  readonly status: number;
  readonly body: string;

  constructor(message: string, status: number, body: string) {
    super(message);
    this.name = 'RelayError';
    this.status = status;
    this.body = body;
  }
}

export const TRANSPORT_UNAVAILABLE = 'transport unavailable outside the app';
export const RELAY_ENDED_EARLY = 'The request was cancelled before its response ended.';

// Marks the return of the `stream_request` call in the event queue.
const CALL_RETURNED = Symbol('call returned');

/** Events in arrival order; `next` waits while the queue is empty. */
class EventQueue {
  private readonly items: unknown[] = [];
  private waiting: ((item: unknown) => void) | null = null;

  push(item: unknown): void {
    const wake = this.waiting;
    if (wake) {
      this.waiting = null;
      wake(item);
    } else {
      this.items.push(item);
    }
  }

  next(): Promise<unknown> {
    if (this.items.length > 0) return Promise.resolve(this.items.shift());
    return new Promise((resolve) => {
      this.waiting = resolve;
    });
  }
}

function field(event: unknown, key: string): unknown {
  return typeof event === 'object' && event !== null ? (event as Record<string, unknown>)[key] : undefined;
}

/** A streaming reader over the given link to the core. */
export function createStreamingReader(link: CoreLink): Transport {
  return async function* read(method, url, headers, body) {
    if (!link.connected()) throw new RelayError(TRANSPORT_UNAVAILABLE, 0, TRANSPORT_UNAVAILABLE);
    const id = crypto.randomUUID();
    const queue = new EventQueue();
    const channel = link.channel((message) => queue.push(message));
    const req: StreamRequest = body === undefined ? { id, url, method, headers } : { id, url, method, headers, body };
    const call = link.invoke<unknown>('stream_request', { req, onEvent: channel.arg }).then(
      () => queue.push(CALL_RETURNED),
      (error: unknown) => queue.push({ type: 'error', message: failureText(error) }),
    );
    let status = 0;
    let errorBody = '';
    try {
      for (;;) {
        const event = await queue.next();
        // A relay that returns without a final event was cancelled under us; never wait forever.
        if (event === CALL_RETURNED) throw new RelayError(RELAY_ENDED_EARLY, 0, RELAY_ENDED_EARLY);
        const type = field(event, 'type');
        if (type === 'status') {
          const code = field(event, 'code');
          status = typeof code === 'number' ? code : 0;
        } else if (type === 'chunk') {
          const data = String(field(event, 'data') ?? '');
          if (status >= 400) errorBody += data;
          else yield data;
        } else if (type === 'error') {
          const message = String(field(event, 'message') ?? '');
          throw new RelayError(message, 0, message);
        } else {
          await call;
          if (status >= 400) throw new RelayError(`HTTP ${status}`, status, errorBody);
          return;
        }
      }
    } finally {
      channel.close();
      link.invoke('cancel_request', { id }).catch(() => {});
    }
  };
}

/** The pages' streaming reader, through the window bridge. */
export const streamingReader: Transport = createStreamingReader(bridgeLink);
