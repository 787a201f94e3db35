// SPDX-License-Identifier: GPL-3.0-or-later
// Emojicrypt: Base64's bit layout over the UTF-8 bytes of a text, written
// with 64 emoji after a marker, padded with a pin.

/** U+1F9EA 🧪 — every payload begins with it. */
export const EMOJICRYPT_MARKER = 0x1f9ea;
/** U+1F9F7 🧷 — fills the data-less positions of a final group, as "=" does in Base64. */
export const EMOJICRYPT_PAD = 0x1f9f7;

/**
 * The alphabet, frozen: position v stands for the 6-bit value v (Base64's letter at the
 * same position). 63 code points outside the Basic Multilingual Plane and one inside
 * (U+2B50), each a single code point with default emoji presentation. Never change it:
 * payloads made by one installation must decode in every other.
 */
export const EMOJICRYPT_ALPHABET: readonly number[] = /* @__PURE__ */ Object.freeze([
  // 0–31: animals
  0x1f436, 0x1f431, 0x1f42d, 0x1f439, 0x1f430, 0x1f98a, 0x1f43b, 0x1f43c,
  0x1f428, 0x1f42f, 0x1f981, 0x1f42e, 0x1f437, 0x1f438, 0x1f435, 0x1f414,
  0x1f427, 0x1f426, 0x1f424, 0x1f986, 0x1f989, 0x1f43a, 0x1f417, 0x1f434,
  0x1f984, 0x1f41d, 0x1f41b, 0x1f98b, 0x1f40c, 0x1f41e, 0x1f422, 0x1f40d,
  // 32–55: fruit and food
  0x1f34e, 0x1f350, 0x1f34a, 0x1f34b, 0x1f34c, 0x1f349, 0x1f347, 0x1f353,
  0x1f352, 0x1f351, 0x1f34d, 0x1f95d, 0x1f965, 0x1f951, 0x1f346, 0x1f955,
  0x1f33d, 0x1f966, 0x1f344, 0x1f95c, 0x1f35e, 0x1f9c0, 0x1f355, 0x1f354,
  // 56–63: odds and ends
  0x1f335, 0x1f33b, 0x1f319, 0x1f525, 0x1f308, 0x1f369, 0x1f388, 0x2b50,
]);

export type CodecResult = { ok: true; text: string } | { ok: false; error: string };

export const NOT_A_PAYLOAD = 'not an emojicrypt payload';
export const INVALID_CHARACTER = 'invalid emojicrypt character: ';

const MARKER_TEXT = String.fromCodePoint(EMOJICRYPT_MARKER);
const PAD_HI = 0xd83e; // U+1F9F7 in UTF-16
const PAD_LO = 0xddf7;
const PAD_CODE = 65;
const TABLE_BASE = 0x1f000;

interface Tables {
  /** UTF-16 code units of every symbol (a BMP symbol has LO 0), for building payloads fast. */
  hi: Uint16Array;
  lo: Uint16Array;
  /** Value + 1 of the code points from TABLE_BASE, PAD_CODE for the pad, 0 for anything else. */
  table: Uint8Array;
  bmp: Map<number, number>;
  utf8Encoder: TextEncoder;
  /** Default options: invalid or incomplete sequences become U+FFFD; a leading byte-order mark is dropped. */
  utf8Decoder: TextDecoder;
  /** Native and several times faster than String.fromCharCode on large payloads; needs little-endian. */
  utf16Decoder: TextDecoder | null;
}

let built: Tables | undefined;

// Built at first use, so that a page that does not use the codec pays nothing for it.
function tables(): Tables {
  if (built) return built;
  const hi = new Uint16Array(64);
  const lo = new Uint16Array(64);
  const table = new Uint8Array(0x1000);
  const bmp = new Map<number, number>();
  EMOJICRYPT_ALPHABET.forEach((cp, v) => {
    const s = String.fromCodePoint(cp);
    hi[v] = s.charCodeAt(0);
    lo[v] = s.length === 2 ? s.charCodeAt(1) : 0;
    if (cp >= TABLE_BASE && cp < TABLE_BASE + table.length) table[cp - TABLE_BASE] = v + 1;
    else bmp.set(cp, v);
  });
  table[EMOJICRYPT_PAD - TABLE_BASE] = PAD_CODE;
  let utf16Decoder: TextDecoder | null = null;
  try {
    if (new Uint8Array(new Uint16Array([1]).buffer)[0] === 1) utf16Decoder = new TextDecoder('utf-16le', { ignoreBOM: true });
  } catch {
    utf16Decoder = null;
  }
  built = { hi, lo, table, bmp, utf8Encoder: new TextEncoder(), utf8Decoder: new TextDecoder('utf-8'), utf16Decoder };
  return built;
}

// "White space" is Unicode's White_Space property.
const WHITE_SPACE_ALL = /\p{White_Space}+/gu;
const WHITE_SPACE_LEADING = /^\p{White_Space}+/u;

