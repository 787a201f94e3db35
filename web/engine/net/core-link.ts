// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's way to the core: commands and channels. Pages use the window bridge;
// tests and tools can put any other carrier of the same commands behind this interface.

import { Channel, invoke, isPreview, type Json } from '../../bridge/index';

/** A channel argument for one command call; close it once its messages no longer matter. */
export interface CoreChannel {
  readonly arg: unknown;
  close(): void;
}

export interface CoreLink {
  /** False when no core is behind the page (preview mode). */
  connected(): boolean;
  /** Runs a core command; rejects with the core's error text. */
  invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T>;
  /** A channel whose messages reach `onMessage` in the order the core sent them. */
  channel(onMessage: (message: unknown) => void): CoreChannel;
}

export const bridgeLink: CoreLink = {
  connected: () => !isPreview(),
  invoke: <T>(cmd: string, args: Record<string, unknown>) => invoke<T>(cmd, args),
  channel(onMessage) {
    const channel = new Channel<Json>(onMessage);
    return { arg: channel, close: () => channel.close() };
  },
};

/** The text of a rejection: the bridge rejects with plain strings, other layers with errors. */
export function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (typeof error === 'object' && error !== null && 'message' in error && typeof error.message === 'string') {
    return error.message;
  }
  return String(error);
}
