// SPDX-License-Identifier: GPL-3.0-or-later
// Relative time of a history entry.

/** Nearest whole number, halves upwards. */
function round(x: number): number {
  return Math.floor(x + 0.5);
}

/**
 * "just now", "5m ago", "3h ago", "2d ago", "4w ago", "1mo ago", "2y ago" for a timestamp
 * and the current time in milliseconds. Each step divides the rounded value of the step
 * before. A value that is not a finite number counts as no time elapsed.
 */
export function relativeTime(ts: unknown, now: unknown = Date.now()): string {
  const elapsed = typeof ts === 'number' && typeof now === 'number' ? now - ts : 0;
  const ms = Number.isFinite(elapsed) && elapsed > 0 ? elapsed : 0;
  const s = round(ms / 1000);
  if (s < 45) return 'just now';
  const m = round(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = round(m / 60);
  if (h < 24) return `${h}h ago`;
  const d = round(h / 24);
  if (d < 7) return `${d}d ago`;
  const w = round(d / 7);
  if (w < 5) return `${w}w ago`;
  const mo = round(d / 30);
  if (mo < 12) return `${mo}mo ago`;
  return `${round(d / 365)}y ago`;
}
