// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's runners load on demand: the panel has to open fast, and no run can start
// before the user has seen the panel. Each opening asks for them ahead of the first run.
export type Runners = typeof import('./runner-exports');

let loading: Promise<Runners> | null = null;

export function loadRunners(): Promise<Runners> {
  loading ??= import('./runner-exports').catch((error: unknown) => {
    loading = null;
    throw error;
  });
  return loading;
}
