// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the module "virtual:lucide-names" from the installed `lucide` package: the icon
// set's kebab-case names (sorted) and its alias keys with the name each one stands for.
// Names only, so that validation and search run at a page's start without the drawings.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';

const MODULE_ID = 'virtual:lucide-names';
const RESOLVED_ID = '\0' + MODULE_ID;
const EXPORT_LINE = /^export \{ (.+) \} from '\.\/icons\/([a-z0-9-]+)\.mjs';$/;

const pascal = (kebab: string): string =>
  kebab
    .split('-')
    .filter((part) => part !== '')
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join('');

const byCodeUnits = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

function exportedKeys(list: string): string[] {
  return list.split(', ').map((item) => {
    const key = /^default as ([A-Za-z0-9]+)$/.exec(item)?.[1];
    if (!key) throw new Error(`lucide: unexpected export "${item}"`);
    return key;
  });
}

function moduleSource(): string {
  const packageDir = dirname(createRequire(import.meta.url).resolve('lucide/package.json'));
  const version = (JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8')) as { version: string }).version;
  const index = readFileSync(join(packageDir, 'dist/esm/iconsAndAliases.mjs'), 'utf8');
  const names: string[] = [];
  const aliases: string[] = [];
  for (const line of index.split('\n')) {
    const match = EXPORT_LINE.exec(line);
    if (!match?.[1] || !match[2]) continue;
    const name = match[2];
    const canonical = pascal(name);
    const keys = exportedKeys(match[1]);
    if (!keys.includes(canonical)) throw new Error(`lucide: ${name} has no export named ${canonical}`);
    names.push(name);
    for (const key of keys) if (key !== canonical) aliases.push(`${key}:${name}`);
  }
  names.sort(byCodeUnits);
  aliases.sort(byCodeUnits);
  return [
    `export const LUCIDE_VERSION = ${JSON.stringify(version)};`,
    `export const LUCIDE_NAMES_TEXT = ${JSON.stringify(names.join(' '))};`,
    `export const LUCIDE_ALIASES_TEXT = ${JSON.stringify(aliases.join(' '))};`,
  ].join('\n');
}

export function lucideNames(): Plugin {
  return {
    name: 'quillet-lucide-names',
    resolveId: (id) => (id === MODULE_ID ? RESOLVED_ID : undefined),
    load: (id) => (id === RESOLVED_ID ? moduleSource() : undefined),
  };
}
