// SPDX-License-Identifier: GPL-3.0-or-later
// Types for importing single Lucide icons by file, so that a page loads only the
// drawings it names (the package declares only its index).
declare module 'lucide/dist/esm/icons/*.mjs' {
  const node: [tag: string, attrs: Record<string, string | number>][];
  export default node;
}
