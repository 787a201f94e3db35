// SPDX-License-Identifier: GPL-3.0-or-later
// The launch-at-login switch, kept in step with the desktop's autostart entry.

export interface AutostartService {
  autostartEnabled(): Promise<boolean | null>;
  setAutostart(enabled: boolean): Promise<boolean>;
}

export interface LaunchAtLoginSwitch {
  /** Stores what the desktop really does when it differs from the document. */
  sync(): Promise<void>;
  /** Changes the autostart entry, and the document once the desktop took it. */
  toggle(): Promise<void>;
}

export function launchAtLoginSwitch(
  service: AutostartService,
  stored: () => boolean,
  commit: (enabled: boolean) => Promise<void>,
  alive: () => boolean,
): LaunchAtLoginSwitch {
  let busy = false;
  return {
    async sync() {
      try {
        const enabled = await service.autostartEnabled();
        if (alive() && enabled !== null && enabled !== stored()) await commit(enabled);
      } catch {
        // the switch keeps what the document says
      }
    },
    async toggle() {
      if (busy) return;
      busy = true;
      const next = !stored();
      const done = await service.setAutostart(next);
      if (done && alive()) await commit(next);
      busy = false;
    },
  };
}
