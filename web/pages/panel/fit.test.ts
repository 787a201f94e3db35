// SPDX-License-Identifier: GPL-3.0-or-later
// The window fitter: at most one resize per interval while throttled, one trailing resize,
// always at the next display frame, never taller than the panel's limit.
import { describe, expect, it } from 'vitest';
import { FIT_INTERVAL_MS, MAX_PANEL_HEIGHT, PANEL_WIDTH, WindowFitter } from './fit';

function rig(height: number) {
  let now = 0;
  const frames: (() => void)[] = [];
  const timers: { at: number; run: () => void }[] = [];
  const sizes: [number, number][] = [];
  const fitter = new WindowFitter({
    measure: () => height,
    resize: (w, h) => sizes.push([w, h]),
    frame: (cb) => frames.push(cb),
    now: () => now,
    setTimer: (run, ms) => timers.push({ at: now + ms, run }),
  });
  return {
    fitter,
    sizes,
    setHeight: (h: number) => (height = h),
    /** Advances the clock, firing due timers, then draws one frame. */
    advance(ms: number) {
      now += ms;
      for (const timer of timers.filter((t) => t.at <= now)) {
        timers.splice(timers.indexOf(timer), 1);
        timer.run();
      }
      frames.splice(0).forEach((frame) => frame());
    },
  };
}

describe('WindowFitter', () => {
  it('fits at the next frame and caps the height', () => {
    const r = rig(900);
    r.fitter.request(false);
    expect(r.sizes).toEqual([]);
    r.advance(0);
    expect(r.sizes).toEqual([[PANEL_WIDTH, MAX_PANEL_HEIGHT]]);
  });

  it('throttled: one fit at once, then one trailing fit for any number of calls within the interval', () => {
    const r = rig(120);
    r.fitter.request(true);
    r.advance(0);
    for (let i = 0; i < 10; i++) {
      r.setHeight(130 + i);
      r.fitter.request(true);
      r.advance(5);
    }
    expect(r.sizes).toEqual([[PANEL_WIDTH, 120]]);
    r.advance(FIT_INTERVAL_MS);
    expect(r.sizes).toEqual([
      [PANEL_WIDTH, 120],
      [PANEL_WIDTH, 139],
    ]);
    r.advance(FIT_INTERVAL_MS);
    expect(r.sizes).toHaveLength(2); // nothing was asked for since
    r.fitter.request(true);
    r.advance(0);
    expect(r.sizes).toHaveLength(3); // the interval has passed: at once
  });

  it('coalesces several fits asked for in one frame', () => {
    const r = rig(200);
    r.fitter.request(false);
    r.fitter.request(false);
    r.advance(0);
    expect(r.sizes).toEqual([[PANEL_WIDTH, 200]]);
  });
});
