// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's accessibility support as every page sees it: what Quillet can ask of the core,
// and the words the pages use for it. Linux has no per-application permission: capture needs
// the accessibility bus (with assistive technologies switched on) and paste-back needs keyboard
// simulation, so the pages say which of those is missing and what a button does about it.

import { invoke, isPreview, opener } from '../../bridge/index';

export const ACCESSIBILITY_SETTINGS_URL = 'settings:accessibility';

export const ACCESS_TEXTS = {
  title: 'Accessibility support',
  purpose: 'Lets Quillet read the text you select in other applications and type results back where you were.',
  ready: 'Ready',
  notReady: 'Not ready',
  readySentence: 'Selection capture and paste-back can work on this desktop.',
  notReadySentence:
    "The desktop's accessibility support is off, or this session can't simulate key presses. Turn it on to capture selections and paste results back.",
  turnOn: 'Turn on accessibility support',
  checking: 'Checking…',
  stillOff:
    "Still not ready. Some applications only notice the change once restarted; on some desktops you need to sign out and back in.",
  openSettings: 'Open accessibility settings ↗',
  noBus:
    "This desktop session has no accessibility bus, so Quillet can't capture your selection or type results back here. You can still paste text into the panel and copy the result.",
  prefillNote: 'Clipboard only and Off work without the desktop\'s accessibility support.',
  panelWarningTitle: "Quillet couldn't read your selection",
  panelWarningText:
    "The desktop's accessibility support is off or keyboard simulation isn't available. Turn it on in the desktop's settings so the hotkey can capture text and paste results back in place.",
  panelSoftHint: 'Turn on accessibility support for selection capture & paste-back',
  diagnosisOff: "Accessibility support is off or keyboard simulation isn't available — capture can't work.",
} as const;

/** What to say when the desktop has no accessibility settings program Quillet can open. */
export function noSettingsProgram(reason: string): string {
  const sentence = reason.trim().replace(/\.?$/, '.');
  return `${sentence} Switch on "assistive technologies" (or "accessibility") in your desktop's own settings, or use "${ACCESS_TEXTS.turnOn}" here, then restart the applications you select text in.`;
}

export interface AccessibilityPlatform {
  /** Whether capture and paste-back can work; a failed check counts as ready. */
  axTrusted(): Promise<boolean>;
  /** Asks the desktop to switch on its assistive-technology support; failures ignored. */
  promptAx(): Promise<void>;
  /** False when the session has no accessibility bus at all; a failed check counts as present. */
  axBusAvailable(): Promise<boolean>;
  /** Opens the desktop's accessibility settings; answers the sentence to show when it could not. */
  openAccessibilitySettings(): Promise<string | null>;
}

/** Development hooks a preview page takes its accessibility answers from. */
export interface AccessibilityPreviewHooks {
  /** The readiness answer (or a function giving it); ready without it. */
  __quilletDevAxTrusted?: boolean | (() => boolean | Promise<boolean>);
  /** False: the session has no accessibility bus. */
  __quilletDevAxBus?: boolean;
  /** Set: opening the accessibility settings fails with this reason. */
  __quilletDevAxSettingsFail?: string;
  /** Records what the page asked of the core that a preview cannot do. */
  __quilletDevCalls?: string[];
}

function failureReason(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return typeof failure === 'string' && failure !== '' ? failure : "The desktop's settings could not be opened.";
}

function appAccessibility(): AccessibilityPlatform {
  return {
    axTrusted: () => invoke<unknown>('ax_trusted', { prompt: false }).then((v) => v !== false, () => true),
    promptAx: () => invoke('ax_trusted', { prompt: true }).then(() => {}, () => {}),
    axBusAvailable: () => invoke<unknown>('ax_bus_available').then((v) => v !== false, () => true),
    openAccessibilitySettings: () =>
      opener.openUrl(ACCESSIBILITY_SETTINGS_URL).then(
        () => null,
        (failure: unknown) => noSettingsProgram(failureReason(failure)),
      ),
  };
}

function previewAccessibility(hooks: AccessibilityPreviewHooks): AccessibilityPlatform {
  const note = (call: string) => {
    hooks.__quilletDevCalls ??= [];
    hooks.__quilletDevCalls.push(call);
  };
  return {
    axTrusted: async () => {
      const hook = hooks.__quilletDevAxTrusted;
      try {
        return typeof hook === 'function' ? (await hook()) !== false : hook !== false;
      } catch {
        return true;
      }
    },
    promptAx: async () => note('ax_trusted prompt'),
    axBusAvailable: async () => hooks.__quilletDevAxBus !== false,
    openAccessibilitySettings: async () => {
      note(`open ${ACCESSIBILITY_SETTINGS_URL}`);
      const fails = hooks.__quilletDevAxSettingsFail;
      return fails === undefined ? null : noSettingsProgram(fails);
    },
  };
}

/** This page's way to the desktop's accessibility support: the app's, or the preview hooks'. */
export function accessibilityPlatform(): AccessibilityPlatform {
  return isPreview() ? previewAccessibility(window as unknown as AccessibilityPreviewHooks) : appAccessibility();
}
