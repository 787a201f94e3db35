// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the panel's start-up code in one chunk beside its own. By default each set of pages
// that shares modules gets a chunk of its own, so every module another page shares with the
// panel splits the panel's start-up into more files, each with its own import and export
// glue. Here every module the panel imports statically (outside its own folder) goes into one
// chunk; the other pages load it whole, which costs them a little and the panel nothing.
import { resolve, sep } from 'node:path';

interface ModuleGraph {
  getModuleInfo(id: string): { importedIds: readonly string[] } | null;
}

export function panelStartupChunk(pagesFolder: string): (id: string, graph: ModuleGraph) => string | null {
  const entry = resolve(pagesFolder, 'panel', 'main.ts');
  const ownFolder = resolve(pagesFolder, 'panel') + sep;
  let reached: Set<string> | null = null;

  function staticallyReached(graph: ModuleGraph): Set<string> {
    const seen = new Set<string>([entry]);
    const queue = [entry];
    for (let id = queue.pop(); id !== undefined; id = queue.pop()) {
      for (const next of graph.getModuleInfo(id)?.importedIds ?? []) {
        if (!seen.has(next)) {
          seen.add(next);
          queue.push(next);
        }
      }
    }
    return seen;
  }

  return (id, graph) => {
    reached ??= staticallyReached(graph);
    return reached.has(id) && !id.startsWith(ownFolder) ? 'panel-base' : null;
  };
}
