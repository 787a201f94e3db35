// SPDX-License-Identifier: GPL-3.0-or-later
// The Templates section's interface icons, imported one by one.
export { default as ArrowDown } from 'lucide/dist/esm/icons/arrow-down.mjs';
export { default as ArrowUp } from 'lucide/dist/esm/icons/arrow-up.mjs';
export { default as ChevronRight } from 'lucide/dist/esm/icons/chevron-right.mjs';
export { default as Copy } from 'lucide/dist/esm/icons/copy.mjs';
export { default as Eye } from 'lucide/dist/esm/icons/eye.mjs';
export { default as EyeOff } from 'lucide/dist/esm/icons/eye-off.mjs';
export { default as LoaderCircle } from 'lucide/dist/esm/icons/loader-circle.mjs';
export { default as Pencil } from 'lucide/dist/esm/icons/pencil.mjs';
export { default as Pin } from 'lucide/dist/esm/icons/pin.mjs';
export { default as Share } from 'lucide/dist/esm/icons/share.mjs';
export { default as Star } from 'lucide/dist/esm/icons/star.mjs';
export { default as Trash } from 'lucide/dist/esm/icons/trash-2.mjs';
export { default as X } from 'lucide/dist/esm/icons/x.mjs';