function unitsToString(units: Uint16Array, length: number): string {
  const decoder = tables().utf16Decoder;
  if (decoder) return decoder.decode(units.subarray(0, length));
  const parts: string[] = [];
  const chunk = 8192;
  for (let i = 0; i < length; i += chunk) {
    parts.push(String.fromCharCode.apply(null, units.subarray(i, Math.min(i + chunk, length)) as unknown as number[]));
  }
  return parts.join('');
}

/** Encodes a text (a value that is not a string counts as the empty text). Never fails. */
export function emojicryptEncode(text: unknown): string {
  const { hi, lo: low, utf8Encoder } = tables();
  const bytes = utf8Encoder.encode(typeof text === 'string' ? text : '');
  const out = new Uint16Array(Math.ceil(bytes.length / 3) * 8);
  let o = 0;
  const symbol = (v: number) => {
    out[o++] = hi[v] as number;
    const lo = low[v] as number;
    if (lo !== 0) out[o++] = lo;
  };
  const pad = () => {
    out[o++] = PAD_HI;
    out[o++] = PAD_LO;
  };
  const full = bytes.length - (bytes.length % 3);
  for (let i = 0; i < full; i += 3) {
    const n = ((bytes[i] as number) << 16) | ((bytes[i + 1] as number) << 8) | (bytes[i + 2] as number);
    symbol(n >> 18);
    symbol((n >> 12) & 63);
    symbol((n >> 6) & 63);
    symbol(n & 63);
  }
  if (full < bytes.length) {
    const two = bytes.length - full === 2;
    const n = ((bytes[full] as number) << 16) | (two ? (bytes[full + 1] as number) << 8 : 0);
    symbol(n >> 18);
    symbol((n >> 12) & 63);
    if (two) symbol((n >> 6) & 63);
    else pad();
    pad();
  }
  return MARKER_TEXT + unitsToString(out, o);
}

/**
 * Decodes a payload; white space anywhere is ignored. Fails with "not an emojicrypt
 * payload" or "invalid emojicrypt character: <character>", never with partial text.
 */
export function emojicryptDecode(payload: unknown): CodecResult {
  if (typeof payload !== 'string') return { ok: false, error: NOT_A_PAYLOAD };
  const { table, bmp, utf8Decoder } = tables();
  const lookup = (cp: number): number => {
    if (cp >= TABLE_BASE && cp < TABLE_BASE + table.length) return table[cp - TABLE_BASE] as number;
    const v = bmp.get(cp);
    return v === undefined ? 0 : v + 1;
  };
  const s = payload.replace(WHITE_SPACE_ALL, '');
  const first = s.codePointAt(0);
  if (first !== EMOJICRYPT_MARKER) return { ok: false, error: NOT_A_PAYLOAD };

  // At most one symbol per UTF-16 unit, so this bounds the groups.
  const bytes = new Uint8Array(Math.ceil((s.length - 2) / 4) * 3 + 3);
  let b = 0;
  const values = [0, 0, 0, 0];
  let inGroup = 0;
  let pads = 0;
  const flush = () => {
    for (let k = inGroup; k < 4; k++) values[k] = 0;
    const n = (values[0] as number) * 262144 + (values[1] as number) * 4096 + (values[2] as number) * 64 + (values[3] as number);
    bytes[b++] = (n >> 16) & 255;
    if (pads < 2) bytes[b++] = (n >> 8) & 255;
    if (pads === 0) bytes[b++] = n & 255;
    inGroup = 0;
    pads = 0;
  };

  for (let i = 2; i < s.length; ) {
    let cp = s.charCodeAt(i++);
    if (cp >= 0xd800 && cp < 0xdc00 && i < s.length) {
      const low = s.charCodeAt(i);
      if (low >= 0xdc00 && low < 0xe000) {
        cp = (cp - 0xd800) * 0x400 + (low - 0xdc00) + 0x10000;
        i++;
      }
    }
    const code = lookup(cp);
    if (code === 0) return { ok: false, error: INVALID_CHARACTER + String.fromCodePoint(cp) };
    if (code === PAD_CODE) pads++;
    values[inGroup++] = code === PAD_CODE ? 0 : code - 1;
    if (inGroup === 4) flush();
  }
  if (inGroup > 0) flush();
  return { ok: true, text: utf8Decoder.decode(bytes.subarray(0, b)) };
}

/** Decodes when the text, after leading white space, starts with the marker; encodes otherwise. */
export function emojicryptToggle(text: unknown): CodecResult {
  const s = typeof text === 'string' ? text : '';
  if (s.replace(WHITE_SPACE_LEADING, '').codePointAt(0) === EMOJICRYPT_MARKER) return emojicryptDecode(s);
  return { ok: true, text: emojicryptEncode(s) };
}
