// SPDX-License-Identifier: GPL-3.0-or-later
// How failures of a model run are classified and worded for the user.

import { failureText } from '../net/core-link';
import { isObject } from '../json';
import { classifyError, type ErrorKind } from '../providers/request';

const MAX_DETAIL_LENGTH = 200;
// Messages of programming faults inside the page or its bridge to the core: never shown.
const PROGRAMMING_FAULT = /cannot read|undefined|null is|typeerror|not a function/i;
const BRIDGE_INTERNALS = '__quilletBridge';

function longerThan(text: string, limit: number): boolean {
  let count = 0;
  for (const _character of text) {
    count += 1;
    if (count > limit) return true;
  }
  return false;
}

/** The detail worth showing the user, or null when it is empty, too long or a programming fault. */
export function cleanErrorDetail(detail: string | null | undefined): string | null {
  const text = (detail ?? '').trim();
  if (text === '' || longerThan(text, MAX_DETAIL_LENGTH)) return null;
  if (PROGRAMMING_FAULT.test(text) || text.includes(BRIDGE_INTERNALS)) return null;
  return text;
}

function messageField(value: unknown): string | null {
  if (!isObject(value)) return null;
  const { error, message } = value;
  if (isObject(error) && typeof error.message === 'string') return error.message;
  if (typeof error === 'string') return error;
  return typeof message === 'string' ? message : null;
}

/**
 * The message of a provider's JSON error body: `{"error": {"message": …}}` (OpenAI, Anthropic
 * and their kin, also wrapped in a one-element list), `{"error": "…"}` (local runtimes) or
 * `{"message": …}`. Null when the detail is not such a body.
 */
export function providerErrorMessage(detail: string | null | undefined): string | null {
  const text = (detail ?? '').trim();
  if (!text.startsWith('{') && !text.startsWith('[')) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  return messageField(Array.isArray(parsed) && parsed.length === 1 ? parsed[0] : parsed);
}

const KEYRING_UNREADABLE = 'Could not read the API key from the keyring';

/** The sentence for an API key the keyring would not give, with the keyring's own reason. */
export function keyringErrorText(detail: string | null | undefined): string {
  const clean = cleanErrorDetail(detail);
  return clean === null ? `${KEYRING_UNREADABLE}.` : `${KEYRING_UNREADABLE}: ${clean}`;
}

/** The sentence the user sees for a failed run. */
export function userErrorText(kind: ErrorKind, detail: string | null | undefined): string {
  const clean = cleanErrorDetail(providerErrorMessage(detail) ?? detail);
  switch (kind) {
    case 'rate_limit':
      return 'Rate limited on both models — try again in a moment.';
    case 'auth':
      return 'API key rejected — check Settings → Model.';
    case 'network':
      return clean === null ? 'Network error — are you online?' : `Network error — are you online? ${clean}`;
    case 'keyring':
      return detail?.startsWith(KEYRING_UNREADABLE) ? detail : keyringErrorText(detail);
    case 'other':
      return clean ?? 'Something went wrong — try again.';
  }
}

/** A failure of a request as the classifier and the user see it. */
export interface Failure {
  kind: ErrorKind;
  /** The response body, else the failure's message, else "request failed". */
  detail: string;
}

/** Classifies anything a request can fail with: relay errors (with `status` and `body`), builder messages, keyring rejections. */
export function describeFailure(error: unknown): Failure {
  const text = failureText(error);
  const status = isObject(error) && typeof error.status === 'number' ? error.status : 0;
  const body = isObject(error) && typeof error.body === 'string' ? error.body : undefined;
  return { kind: classifyError(status, body ?? text), detail: body || text || 'request failed' };
}
