// SPDX-License-Identifier: GPL-3.0-or-later
// The real core for Node-side tests: drives the headless `quillet-ipc` tool, one JSON
// request a line, and offers it to the engine as a CoreLink.

import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import type { CoreChannel, CoreLink } from '../../engine/net/core-link';

const DEFAULT_BINARY = resolve(import.meta.dirname, '../../../build/bin/quillet-ipc');

/** Where the tool is: QUILLET_IPC when set, else the default build folder. */
export function ipcBinary(): string {
  return process.env.QUILLET_IPC ?? DEFAULT_BINARY;
}

// A channel argument: replaced by a placeholder string on the wire, its messages routed by call id.
class IpcChannelArg {
  open = true;
  constructor(readonly onMessage: (message: unknown) => void) {}
}

interface PendingCall {
  resolve(value: unknown): void;
  reject(error: string): void;
  channels: IpcChannelArg[];
}

export class IpcCore implements CoreLink {
  /** The temporary folder the tool uses as its home and configuration folder. */
  readonly home: string;
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly pending = new Map<string, PendingCall>();
  private nextId = 1;
  private stderr = '';
  private running = true;
  private exited: Promise<void>;

  private constructor(binary: string) {
    this.home = mkdtempSync(join(tmpdir(), 'quillet-ipc-'));
    this.child = spawn(binary, [], {
      env: { ...process.env, HOME: this.home, XDG_CONFIG_HOME: join(this.home, '.config'), SHELL: '/bin/sh' },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (text: string) => {
      this.stderr += text;
    });
    // A write after the tool died is reported through `failAll`, not as a stream error.
    this.child.stdin.on('error', () => {});
    createInterface({ input: this.child.stdout }).on('line', (line) => this.receive(line));
    this.exited = new Promise((done) => {
      this.child.on('close', () => {
        this.running = false;
        this.failAll(`quillet-ipc exited${this.stderr ? `: ${this.stderr.trim()}` : ''}`);
        done();
      });
    });
  }

  /** Starts the tool; throws a clear message when it has not been built. */
  static start(binary = ipcBinary()): IpcCore {
    if (!existsSync(binary)) {
      throw new Error(`quillet-ipc not found at ${binary}: build it first (ninja -C build quillet-ipc) or set QUILLET_IPC.`);
    }
    return new IpcCore(binary);
  }

  connected(): boolean {
    return true;
  }

  channel(onMessage: (message: unknown) => void): CoreChannel {
    const arg = new IpcChannelArg(onMessage);
    return { arg, close: () => (arg.open = false) };
  }

  invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
    const id = String(this.nextId++);
    const channels: IpcChannelArg[] = [];
    const wireArgs = Object.fromEntries(
      Object.entries(args).map(([key, value]) => {
        if (!(value instanceof IpcChannelArg)) return [key, value];
        channels.push(value);
        return [key, 'ch'];
      }),
    );
    return new Promise<T>((resolvePromise, reject) => {
      if (!this.running) return reject(`quillet-ipc is not running${this.stderr ? `: ${this.stderr.trim()}` : ''}`);
      this.pending.set(id, { resolve: (value) => resolvePromise(value as T), reject, channels });
      this.child.stdin.write(`${JSON.stringify({ id, cmd, args: wireArgs })}\n`);
    });
  }

  /** Ends the tool after its running commands and removes its folder. */
  async close(): Promise<void> {
    this.child.stdin.end();
    await this.exited;
    rmSync(this.home, { recursive: true, force: true });
  }

  private receive(line: string): void {
    let message: Record<string, unknown>;
    try {
      message = JSON.parse(line) as Record<string, unknown>;
    } catch {
      this.stderr += `unparsable output line: ${line}\n`;
      return;
    }
    const call = typeof message.id === 'string' ? this.pending.get(message.id) : undefined;
    if (!call) return;
    if ('channel' in message) {
      for (const channel of call.channels) if (channel.open) channel.onMessage(message.channel);
      return;
    }
    this.pending.delete(message.id as string);
    if ('err' in message) call.reject(String(message.err));
    else call.resolve(message.ok);
  }

  private failAll(reason: string): void {
    for (const call of this.pending.values()) call.reject(reason);
    this.pending.clear();
  }
}
