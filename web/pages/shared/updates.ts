// SPDX-License-Identifier: GPL-3.0-or-later
// What the update window and the settings window's Updates section share: the version, the
// check, the install with its cross-window lock, and the texts and numbers they show.
// Inside the app these go to the core's updater service; in preview mode (an ordinary browser)
// the check answers the update described by the `__quilletDevUpdate` hook, or by the page's
// `dev` query parameter, and the install is simulated.

import {
  app,
  invoke,
  isPreview,
  processControl,
  updater,
  type DownloadEvent,
  type UpdateFound,
} from '../../bridge/index';
import { flushConfigPatches } from '../../engine/config';

export type { DownloadEvent };

/** A found update, held until it is installed or closed. */
export interface UpdateHandle {
  version: string;
  /** The running version as the updater sees it; null when it does not say. */
  currentVersion: string | null;
  /** Release notes; null when there are none. */
  body: string | null;
  /** Downloads, verifies and installs, reporting as it goes; settles once installed. */
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
  /** Ends the download under way: downloadAndInstall rejects and nothing is installed. */
  cancel(): Promise<void>;
  /** Lets the updater forget the update. */
  close(): Promise<void>;
}

export interface ProgressReport {
  phase: 'downloading' | 'installing';
  downloaded: number;
  total: number | null;
}

/** What a preview page pretends the updater found. */
export interface DevUpdate {
  version: string;
  currentVersion?: string;
  body?: string;
}

export interface UpdatePreviewHooks {
  __quilletDevUpdate?: DevUpdate;
}

export const UPDATE_IN_PROGRESS_MESSAGE = 'An update is already installing in another window.';
export const CHECK_FAILED_PREFIX = "Couldn't check for updates — ";
export const INSTALL_FAILED_PREFIX = "Couldn't finish the update — ";
const MAX_ERROR_LENGTH = 200;

// The simulated download of preview mode.
export const PREVIEW_DOWNLOAD_BYTES = 6_400_000;
export const PREVIEW_CHUNKS = 5;
export const PREVIEW_CHUNK_MS = 220;
export const PREVIEW_INSTALL_MS = 200;

/** Another window holds the install lock. */
export class UpdateInProgressError extends Error {
  constructor() {
    super(UPDATE_IN_PROGRESS_MESSAGE);
    this.name = 'UpdateInProgressError';
  }
}

/** The running version from the shell; "dev" in preview mode or when the shell cannot say. */
export async function getAppVersion(): Promise<string> {
  if (isPreview()) return 'dev';
  try {
    const version = await app.version();
    return version === '' ? 'dev' : version;
  } catch {
    return 'dev';
  }
}

/** The text of a failure, whatever shape it came in (the bridge rejects with plain strings). */
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/** A prefix and a failure's text, cut as a whole to 200 characters. */
export function errorMessage(prefix: string, failure: unknown): string {
  return [...(prefix + failureText(failure))].slice(0, MAX_ERROR_LENGTH).join('');
}

/** What a failed install shows: the lock's own sentence, or the updater's failure. */
export function installErrorMessage(failure: unknown): string {
  return failure instanceof UpdateInProgressError ? failure.message : errorMessage(INSTALL_FAILED_PREFIX, failure);
}

/** Whole percent downloaded; null while the size is unknown. */
export function progressPercent(report: Pick<ProgressReport, 'downloaded' | 'total'>): number | null {
  return report.total ? Math.round((report.downloaded / report.total) * 100) : null;
}

/** The bar's fraction; null (an indeterminate bar) while the size is unknown. */
export function progressFraction(report: Pick<ProgressReport, 'downloaded' | 'total'>): number | null {
  return report.total ? report.downloaded / report.total : null;
}

/** The primary button's label while downloading. */
export function downloadingLabel(report: Pick<ProgressReport, 'downloaded' | 'total'>): string {
  const percent = progressPercent(report);
  return percent === null ? 'Downloading…' : `Downloading ${percent}%`;
}

