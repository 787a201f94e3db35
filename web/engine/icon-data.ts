// SPDX-License-Identifier: GPL-3.0-or-later
// Drawings of Lucide icons for the template icon renderer.
// The icons of the built-in templates (and of the changelog's groups) are imported one
// by one and are always at hand; any other icon needs the full set, which is loaded on
// demand with a dynamic import (about 105 kB gzipped) the first time one is asked for.

import type { IconNode } from 'lucide';
import PenLine from 'lucide/dist/esm/icons/pen-line.mjs';
import Briefcase from 'lucide/dist/esm/icons/briefcase.mjs';
import CodeXml from 'lucide/dist/esm/icons/code-xml.mjs';
import Handshake from 'lucide/dist/esm/icons/handshake.mjs';
import Scissors from 'lucide/dist/esm/icons/scissors.mjs';
import Sprout from 'lucide/dist/esm/icons/sprout.mjs';
import Languages from 'lucide/dist/esm/icons/languages.mjs';
import Heart from 'lucide/dist/esm/icons/heart.mjs';
import ScrollText from 'lucide/dist/esm/icons/scroll-text.mjs';
import TrendingUp from 'lucide/dist/esm/icons/trending-up.mjs';
import FlaskConical from 'lucide/dist/esm/icons/flask-conical.mjs';
import Megaphone from 'lucide/dist/esm/icons/megaphone.mjs';
import Sparkles from 'lucide/dist/esm/icons/sparkles.mjs';
import Wrench from 'lucide/dist/esm/icons/wrench.mjs';
import Zap from 'lucide/dist/esm/icons/zap.mjs';
import CircleSmall from 'lucide/dist/esm/icons/circle-small.mjs';
import { LUCIDE_PREFIX, lucideCanonicalName, lucideKey } from './icons';

export type { IconNode };

/** Drawings always available, by kebab-case name. */
const STATIC_ICONS: ReadonlyMap<string, IconNode> = /* @__PURE__ */ new Map<string, IconNode>([
  ['pen-line', PenLine],
  ['briefcase', Briefcase],
  ['code-xml', CodeXml],
  ['handshake', Handshake],
  ['scissors', Scissors],
  ['sprout', Sprout],
  ['languages', Languages],
  ['heart', Heart],
  ['scroll-text', ScrollText],
  ['trending-up', TrendingUp],
  ['flask-conical', FlaskConical],
  ['megaphone', Megaphone],
  ['sparkles', Sparkles],
  ['wrench', Wrench],
  ['zap', Zap],
  ['circle-small', CircleSmall],
]);

let fullSet: Readonly<Record<string, IconNode>> | undefined;
let loading: Promise<Readonly<Record<string, IconNode>>> | undefined;

/** Names whose drawings are bundled with the pages (no loading needed). */
export function staticIconNames(): string[] {
  return [...STATIC_ICONS.keys()];
}

/** The drawing of an icon, by kebab-case name, if it is at hand now. */
export function iconNodeNow(name: string): IconNode | undefined {
  return STATIC_ICONS.get(name) ?? fullSet?.[lucideKey(name)];
}

/** Loads the full icon set once; later calls share the same load. A failed load may be retried. */
export function loadIconSet(): Promise<Readonly<Record<string, IconNode>>> {
  if (fullSet) return Promise.resolve(fullSet);
  loading ??= import('lucide').then(
    (module) => {
      fullSet = module.icons;
      return fullSet;
    },
    (error: unknown) => {
      loading = undefined;
      throw error;
    },
  );
  return loading;
}

/** The drawing of an icon by kebab-case name, loading the full set when needed. */
export async function loadIconNode(name: string): Promise<IconNode | undefined> {
  const now = iconNodeNow(name);
  if (now) return now;
  const set = await loadIconSet();
  return set[lucideKey(name)];
}

/** What an icon reference draws. */
export type IconView =
  | { kind: 'lucide'; name: string; node: IconNode | undefined }
  | { kind: 'text'; text: string }
  | { kind: 'none' };

/**
 * Resolves an icon reference: "lucide:" and a name of the set (PascalCase and alias lookup)
 * gives line art — `node` undefined while the full set still has to be loaded; any other
 * non-empty string (an unknown "lucide:" name included) is drawn as text.
 */
export function resolveIcon(icon: unknown): IconView {
  if (typeof icon !== 'string' || icon === '') return { kind: 'none' };
  if (icon.startsWith(LUCIDE_PREFIX)) {
    const name = lucideCanonicalName(icon.slice(LUCIDE_PREFIX.length));
    if (name !== null) return { kind: 'lucide', name, node: iconNodeNow(name) };
  }
  return { kind: 'text', text: icon };
}
