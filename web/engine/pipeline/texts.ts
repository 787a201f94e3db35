// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the pipeline prompts that the panel and the template editor show.

import { NETWORK_CAUTION_NOTE } from './danger';

export const CONSENT_SHEET = {
  label: (templateName: string) => `Review before running ${templateName}`,
  title: (templateName: string) => `"${templateName}" runs commands on your computer`,
  text: "Review every step below before it runs for the first time. Steps can read the text you're transforming, including anything from your clipboard or selection.",
  stepKind: { llm: 'Model', command: 'Runs on your computer', assist: 'Assist — proposes a command' },
  llmNote: 'Sends your text to your configured model',
  assistNote: (goal: string) => `Will propose a command for "${goal}" — you approve it before it runs`,
  networkNote: NETWORK_CAUTION_NOTE,
  cancel: 'Cancel',
  runOnce: 'Run once',
  alwaysAllow: 'Always allow this template',
} as const;

export const DANGER_CONFIRMATION = {
  label: 'Confirm a flagged command',
  title: 'This looks destructive — are you sure?',
  cancel: 'Cancel',
  runAnyway: 'Run anyway',
} as const;

export const ASSIST_CARD = {
  label: (goal: string) => `Proposed command for ${goal}`,
  badge: 'Assist',
  fieldLabel: 'Proposed command — edit before running',
  pill: 'runs on your computer',
  networkNote: NETWORK_CAUTION_NOTE,
  run: 'Run',
  reviewAndRun: 'Review & run',
  armed: (reason: string) => `This looks destructive — ${reason}. Are you sure?`,
  neverMind: 'Never mind',
  runAnyway: 'Run anyway',
  skip: 'Skip',
} as const;

export const PROGRESS_LIST = {
  llmLabel: 'Model rewrite',
  status: { running: 'running', done: 'done', error: 'error', skipped: 'skipped' },
} as const;
