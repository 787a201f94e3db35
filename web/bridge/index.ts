// SPDX-License-Identifier: GPL-3.0-or-later
// The page side of the bridge to Quillet's core.
//
// Calls travel as JSON text through a WebKit script message handler with reply;
// the core pushes events and channel messages by calling `__quilletBridge.deliver`.
// Without that handler the page runs in preview mode (an ordinary browser).

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

type Reply = { ok: Json } | { err: string };

export type CoreMessage =
  | { type: 'event'; name: string; payload: Json }
  | { type: 'channel'; channel: number; seq: number; message: Json };

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface BridgeWindow {
  webkit?: { messageHandlers?: { quillet?: MessageHandler } };
  __quilletBridge?: { deliver(message: CoreMessage): void };
}

function handler(): MessageHandler | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as BridgeWindow).webkit?.messageHandlers?.quillet;
}

/** True when the page runs outside Quillet, with no core behind it. */
export function isPreview(): boolean {
  return handler() === undefined;
}

export const PREVIEW_UNAVAILABLE = 'Quillet is not running: this page is in preview mode.';

function parseReply(raw: unknown): Reply {
  if (typeof raw !== 'string') return { err: 'The core sent a reply that is not text.' };
  try {
    const value: unknown = JSON.parse(raw);
    if (value !== null && typeof value === 'object' && ('ok' in value || 'err' in value)) return value as Reply;
  } catch {
    // fall through to the error below
  }
  return { err: 'The core sent a reply that is not valid JSON.' };
}

async function post(kind: 'invoke' | 'service', name: string, args: Record<string, unknown>): Promise<Json> {
  const target = handler();
  if (!target) throw PREVIEW_UNAVAILABLE;
  const raw = await target.postMessage(JSON.stringify({ kind, name, args }));
  const reply = parseReply(raw);
  if ('err' in reply) throw reply.err;
  return reply.ok;
}

/** Calls a core command. Rejects with the core's error text (a string). */
export function invoke<T = Json>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return post('invoke', cmd, args) as Promise<T>;
}

// ---- channels -------------------------------------------------------------

const channels = new Map<number, Channel<Json>>();
let nextChannelId = 1;

/** A stream of messages from the core for one call, handed over strictly in order. */
export class Channel<T = Json> {
  readonly id: number;
  onmessage: (message: T) => void;
  private nextSeq = 0;
  private readonly early = new Map<number, T>();

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    channels.set(this.id, this as unknown as Channel<Json>);
  }

  /** Stops delivery; later messages for this channel are dropped. */
  close(): void {
    channels.delete(this.id);
    this.early.clear();
  }

  receive(seq: number, message: T): void {
    if (seq < this.nextSeq) return;
    this.early.set(seq, message);
    for (let m = this.early.get(this.nextSeq); this.early.has(this.nextSeq); m = this.early.get(this.nextSeq)) {
      this.early.delete(this.nextSeq);
      this.nextSeq += 1;
      this.onmessage(m as T);
    }
  }

  toJSON(): { __quilletChannel: number } {
    return { __quilletChannel: this.id };
  }
}

// ---- events ---------------------------------------------------------------

export interface BridgeEvent<T = Json> {
  event: string;
  payload: T;
}

type Listener = (event: BridgeEvent<Json>) => void;
const listeners = new Map<string, Set<Listener>>();

/** Subscribes to an event sent to this window. Resolves to the unsubscribe function. */
export async function listen<T = Json>(name: string, fn: (event: BridgeEvent<T>) => void): Promise<() => void> {
  const set = listeners.get(name) ?? new Set<Listener>();
  listeners.set(name, set);
  const listener = fn as unknown as Listener;
  set.add(listener);
  return () => {
    set.delete(listener);
  };
}

function dispatchEvent(name: string, payload: Json): void {
  for (const fn of [...(listeners.get(name) ?? [])]) {
    try {
      fn({ event: name, payload });
    } catch (error) {
      console.error(`quillet: listener for ${name} failed`, error);
    }
  }
}

/** Sends an event to every window (in preview mode: to this page only). */
export async function emit(name: string, payload: Json = null): Promise<void> {
  if (isPreview()) {
    dispatchEvent(name, payload);
    return;
  }
  await post('service', 'event.emit', { name, payload });
}

/** Entry point for the core's pushes. */
export function deliver(message: CoreMessage): void {
  if (message.type === 'event') dispatchEvent(message.name, message.payload);
  else channels.get(message.channel)?.receive(message.seq, message.message);
}

if (typeof window !== 'undefined') {
  (window as unknown as BridgeWindow).__quilletBridge = { deliver };
}

// ---- shell services ---------------------------------------------------------

export const appWindow = {
  setSize: (width: number, height: number) => post('service', 'window.setSize', { width, height }).then(() => {}),
  close: () => post('service', 'window.close', {}).then(() => {}),
  /** What shows behind the page's transparent parts where the desktop cannot show through. */
  setBackgroundColor: (red: number, green: number, blue: number) =>
    post('service', 'window.setBackgroundColor', { red, green, blue }).then(() => {}),
};

export const clipboard = {
  readText: async (): Promise<string | null> => {
    const text = await post('service', 'clipboard.readText', {});
    return typeof text === 'string' ? text : null;
  },
  writeText: (text: string) => post('service', 'clipboard.writeText', { text }).then(() => {}),
};

export const opener = {
  openUrl: (url: string) => post('service', 'opener.openUrl', { url }).then(() => {}),
};

export const autostart = {
  isEnabled: async (): Promise<boolean> => (await post('service', 'autostart.isEnabled', {})) === true,
  enable: () => post('service', 'autostart.enable', {}).then(() => {}),
  disable: () => post('service', 'autostart.disable', {}).then(() => {}),
};

export const app = {
  version: async (): Promise<string> => String(await post('service', 'app.version', {})),
};

export const processControl = {
  restart: () => post('service', 'process.restart', {}).then(() => {}),
};

// ---- updater ----------------------------------------------------------------

/** What a successful check found; `handle` names it in later calls until `close`. */
export interface UpdateFound {
  handle: number;
  version: string;
  currentVersion: string | null;
  date: string | null;
  body: string | null;
}

/** Download events, in order: one Started, any number of Progress, one Finished (install begins). */
export type DownloadEvent =
  | { event: 'Started'; contentLength: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

export const updater = {
  /** Fetches the manifest; null when the running version is the newest. Rejects with a sentence. */
  check: async (): Promise<UpdateFound | null> => {
    const found = await post('service', 'updater.check', {});
    return found === null ? null : (found as unknown as UpdateFound);
  },
  /** Downloads, verifies and installs; settles once the new version is in place. */
  downloadAndInstall: async (handle: number, onEvent: (event: DownloadEvent) => void): Promise<void> => {
    const channel = new Channel<DownloadEvent>(onEvent);
    try {
      await post('service', 'updater.downloadAndInstall', { handle, channel });
    } finally {
      channel.close();
    }
  },
  /** Ends the download under way; its downloadAndInstall then rejects and nothing is installed. */
  cancel: () => post('service', 'updater.cancel', {}).then(() => {}),
  close: (handle: number) => post('service', 'updater.close', { handle }).then(() => {}),
};
