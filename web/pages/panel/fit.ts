// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting the panel window to the page's content. Resizing the window is the costly step, so
// while a result streams in, fits are throttled to one per interval with one trailing fit.

export const PANEL_WIDTH = 640;
export const MAX_PANEL_HEIGHT = 560;
export const FIT_INTERVAL_MS = 100;

export interface FitterDeps {
  /** Height of the page's content in logical pixels. */
  measure: () => number;
  resize: (width: number, height: number) => void;
  frame: (callback: () => void) => void;
  now: () => number;
  setTimer: (callback: () => void, ms: number) => unknown;
}

/** How long a frame may take before `nextFrame` stops waiting for it. */
export const FRAME_PATIENCE_MS = 100;

/**
 * Runs `callback` at the next display frame. WebKit drops frames asked for while the page is
 * hidden or just being shown again (the panel window is unmapped between openings), and a fit
 * waiting on a frame that never comes would block every later one: a timer stands in for it.
 */
export function nextFrame(callback: () => void): void {
  let ran = false;
  const run = () => {
    if (ran) return;
    ran = true;
    clearTimeout(timer);
    callback();
  };
  const timer = setTimeout(run, FRAME_PATIENCE_MS);
  requestAnimationFrame(run);
}

export class WindowFitter {
  private lastRun = Number.NEGATIVE_INFINITY;
  private trailing = false;
  private framePending = false;

  constructor(private readonly deps: FitterDeps) {}

  /** Fits at the next display frame; a throttled call waits for the rest of the interval. */
  request(throttled: boolean): void {
    if (!throttled) {
      this.run();
      return;
    }
    if (this.trailing) return;
    const wait = this.lastRun + FIT_INTERVAL_MS - this.deps.now();
    if (wait <= 0) {
      this.run();
      return;
    }
    this.trailing = true;
    this.deps.setTimer(() => {
      this.trailing = false;
      this.run();
    }, wait);
  }

  private run(): void {
    this.lastRun = this.deps.now();
    if (this.framePending) return;
    this.framePending = true;
    this.deps.frame(() => {
      this.framePending = false;
      this.deps.resize(PANEL_WIDTH, Math.min(MAX_PANEL_HEIGHT, Math.ceil(this.deps.measure())));
    });
  }
}
