// SPDX-License-Identifier: GPL-3.0-or-later
// The interface icons the pages draw, imported one by one (the full set loads only on demand).
export { default as ArrowRight } from 'lucide/dist/esm/icons/arrow-right.mjs';
export { default as Check } from 'lucide/dist/esm/icons/check.mjs';
export { default as ChevronDown } from 'lucide/dist/esm/icons/chevron-down.mjs';
export { default as CircleX } from 'lucide/dist/esm/icons/circle-x.mjs';
export { default as Clock } from 'lucide/dist/esm/icons/clock.mjs';
export { default as Dot } from 'lucide/dist/esm/icons/dot.mjs';
export { default as LoaderCircle } from 'lucide/dist/esm/icons/loader-circle.mjs';
export { default as Lock } from 'lucide/dist/esm/icons/lock.mjs';
export { default as Minus } from 'lucide/dist/esm/icons/minus.mjs';
export { default as Pin } from 'lucide/dist/esm/icons/pin.mjs';
export { default as TriangleAlert } from 'lucide/dist/esm/icons/triangle-alert.mjs';
export { default as X } from 'lucide/dist/esm/icons/x.mjs';