function appHandle(found: UpdateFound): UpdateHandle {
  return {
    version: found.version,
    currentVersion: found.currentVersion ?? null,
    body: found.body ?? null,
    downloadAndInstall: (onEvent) => updater.downloadAndInstall(found.handle, onEvent),
    cancel: () => updater.cancel(),
    close: () => updater.close(found.handle),
  };
}

function devUpdateHook(): unknown {
  const hooks = window as unknown as UpdatePreviewHooks;
  if (hooks.__quilletDevUpdate !== undefined) return hooks.__quilletDevUpdate;
  const query = new URLSearchParams(window.location.search).get('dev');
  if (query === null) return undefined;
  try {
    return JSON.parse(query) as unknown;
  } catch {
    return undefined;
  }
}

function asDevUpdate(value: unknown): DevUpdate | null {
  if (value === null || typeof value !== 'object') return null;
  const { version, currentVersion, body } = value as Record<string, unknown>;
  if (typeof version !== 'string') return null;
  return {
    version,
    currentVersion: typeof currentVersion === 'string' ? currentVersion : undefined,
    body: typeof body === 'string' ? body : undefined,
  };
}

const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

function previewHandle(update: DevUpdate): UpdateHandle {
  let cancelled = false;
  return {
    version: update.version,
    currentVersion: update.currentVersion ?? '0.0.0',
    body: update.body ?? null,
    downloadAndInstall: async (onEvent) => {
      cancelled = false;
      onEvent({ event: 'Started', contentLength: PREVIEW_DOWNLOAD_BYTES });
      for (let chunk = 0; chunk < PREVIEW_CHUNKS; chunk += 1) {
        await sleep(PREVIEW_CHUNK_MS);
        if (cancelled) throw new Error('the download was cancelled');
        onEvent({ event: 'Progress', chunkLength: PREVIEW_DOWNLOAD_BYTES / PREVIEW_CHUNKS });
      }
      onEvent({ event: 'Finished' });
      await sleep(PREVIEW_INSTALL_MS);
    },
    cancel: async () => {
      cancelled = true;
    },
    close: async () => {},
  };
}

/** Asks for a newer version: a handle, or null when this one is the newest. Rejects on failure. */
export async function checkForUpdate(): Promise<UpdateHandle | null> {
  if (!isPreview()) {
    const found = await updater.check();
    return found === null ? null : appHandle(found);
  }
  const update = asDevUpdate(devUpdateHook());
  return update === null ? null : previewHandle(update);
}

/** Closes a handle, ignoring failures. */
export function closeQuietly(handle: UpdateHandle | null): void {
  handle?.close().catch(() => {});
}

/**
 * Downloads and installs the update, reporting progress, then writes this page's pending
 * settings and asks for the relaunch. Inside the app only one window installs at a time:
 * when another holds the lock this fails with `UpdateInProgressError` and leaves the lock to it.
 */
export async function installUpdate(handle: UpdateHandle, onProgress: (report: ProgressReport) => void): Promise<void> {
  const inApp = !isPreview();
  if (inApp && (await invoke<unknown>('install_lock_acquire')) !== true) throw new UpdateInProgressError();
  try {
    let downloaded = 0;
    let total: number | null = null;
    await handle.downloadAndInstall((event) => {
      if (event.event === 'Started') {
        total = event.contentLength ?? null;
        onProgress({ phase: 'downloading', downloaded, total });
      } else if (event.event === 'Progress') {
        downloaded += event.chunkLength;
        onProgress({ phase: 'downloading', downloaded, total });
      } else {
        onProgress({ phase: 'installing', downloaded, total });
      }
    });
    await flushConfigPatches();
    if (inApp) await processControl.restart();
  } finally {
    if (inApp) await invoke('install_lock_release').catch(() => {});
  }
}
