// SPDX-License-Identifier: GPL-3.0-or-later
import { describe, expect, it } from 'vitest';
import {
  EMOJICRYPT_ALPHABET,
  EMOJICRYPT_MARKER,
  EMOJICRYPT_PAD,
  emojicryptDecode,
  emojicryptEncode,
  emojicryptToggle,
} from './codec';

const M = String.fromCodePoint(EMOJICRYPT_MARKER);
const P = String.fromCodePoint(EMOJICRYPT_PAD);
const sym = (v: number) => String.fromCodePoint(EMOJICRYPT_ALPHABET[v] as number);
const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

/** Payload → Base64 text, symbol by symbol (the oracle is Node's Base64). */
function toBase64(payload: string): string {
  return Array.from(payload.slice(2))
    .map((c) => (c === P ? '=' : B64[EMOJICRYPT_ALPHABET.indexOf(c.codePointAt(0) as number)]))
    .join('');
}

/** What a JS string becomes through UTF-8: lone surrogates replaced by U+FFFD. */
function wellFormed(s: string): string {
  return s.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}

function rng(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function randomText(next: () => number, maxLen: number): string {
  const pick = (lo: number, hi: number) => lo + Math.floor(next() * (hi - lo + 1));
  const len = Math.floor(next() * maxLen);
  let s = '';
  for (let i = 0; i < len; i++) {
    const r = next();
    if (r < 0.3) s += String.fromCharCode(pick(0x20, 0x7e));
    else if (r < 0.4) s += ' \t\n\r\u00a0\u2028\u3000'[pick(0, 6)];
    else if (r < 0.6) s += String.fromCharCode(pick(0x80, 0xd7ff));
    else if (r < 0.7) s += String.fromCharCode(pick(0xe000, 0xffff));
    else if (r < 0.85) s += String.fromCodePoint(pick(0x10000, 0x10ffff));
    else if (r < 0.9) s += String.fromCodePoint([EMOJICRYPT_MARKER, EMOJICRYPT_PAD, ...EMOJICRYPT_ALPHABET][pick(0, 65)] as number);
    else if (r < 0.95) s += String.fromCharCode(pick(0xd800, 0xdfff)); // lone surrogate (or half of a pair)
    else s += '\ufeff';
  }
  return s;
}

describe('the alphabet', () => {
  it('is frozen: 64 single code points in this exact order', () => {
    expect(EMOJICRYPT_ALPHABET.map((cp) => String.fromCodePoint(cp)).join('')).toBe(
      '🐶🐱🐭🐹🐰🦊🐻🐼🐨🐯🦁🐮🐷🐸🐵🐔🐧🐦🐤🦆🦉🐺🐗🐴🦄🐝🐛🦋🐌🐞🐢🐍' +
        '🍎🍐🍊🍋🍌🍉🍇🍓🍒🍑🍍🥝🥥🥑🍆🥕🌽🥦🍄🥜🍞🧀🍕🍔' +
        '🌵🌻🌙🔥🌈🍩🎈⭐',
    );
    expect(Object.isFrozen(EMOJICRYPT_ALPHABET)).toBe(true);
  });
  it('meets the rules of the data model', () => {
    expect(new Set(EMOJICRYPT_ALPHABET).size).toBe(64);
    expect(EMOJICRYPT_ALPHABET.filter((cp) => cp > 0xffff)).toHaveLength(63);
    for (const cp of EMOJICRYPT_ALPHABET) {
      const c = String.fromCodePoint(cp);
      expect(c).toMatch(/^\p{Emoji_Presentation}$/u);
      expect(c).not.toMatch(/\s|\p{White_Space}/u);
      expect(cp).not.toBe(EMOJICRYPT_MARKER);
      expect(cp).not.toBe(EMOJICRYPT_PAD);
    }
    expect(M).toBe('🧪');
    expect(P).toBe('🧷');
  });
});

describe('encode', () => {
  it.each([
    ['', M],
    ['a', M + sym(24) + sym(16) + P + P],
    ['ab', M + sym(24) + sym(22) + sym(8) + P],
    ['abc', M + sym(24) + sym(22) + sym(9) + sym(35)],
  ])('encodes %j', (text, payload) => {
    expect(emojicryptEncode(text)).toBe(payload);
  });

  it('matches Base64 of the UTF-8 bytes, with 1 + 4 × ceil(n / 3) code points', () => {
    const next = rng(1);
    for (let i = 0; i < 300; i++) {
      const text = randomText(next, 60);
      const payload = emojicryptEncode(text);
      const bytes = Buffer.from(text, 'utf8');
      expect(toBase64(payload)).toBe(bytes.toString('base64'));
      expect(Array.from(payload)).toHaveLength(1 + 4 * Math.ceil(bytes.length / 3));
      expect(payload).not.toMatch(/\s/);
    }
  });

  it('encodes a value that is not text as the empty text', () => {
    expect(emojicryptEncode(42)).toBe(M);
    expect(emojicryptEncode(null)).toBe(M);
  });
});

describe('decode', () => {
  it('restores any text, lone surrogates replaced and a leading byte-order mark dropped (property)', () => {
    const next = rng(2);
    for (let i = 0; i < 2000; i++) {
      const text = randomText(next, 80);
      let expected = wellFormed(text);
      if (expected.startsWith('\ufeff')) expected = expected.slice(1);
      expect(emojicryptDecode(emojicryptEncode(text))).toEqual({ ok: true, text: expected });
    }
  });

  it('ignores white space anywhere (property)', () => {
    const next = rng(3);
    const spaces = [' ', '\n', '\r\n', '\t', '\u00a0', '\u2003', '\u3000', '\u2029'];
    for (let i = 0; i < 300; i++) {
      const text = randomText(next, 40);
      const cps = Array.from(emojicryptEncode(text));
      const spaced = '\n\n  ' + cps.map((c) => (next() < 0.3 ? c + spaces[Math.floor(next() * spaces.length)] : c)).join('');
      const expected = wellFormed(text).replace(/^\ufeff/, '');
      expect(emojicryptDecode(spaced)).toEqual({ ok: true, text: expected });
    }
  });

  it('gives back text in any script and emoji of its own', () => {
    for (const text of ['héllo wörld', '文言文', 'עברית', '👩‍👩‍👧‍👦 family', '🧪 marker first', 'e\u0301', '\u0000nul', 'x'.repeat(10_000)]) {
      expect(emojicryptDecode(emojicryptEncode(text))).toEqual({ ok: true, text });
    }
  });

  it.each([
    ['the empty text', ''],
    ['blank text', '  \n '],
    ['plain text', 'hello'],
    ['a pad first', P + sym(1)],
    ['a lone marker half', '\ud83e'],
  ])('refuses %s as not a payload', (_label, payload) => {
    expect(emojicryptDecode(payload)).toEqual({ ok: false, error: 'not an emojicrypt payload' });
  });

  it.each([
    ['a variation selector', M + sym(24) + '\ufe0f' + sym(16) + P + P, '\ufe0f'],
    ['a letter', M + sym(24) + 'A' + P, 'A'],
    ['a second marker', M + sym(1) + M, M],
    ['a lone surrogate', M + sym(1) + '\udc00' + sym(2), '\udc00'],
    ['an emoji outside the alphabet', M + sym(1) + '😀', '😀'],
    ['a byte-order mark', M + '\ufeff' + sym(1), '\ufeff'],
  ])('fails on %s, without partial text', (_label, payload, bad) => {
    const result = emojicryptDecode(payload);
    expect(result).toEqual({ ok: false, error: `invalid emojicrypt character: ${bad}` });
    expect(result).not.toHaveProperty('text');
  });

  it('decodes short and oddly padded groups as the algorithm says', () => {
    // a final group of two symbols without pads yields three bytes, the last two zero
    expect(emojicryptDecode(M + sym(24) + sym(16))).toEqual({ ok: true, text: 'a\u0000\u0000' });
    expect(emojicryptDecode(M)).toEqual({ ok: true, text: '' });
    // a pad inside a group counts as 0 and as one pad
    expect(emojicryptDecode(M + sym(24) + sym(22) + P + sym(35))).toEqual({ ok: true, text: 'a`' }); // 0x61 0x60
    // invalid UTF-8 becomes U+FFFD
    expect(emojicryptDecode(M + sym(63) + sym(48) + P + P)).toEqual({ ok: true, text: '\ufffd' });
  });

  it('refuses values that are not text', () => {
    for (const v of [null, 5, {}, [M]]) expect(emojicryptDecode(v)).toEqual({ ok: false, error: 'not an emojicrypt payload' });
  });
});

describe('toggle', () => {
  it('encodes ordinary text and decodes a payload', () => {
    const payload = emojicryptEncode('Meet me at noon');
    expect(emojicryptToggle('Meet me at noon')).toEqual({ ok: true, text: payload });
    expect(emojicryptToggle(payload)).toEqual({ ok: true, text: 'Meet me at noon' });
    expect(emojicryptToggle(`\n\n   ${payload}\n`)).toEqual({ ok: true, text: 'Meet me at noon' });
  });
  it('encodes text that has the marker after a word', () => {
    const text = `note ${emojicryptEncode('x')}`;
    expect(emojicryptToggle(text)).toEqual({ ok: true, text: emojicryptEncode(text) });
  });
  it('reports a foreign character in a payload', () => {
    expect(emojicryptToggle(`${M}${sym(1)}z`)).toEqual({ ok: false, error: 'invalid emojicrypt character: z' });
  });
  it('encodes the empty text and non-text as the marker alone', () => {
    expect(emojicryptToggle('')).toEqual({ ok: true, text: M });
    expect(emojicryptToggle(undefined)).toEqual({ ok: true, text: M });
  });
});
