// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's steps in order, and what each is handed.

import type { QuilletConfig } from '../../engine/config';
import type { CommitNow } from '../shared/config-copy.svelte';
import type { WizardPlatform } from './platform';

export const STEP_NAMES = ['Welcome', 'Model', 'Template', 'Permissions', 'Try it'] as const;
export const LAST_STEP = STEP_NAMES.length - 1;

export interface StepProps {
  config: QuilletConfig;
  oncommitNow: CommitNow;
  platform: WizardPlatform;
}

/** Where a move lands: the step clamped to the range, and the furthest step reached raised to it. */
export function moveTo(target: number, furthest: number): { current: number; furthest: number } {
  const current = Math.min(Math.max(target, 0), LAST_STEP);
  return { current, furthest: Math.max(furthest, current) };
}
