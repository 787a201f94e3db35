// SPDX-License-Identifier: GPL-3.0-or-later
// A configuration window's copy of the configuration document. It is loaded once when the page
// opens and never re-read; every edit is merged into it and handed to the page's write queue,
// whose merge-saves touch only the keys of the patch, so edits made meanwhile by other windows
// survive.

import {
  flushConfigPatches,
  loadConfig,
  queueConfigPatch,
  type ConfigPatch,
  type QuilletConfig,
} from '../../engine/config';

export type Commit = (patch: ConfigPatch) => void;
export type CommitNow = (patch: ConfigPatch) => Promise<void>;

export class ConfigCopy {
  /** Null until the document has loaded; replaced whole at every commit, never mutated. */
  config = $state.raw<QuilletConfig | null>(null);

  async load(): Promise<void> {
    this.config = await loadConfig();
  }

  /** Merges the patch into the copy and queues it (written after a quiet spell). */
  commit: Commit = (patch) => {
    if (this.config === null) return;
    this.config = { ...this.config, ...patch };
    queueConfigPatch(patch);
  };

  /** As `commit`, then writes everything pending at once. */
  commitNow: CommitNow = (patch) => {
    if (this.config === null) return Promise.resolve();
    this.commit(patch);
    return flushConfigPatches();
  };
}
