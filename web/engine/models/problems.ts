// SPDX-License-Identifier: GPL-3.0-or-later
// What went wrong when a model server was asked something (its model list, a test answer),
// worded so the user can act on it: the cause, the address tried, the HTTP status and the
// first line of the server's own message. The API key never appears in the text.

import { classifyError } from '../providers/request';
import { providerErrorMessage } from '../transform/errors';

export type ProblemKind = 'unreachable' | 'auth' | 'rate_limit' | 'no_models' | 'unexpected' | 'setup';

export interface RequestProblem {
  kind: ProblemKind;
  /** The address tried, the key masked; null when nothing was sent. */
  url: string | null;
  /** The HTTP status; 0 when there was no HTTP answer. */
  status: number;
  /** The first line of the server's message (or the connection failure), if any. */
  message: string | null;
  /** The sentence for the user. */
  text: string;
}

/** What the failing request was: its address, and the key that must not be shown. */
export interface Attempt {
  url: string;
  apiKey?: string | null;
  /** Whether a key was sent: a refusal then means the key is wrong, else that one is needed. */
  sentKey: boolean;
}

const MAX_MESSAGE_LENGTH = 160;
const MASK = '…';
// Shorter "keys" are no secret, and masking them would cut words of the message apart.
const MIN_MASKED_KEY = 4;

function masked(text: string, apiKey: string | null | undefined): string {
  return apiKey && apiKey.length >= MIN_MASKED_KEY ? text.split(apiKey).join(MASK) : text;
}

/** The address as shown: a key carried in the query is masked too. */
export function shownUrl(url: string, apiKey?: string | null): string {
  return masked(url, apiKey).replace(/([?&]key=)[^&#]*/i, `$1${MASK}`);
}

function shortened(line: string): string {
  const characters = [...line];
  return characters.length <= MAX_MESSAGE_LENGTH ? line : `${characters.slice(0, MAX_MESSAGE_LENGTH - 1).join('')}…`;
}

/** The first line of a server's answer: a JSON error's message, else the first line of text (markup removed). */
export function firstLine(body: string, apiKey?: string | null): string | null {
  const text = providerErrorMessage(body) ?? body.replace(/<(script|style)[\s\S]*?<\/\1>/gi, '').replace(/<[^>]*>/g, '\n');
  const line = text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .find((l) => l !== '');
  return line === undefined ? null : shortened(masked(line, apiKey));
}

function quoted(message: string | null): string {
  return message === null ? '' : `: “${message.replace(/[.。]$/, '')}”`;
}

function sentence(kind: ProblemKind, url: string, status: number, message: string | null, sentKey: boolean): string {
  const answer = `HTTP ${status} from ${url}${quoted(message)}`;
  switch (kind) {
    case 'unreachable':
      return `Couldn't reach ${url}${message === null ? '' : ` — ${message.replace(/\.$/, '')}`}. Is the server running, and the address right?`;
    case 'auth':
      return sentKey
        ? `Key rejected — ${answer}. Check the API key.`
        : `The server wants an API key — ${answer}. Enter its key.`;
    case 'rate_limit':
      return `Rate limited — ${answer}. Try again in a moment.`;
    case 'no_models':
      return `No models listed — ${url} answered with an empty list. Type the model's name instead.`;
    case 'unexpected':
      return status >= 400
        ? `Unexpected answer — ${answer}. Check the base URL.`
        : `Unexpected answer — ${url} sent no model list${quoted(message)}. Check the base URL.`;
    case 'setup':
      return message ?? '';
  }
}

function problem(kind: ProblemKind, attempt: Attempt, status: number, message: string | null): RequestProblem {
  const url = shownUrl(attempt.url, attempt.apiKey);
  return { kind, url, status, message, text: sentence(kind, url, status, message, attempt.sentKey) };
}

/** A failed HTTP exchange: status 0 for no answer at all (the body is then the connection failure). */
export function failedRequest(attempt: Attempt, status: number, body: string): RequestProblem {
  const message = firstLine(body, attempt.apiKey);
  const kind = classifyError(status, body);
  if (kind === 'network') return problem('unreachable', attempt, 0, message);
  if (kind === 'auth' || kind === 'rate_limit') return problem(kind, attempt, status, message);
  return problem('unexpected', attempt, status, message);
}

/** A 2xx answer that is not what was asked for. */
export function unexpectedAnswer(attempt: Attempt, status: number, body: string): RequestProblem {
  return problem('unexpected', attempt, status, firstLine(body, attempt.apiKey));
}

export function emptyListing(attempt: Attempt): RequestProblem {
  return problem('no_models', attempt, 200, null);
}

/** Nothing could be sent: the provider lacks what its address needs (for example a base URL). */
export function setupProblem(text: string): RequestProblem {
  const line = /[.!?]$/.test(text) ? text : `${text}.`;
  return { kind: 'setup', url: null, status: 0, message: line, text: line };
}
