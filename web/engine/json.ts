// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers for reading untrusted parsed JSON without throwing.

export type { Json } from '../bridge/index';

/** A JSON object: not null, not a list. */
export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The own property `key` of `value`, or undefined (never an inherited one). */
export function own(value: Record<string, unknown>, key: string): unknown {
  return Object.hasOwn(value, key) ? value[key] : undefined;
}

/** True when `key` is an own property of `value` whose value is not undefined. */
export function has(value: Record<string, unknown>, key: string): boolean {
  return Object.hasOwn(value, key) && value[key] !== undefined;
}

/** A non-empty string after trimming. */
export function isNonBlank(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

/** Plain character (UTF-16 code unit) order, as "ascending" means for stored keys. */
export function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The value when it is a list, else an empty list. */
export function asList(value: unknown): readonly unknown[] {
  return Array.isArray(value) ? value : [];
}

/** The value when it is a JSON object, else an empty one. */
export function asMap(value: unknown): Record<string, unknown> {
  return isObject(value) ? value : {};
}
