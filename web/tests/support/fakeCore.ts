// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the core behind the page bridge in jsdom tests: it answers the bridge's
// messages from a table of handlers, records every call in order, and pushes channel messages
// back the way the core does (through `__quilletBridge.deliver`).

export interface CoreCall {
  kind: 'invoke' | 'service';
  name: string;
  args: Record<string, unknown>;
}

/** Answers one call; a thrown string becomes the call's error text. */
export type CoreHandler = (args: Record<string, unknown>, core: FakeCore) => unknown;

interface BridgeWindow {
  webkit?: { messageHandlers?: { quillet?: { postMessage(message: string): Promise<unknown> } } };
  __quilletBridge?: { deliver(message: unknown): void };
}

export class FakeCore {
  readonly calls: CoreCall[] = [];
  private readonly sequences = new Map<number, number>();

  constructor(readonly handlers: Record<string, CoreHandler>) {}

  /** Names of the calls so far, in order. */
  names(): string[] {
    return this.calls.map((call) => call.name);
  }

  /** Sends a message on the channel a call was given (its argument `{ __quilletChannel: id }`). */
  push(channelArg: unknown, message: unknown): void {
    const id = (channelArg as { __quilletChannel: number }).__quilletChannel;
    const seq = this.sequences.get(id) ?? 0;
    this.sequences.set(id, seq + 1);
    (window as unknown as BridgeWindow).__quilletBridge?.deliver({ type: 'channel', channel: id, seq, message });
  }

  private async answer(text: string): Promise<string> {
    const call = JSON.parse(text) as CoreCall;
    this.calls.push(call);
    const handler = this.handlers[call.name];
    if (!handler) return JSON.stringify({ err: `unknown ${call.kind} ${call.name}` });
    try {
      const value = await handler(call.args, this);
      return JSON.stringify({ ok: value === undefined ? null : value });
    } catch (error) {
      return JSON.stringify({ err: typeof error === 'string' ? error : String(error) });
    }
  }

  install(): this {
    (window as unknown as BridgeWindow).webkit = {
      messageHandlers: { quillet: { postMessage: (message) => this.answer(message) } },
    };
    return this;
  }
}

/** Back to preview mode. */
export function removeFakeCore(): void {
  delete (window as unknown as BridgeWindow).webkit;
}

/** The update flags and install lock as the core keeps them, plus a settings file. */
export function coreState(config: Record<string, unknown> = {}) {
  const state = { dismissed: false, locked: false, config: JSON.stringify(config) };
  const handlers: Record<string, CoreHandler> = {
    read_config: () => state.config,
    write_config: (args) => {
      state.config = String(args.json);
      return null;
    },
    update_dismiss: () => {
      state.dismissed = true;
      return null;
    },
    update_dismissed: () => state.dismissed,
    install_lock_acquire: () => {
      if (state.locked) return false;
      state.locked = true;
      return true;
    },
    install_lock_release: () => {
      state.locked = false;
      return null;
    },
    open_update_window: () => null,
    'app.version': () => '1.2.0',
    'window.close': () => null,
    'process.restart': () => null,
    'updater.close': () => null,
  };
  return { state, handlers };
}
