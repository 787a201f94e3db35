// SPDX-License-Identifier: GPL-3.0-or-later
// Everything the settings page asks of the world outside it: core commands and shell services
// inside the app, development hooks on `window` in preview mode (an ordinary browser).

import { app, autostart, invoke, isPreview, opener } from '../../bridge/index';
import { accessibilityPlatform, type AccessibilityPlatform, type AccessibilityPreviewHooks } from '../shared/accessibility';
import { clearHistory } from '../shared/history';

/** The project's source-code page, fixed when the pages are built. */
export const SOURCE_URL: string = __QUILLET_SOURCE_URL__;

export interface SettingsPlatform extends AccessibilityPlatform {
  readonly inApp: boolean;
  /** The last capture diagnosis as stored text's parsed value; null when there is none. */
  lastCaptureDiag(): Promise<unknown>;
  /** One capture of whatever was frontmost; its answer and failures do not matter. */
  testCapture(): Promise<void>;
  /** Registers the global hotkey; true when the core took it. */
  setHotkey(accel: string): Promise<boolean>;
  /** Whether the desktop starts Quillet at login; null when the service is not consulted. */
  autostartEnabled(): Promise<boolean | null>;
  /** Switches launch at login; true when the service did it (or is not consulted). */
  setAutostart(enabled: boolean): Promise<boolean>;
  clearHistory(): Promise<void>;
  /** The version the shell reports; null in preview mode. */
  appVersion(): Promise<string | null>;
  openSourcePage(): Promise<void>;
}

/** Development hooks a preview page takes its platform answers from. */
export interface SettingsPreviewHooks extends AccessibilityPreviewHooks {
  /** The last capture diagnosis; without it there is none. */
  __quilletDevCaptureDiag?: () => unknown;
  /** Set: every hotkey change is refused. */
  __quilletDevHotkeyFails?: boolean;
  /** When present, hotkey changes answer only after it settles. */
  __quilletDevHotkeyGate?: Promise<unknown>;
  /** Acts as the autostart service when present; without it launch at login only commits. */
  __quilletDevAutostart?: { enabled: boolean; fails?: boolean };
}

function parseDiag(text: unknown): unknown {
  if (typeof text !== 'string') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

function appPlatform(): SettingsPlatform {
  return {
    ...accessibilityPlatform(),
    inApp: true,
    lastCaptureDiag: () => invoke<unknown>('last_capture_diag').then(parseDiag, () => null),
    testCapture: () => invoke('capture_selection').then(() => {}, () => {}),
    setHotkey: (accel) => invoke('set_hotkey', { accel }).then(() => true, () => false),
    autostartEnabled: () => autostart.isEnabled(),
    setAutostart: (enabled) => (enabled ? autostart.enable() : autostart.disable()).then(() => true, () => false),
    clearHistory: () => clearHistory(),
    appVersion: () => app.version(),
    openSourcePage: () => opener.openUrl(SOURCE_URL).catch(() => {}),
  };
}

function previewPlatform(hooks: SettingsPreviewHooks): SettingsPlatform {
  const note = (call: string) => {
    hooks.__quilletDevCalls ??= [];
    hooks.__quilletDevCalls.push(call);
  };
  return {
    ...accessibilityPlatform(),
    inApp: false,
    lastCaptureDiag: async () => {
      try {
        return hooks.__quilletDevCaptureDiag?.() ?? null;
      } catch {
        return null;
      }
    },
    testCapture: async () => note('capture_selection'),
    setHotkey: async (accel) => {
      note(`set_hotkey ${accel}`);
      await hooks.__quilletDevHotkeyGate?.catch(() => {});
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
    clearHistory: () => clearHistory(),
    appVersion: async () => null,
    openSourcePage: async () => note(`open ${SOURCE_URL}`),
  };
}

/** The platform of this page: the app's, or the preview hooks' outside it. */
export function settingsPlatform(): SettingsPlatform {
  return isPreview() ? previewPlatform(window as unknown as SettingsPreviewHooks) : appPlatform();
}
