// SPDX-License-Identifier: GPL-3.0-or-later
// The six sections of the settings window, in sidebar order, and what each one is given.
//
// A section is one component, sections/<Name>.svelte, taking `SectionProps` (it declares the
// props it uses; a section that needs none declares `let {}: Partial<SectionProps> = $props()`),
// set as its entry's `component` below. The frame creates the section when it is shown and
// discards it when the user leaves, so it starts afresh every time and re-reads whatever it
// shows from the core in its own onMount.

import type { Component } from 'svelte';
import type { IconNode } from 'lucide';
import type { QuilletConfig } from '../../engine/config';
import type { Commit, CommitNow } from '../shared/config-copy.svelte';
import { Cpu, Info, LayoutTemplate, Palette, RefreshCw, Settings } from './icons';
import About from './sections/About.svelte';
import Appearance from './sections/Appearance.svelte';
import General from './sections/General.svelte';
import Model from './sections/Model.svelte';
import Updates from './sections/Updates.svelte';
import TemplatesSection from './templates/TemplatesSection.svelte';

export type SectionId = 'general' | 'templates' | 'model' | 'appearance' | 'updates' | 'about';

/**
 * What a section receives. `config` is the window's configuration copy: read it, never change
 * it in place. Changes go through the callbacks, which merge a patch of whole top-level keys
 * into the copy (so `config` updates at once) and save it:
 * - `oncommit` queues the patch; it is written after 250 ms of quiet. For text fields while
 *   typing and sliders while dragging; call `oncommitNow({})` (or commit again with
 *   `oncommitNow`) when the field loses focus or the slider is released.
 * - `oncommitNow` queues it and writes everything pending at once. For buttons, switches,
 *   choices and saved records. Resolves when the write has finished (it never rejects: save
 *   failures are silent).
 * The frame also writes whatever is pending when the window is hidden or closed.
 */
export interface SectionProps {
  config: QuilletConfig;
  oncommit: Commit;
  oncommitNow: CommitNow;
}

export interface SectionEntry {
  id: SectionId;
  label: string;
  icon: IconNode;
  component: Component<SectionProps>;
}

export const SECTIONS: readonly SectionEntry[] = [
  { id: 'general', label: 'General', icon: Settings, component: General },
  { id: 'templates', label: 'Templates', icon: LayoutTemplate, component: TemplatesSection },
  { id: 'model', label: 'Model', icon: Cpu, component: Model },
  { id: 'appearance', label: 'Appearance', icon: Palette, component: Appearance },
  { id: 'updates', label: 'Updates', icon: RefreshCw, component: Updates },
  { id: 'about', label: 'About', icon: Info, component: About },
];
