// SPDX-License-Identifier: GPL-3.0-or-later
// Release notes to changelog blocks.

export type ChangelogBlock =
  | { kind: 'paragraph'; text: string }
  | { kind: 'group'; heading: string | null; icon: string; items: string[] };

const HEADING = /^#{1,6}\s+(\S.*)$/s;
const BULLET = /^[-*]\s+(\S.*)$/s;

/** Lucide icon of a group, by its heading. */
export function changelogIcon(heading: string | null): string {
  switch (heading?.trim().toLowerCase()) {
    case 'added':
      return 'sparkles';
    case 'fixed':
      return 'wrench';
    case 'improved':
      return 'zap';
    default:
      return 'circle-small';
  }
}

/** Paragraphs, or groups of bullet items under headings. Absent or blank notes give no blocks. */
export function parseChangelog(notes: unknown): ChangelogBlock[] {
  if (typeof notes !== 'string') return [];
  const text = notes.trim();
  if (text === '') return [];
  const lines = text.split(/\r?\n/).map((line) => line.trim());

  if (!lines.some((line) => HEADING.test(line) || BULLET.test(line))) {
    return text
      .split(/\n\s*\n/)
      .map((piece) => piece.replace(/\s+/g, ' ').trim())
      .filter((piece) => piece !== '')
      .map((piece) => ({ kind: 'paragraph', text: piece }));
  }

  const blocks: ChangelogBlock[] = [];
  let heading: string | null = null;
  let seenHeading = false;
  let items: string[] = [];
  const close = () => {
    if (items.length > 0) blocks.push({ kind: 'group', heading, icon: changelogIcon(heading), items });
    items = [];
  };
  for (const line of lines) {
    if (line === '') continue;
    const h = HEADING.exec(line);
    if (h) {
      close();
      heading = (h[1] as string).trim();
      seenHeading = true;
      continue;
    }
    const b = BULLET.exec(line);
    if (b) items.push((b[1] as string).trim());
    else if (!seenHeading) items.push(line);
  }
  close();
  return blocks;
}
