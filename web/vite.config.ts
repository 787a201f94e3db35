// SPDX-License-Identifier: GPL-3.0-or-later
import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { resolve } from 'node:path';
import { lucideNames } from './engine/tools/lucide-names-plugin.ts';
import { panelStartupChunk } from './engine/tools/panel-chunk.ts';

const pages = resolve(import.meta.dirname, 'pages');
// The build passes its own setting; the default serves preview mode and the tests.
const sourceUrl = process.env.QUILLET_SOURCE_URL || 'https://github.com/quillet-app/quillet';

export default defineConfig(({ mode }) => ({
  root: pages,
  base: './',
  plugins: [svelte({ configFile: resolve(import.meta.dirname, 'svelte.config.js') }), lucideNames()],
  define: { __QUILLET_SOURCE_URL__: JSON.stringify(sourceUrl) },
  resolve: mode === 'test' ? { conditions: ['browser'] } : undefined,
  build: {
    outDir: resolve(import.meta.dirname, 'dist'),
    emptyOutDir: true,
    // The pages run under a strict content policy: no inline scripts, no eval.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        panel: resolve(pages, 'panel.html'),
        settings: resolve(pages, 'settings.html'),
        wizard: resolve(pages, 'wizard.html'),
        update: resolve(pages, 'update.html'),
      },
      output: { codeSplitting: { groups: [{ name: panelStartupChunk(pages), debugName: 'panel-base' }] } },
    },
  },
  test: {
    root: import.meta.dirname,
    include: ['engine/**/*.test.ts', 'bridge/**/*.test.ts', 'pages/**/*.test.ts', 'tests/**/*.test.ts'],
    environment: 'node',
  },
}));
