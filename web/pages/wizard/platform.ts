// SPDX-License-Identifier: GPL-3.0-or-later
// Everything the wizard asks of the world outside the page: core commands and shell services
// inside the app, development hooks on `window` in preview mode (an ordinary browser).

import { appWindow, autostart, invoke, isPreview, listen, opener } from '../../bridge/index';
import { fetchTransport } from '../../engine/net/fetch-transport';
import { streamingReader, type Transport } from '../../engine/net/stream';
import { setSecret } from '../../engine/providers/secrets';
import { accessibilityPlatform, type AccessibilityPlatform, type AccessibilityPreviewHooks } from '../shared/accessibility';
import { probeLocalRuntimes, relayProbeFetch, type LocalProbe } from './connect';

export interface WizardPlatform extends AccessibilityPlatform {
  readonly inApp: boolean;
  openUrl(url: string): Promise<void>;
  setHotkey(accel: string): Promise<boolean>;
  autostartEnabled(): Promise<boolean | null>;
  setAutostart(enabled: boolean): Promise<boolean>;
  setSecret(account: string, value: string): Promise<void>;
  /** The reader the connection check streams through. */
  transport: Transport;
  probeLocal(): Promise<LocalProbe>;
  /** Calls `done` on every finished transform until the returned function is called. */
  onTransformDone(done: () => void): () => void;
  closeWindow(): Promise<void>;
}

/** Development hooks a preview page takes its platform answers from. */
export interface WizardPreviewHooks extends AccessibilityPreviewHooks {
  /** Replaces the streaming reader of the connection check. */
  __quilletDevConnTest?: Transport;
  /** Replaces the local runtime probe. */
  __quilletDevLocalProbe?: () => Promise<LocalProbe>;
  /** Set by the Try-it step while it is shown: marks it done. */
  __quilletDevFireTransformDone?: () => void;
  __quilletDevAutostart?: { enabled: boolean; fails?: boolean };
  __quilletDevHotkeyFails?: boolean;
}

function appPlatform(): WizardPlatform {
  return {
    ...accessibilityPlatform(),
    inApp: true,
    openUrl: (url) => opener.openUrl(url).catch(() => {}),
    setHotkey: (accel) => invoke('set_hotkey', { accel }).then(() => true, () => false),
    autostartEnabled: () => autostart.isEnabled(),
    setAutostart: (enabled) => (enabled ? autostart.enable() : autostart.disable()).then(() => true, () => false),
    setSecret: (account, value) => setSecret(account, value),
    transport: streamingReader,
    probeLocal: () => probeLocalRuntimes(relayProbeFetch),
    onTransformDone: (done) => {
      let stop: (() => void) | null = null;
      let stopped = false;
      void listen('quillet://transform-done', () => done()).then((unlisten) => {
        if (stopped) unlisten();
        else stop = unlisten;
      });
      return () => {
        stopped = true;
        stop?.();
      };
    },
    closeWindow: () => appWindow.close().catch(() => {}),
  };
}

async function previewProbeFetch(url: string, signal: AbortSignal): Promise<unknown> {
  const response = await fetch(url, { signal });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return (await response.json()) as unknown;
}

function previewPlatform(hooks: WizardPreviewHooks): WizardPlatform {
  const note = (call: string) => {
    hooks.__quilletDevCalls ??= [];
    hooks.__quilletDevCalls.push(call);
  };
  return {
    ...accessibilityPlatform(),
    inApp: false,
    openUrl: async (url) => note(`open ${url}`),
    setHotkey: async (accel) => {
      note(`set_hotkey ${accel}`);
      return hooks.__quilletDevHotkeyFails !== true;
    },
    autostartEnabled: async () => hooks.__quilletDevAutostart?.enabled ?? null,
    setAutostart: async (enabled) => {
      const service = hooks.__quilletDevAutostart;
      if (!service) return true;
      if (service.fails) return false;
      service.enabled = enabled;
      return true;
    },
    setSecret: (account, value) => {
      note(`secret_set ${account}`);
      return setSecret(account, value);
    },
    get transport() {
      return hooks.__quilletDevConnTest ?? fetchTransport();
    },
    probeLocal: () => hooks.__quilletDevLocalProbe?.() ?? probeLocalRuntimes(previewProbeFetch),
    onTransformDone: (done) => {
      hooks.__quilletDevFireTransformDone = done;
      return () => {
        if (hooks.__quilletDevFireTransformDone === done) delete hooks.__quilletDevFireTransformDone;
      };
    },
    closeWindow: async () => note('window.close'),
  };
}

export function wizardPlatform(): WizardPlatform {
  return isPreview() ? previewPlatform(window as unknown as WizardPreviewHooks) : appPlatform();
}
