// SPDX-License-Identifier: GPL-3.0-or-later
// One check-and-install of an update as a window goes through it: the settings section's card
// and the update window show the same steps in their own layout.
import { parseChangelog, type ChangelogBlock } from '../../engine/changelog';
import {
  CHECK_FAILED_PREFIX,
  checkForUpdate,
  closeQuietly,
  errorMessage,
  installErrorMessage,
  installUpdate,
  type ProgressReport,
  type UpdateHandle,
} from './updates';

export type UpdatePhase = 'idle' | 'checking' | 'up-to-date' | 'found' | 'downloading' | 'installing' | 'error';

export class UpdateFlow {
  phase = $state<UpdatePhase>('idle');
  /** The sentence of the last failure; empty otherwise. */
  message = $state('');
  /** Whether the last failure was the install's (it can be retried) rather than the check's. */
  installFailed = $state(false);
  newVersion = $state('');
  /** The running version as the updater reported it with its find; empty before one. */
  reportedVersion = $state('');
  changelog = $state.raw<ChangelogBlock[]>([]);
  progress = $state<ProgressReport | null>(null);
  lastChecked = $state<Date | null>(null);
  /** The user called the download off and it has not ended yet. */
  cancelling = $state(false);

  readonly busy = $derived(this.phase === 'checking' || this.phase === 'downloading' || this.phase === 'installing');
  readonly installing = $derived(this.phase === 'downloading' || this.phase === 'installing');

  #handle: UpdateHandle | null = null;
  #run = 0;
  #alive = true;

  /** Checks again, letting go of an earlier find; true when this check is still the latest. */
  async check(): Promise<boolean> {
    if (this.busy) return false;
    this.forget();
    const run = ++this.#run;
    const current = () => this.#alive && run === this.#run;
    this.phase = 'checking';
    this.message = '';
    try {
      const found = await checkForUpdate();
      if (!current()) {
        closeQuietly(found);
        return false;
      }
      this.lastChecked = new Date();
      if (found === null) {
        this.phase = 'up-to-date';
        return true;
      }
      this.#handle = found;
      this.newVersion = found.version;
      this.reportedVersion = found.currentVersion ?? '';
      this.changelog = parseChangelog(found.body);
      this.phase = 'found';
    } catch (failure) {
      if (!current()) return false;
      this.installFailed = false;
      this.message = errorMessage(CHECK_FAILED_PREFIX, failure);
      this.phase = 'error';
    }
    return true;
  }

  /** Whether `check`'s answer is still on show (no later check or departure since). */
  showing(phase: UpdatePhase): boolean {
    return this.#alive && this.phase === phase;
  }

  async install(): Promise<void> {
    if (this.#handle === null || this.installing) return;
    this.progress = { phase: 'downloading', downloaded: 0, total: null };
    this.phase = 'downloading';
    this.cancelling = false;
    try {
      await installUpdate(this.#handle, (report) => {
        this.progress = report;
        if (this.#alive) this.phase = report.phase;
      });
    } catch (failure) {
      if (!this.#alive) return;
      this.progress = null;
      if (this.cancelling) {
        // Called off by the user: back to the offer, nothing to report.
        this.cancelling = false;
        this.phase = 'found';
        return;
      }
      this.installFailed = true;
      this.message = installErrorMessage(failure);
      this.phase = 'error';
      this.progress = null;
    }
  }

  /** Calls the download off; installing (the swap) cannot be. */
  cancel(): void {
    if (this.#handle === null || this.phase !== 'downloading') return;
    this.cancelling = true;
    void this.#handle.cancel().catch(() => {});
  }

  /** Back to the find after a failed install. */
  retry(): void {
    if (this.#handle === null) return;
    this.message = '';
    this.phase = 'found';
  }

  /** Lets the updater forget the find; the shown state goes back to idle. */
  dismiss(): void {
    this.forget();
    this.phase = 'idle';
  }

  forget(): void {
    closeQuietly(this.#handle);
    this.#handle = null;
  }

  /** The window or section goes away: the updater may forget a find, never one being installed. */
  leave(): void {
    this.#alive = false;
    if (!this.installing) this.forget();
  }
}
