// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import { composePrompt, OUTPUT_INSTRUCTION } from './compose';
import { cleanErrorDetail, describeFailure, userErrorText } from './errors';
import { RelayError } from '../net/stream';

const template = { id: 'tone', kind: 'llm', system: '  Rewrite politely.  ', user: 'Text: {{input}}' };

describe('composePrompt', () => {
  it('joins the system prompt and the output instruction by a blank line', () => {
    expect(composePrompt(template, 'hi')).toEqual({
      ok: true,
      system: `Rewrite politely.\n\n${OUTPUT_INSTRUCTION}`,
      user: 'Text: hi',
    });
  });

  it('adds a trimmed global prompt before the instruction and skips a blank one', () => {
    expect(composePrompt(template, 'hi', { globalPrompt: '  Never use em dashes.  ' })).toMatchObject({
      system: `Rewrite politely.\n\nNever use em dashes.\n\n${OUTPUT_INSTRUCTION}`,
    });
    expect(composePrompt(template, 'hi', { globalPrompt: ' \n\t ' })).toMatchObject({
      system: `Rewrite politely.\n\n${OUTPUT_INSTRUCTION}`,
    });
  });

  it.each([
    ['shorter', 'Make the output noticeably shorter and tighter, while preserving the meaning.'],
    ['longer', 'Make the output noticeably longer and more detailed than your previous attempt would be, while staying on point.'],
  ] as const)('ends with the %s modifier after the instruction', (modifier, text) => {
    const result = composePrompt(template, 'hi', { modifier });
    expect(result.ok && result.system.endsWith(`${OUTPUT_INSTRUCTION}\n\n${text}`)).toBe(true);
  });

  it('inserts the input verbatim at every placeholder, never rescanning it', () => {
    const twice = { ...template, user: '{{input}} / {{input}}' };
    expect(composePrompt(twice, '$& $1 {{input}} $$')).toMatchObject({ user: '$& $1 {{input}} $$ / $& $1 {{input}} $$' });
  });

  it('uses the bare input when the template has no user prompt', () => {
    expect(composePrompt({ id: 'x', kind: 'llm', system: 'S' }, 'raw')).toMatchObject({ user: 'raw' });
  });

  it.each([
    [{ id: 'shout', kind: 'pipeline' }, 'template shout is not an llm template'],
    [{ id: 'blank', kind: 'llm', system: '   ' }, 'template blank has no system prompt'],
    [{ id: 'missing', kind: 'llm' }, 'template missing has no system prompt'],
  ])('fails for %j', (source, error) => {
    expect(composePrompt(source, 'x')).toEqual({ ok: false, error });
  });
});

describe('userErrorText and cleanErrorDetail', () => {
  it.each([
    ['rate_limit', 'anything', 'Rate limited on both models — try again in a moment.'],
    ['auth', 'Invalid key', 'API key rejected — check Settings → Model.'],
    ['network', 'OpenAI Compatible needs a base URL', 'Network error — are you online? OpenAI Compatible needs a base URL'],
    ['network', '', 'Network error — are you online?'],
    ['other', '  model not found  ', 'model not found'],
    ['other', 'x'.repeat(201), 'Something went wrong — try again.'],
    ['other', "TypeError: Cannot read properties of undefined (reading 'x')", 'Something went wrong — try again.'],
    ['network', 'window.__quilletBridge is gone', 'Network error — are you online?'],
    ['other', undefined, 'Something went wrong — try again.'],
    ['keyring', 'Could not read the API key from the keyring: Cannot unlock', 'Could not read the API key from the keyring: Cannot unlock'],
    ['keyring', 'Cannot unlock', 'Could not read the API key from the keyring: Cannot unlock'],
    ['keyring', 'x'.repeat(201), 'Could not read the API key from the keyring.'],
    ['other', '{"error":{"message":"The model `gpt-9` does not exist","type":"invalid_request_error"}}', 'The model `gpt-9` does not exist'],
    ['other', '{"type":"error","error":{"type":"api_error","message":"Internal server error"}}', 'Internal server error'],
    ['other', '{"error":"model \'llama9\' not found"}', "model 'llama9' not found"],
    ['other', '[{"error":{"code":404,"message":"models/x is not found","status":"NOT_FOUND"}}]', 'models/x is not found'],
    ['other', '{"message":"Bad gateway"}', 'Bad gateway'],
    ['other', `{"error":{"message":"${'m'.repeat(201)}"}}`, 'Something went wrong — try again.'],
    ['other', '{"error":{"message":"   "}}', 'Something went wrong — try again.'],
    ['other', '{"error":{"code":500}}', '{"error":{"code":500}}'],
    ['other', '{"error": oops', '{"error": oops'],
  ] as const)('%s with %j reads %j', (kind, detail, text) => {
    expect(userErrorText(kind, detail)).toBe(text);
  });

  it('keeps details of exactly 200 characters, counting characters rather than code units', () => {
    expect(cleanErrorDetail('y'.repeat(200))).toBe('y'.repeat(200));
    expect(cleanErrorDetail('🙂'.repeat(150))).toBe('🙂'.repeat(150));
    expect(cleanErrorDetail('🙂'.repeat(201))).toBeNull();
  });

  it.each(['x is not a function', 'null is not an object', 'value undefined', 'TYPEERROR'])('drops the programming fault %j', (detail) => {
    expect(cleanErrorDetail(detail)).toBeNull();
  });
});

describe('describeFailure', () => {
  it.each([
    [new RelayError('HTTP 429', 429, ''), { kind: 'rate_limit', detail: 'HTTP 429' }],
    [new RelayError('HTTP 500', 500, '{"msg":"boom"}'), { kind: 'other', detail: '{"msg":"boom"}' }],
    [new RelayError('Could not connect to server', 0, 'Could not connect to server'), { kind: 'network', detail: 'Could not connect to server' }],
    [new Error('Anthropic Compatible needs a base URL'), { kind: 'network', detail: 'Anthropic Compatible needs a base URL' }],
    ['No such secret collection at path: /', { kind: 'network', detail: 'No such secret collection at path: /' }],
    [new Error(''), { kind: 'network', detail: 'request failed' }],
  ])('classifies %o', (error, expected) => {
    expect(describeFailure(error)).toEqual(expected);
  });
});
