// Answers and statuses shared by the pipeline prompts and their callers.

export type ConsentAnswer = 'once' | 'always' | 'cancel';

export type StepStatus = 'pending' | 'running' | 'done' | 'error' | 'skipped';

/** Grows a text field with its content up to `maxHeight` pixels; beyond that it scrolls. */
export function growTextField(field: HTMLTextAreaElement, maxHeight: number): void {
  field.style.height = 'auto';
  const height = Math.min(field.scrollHeight, maxHeight);
  field.style.height = `${height}px`;
  field.style.overflowY = field.scrollHeight > maxHeight ? 'auto' : 'hidden';
}
