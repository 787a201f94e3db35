// SPDX-License-Identifier: GPL-3.0-or-later
// The Model section's interface icons, imported one by one.
export { default as Check } from 'lucide/dist/esm/icons/check.mjs';
export { default as LoaderCircle } from 'lucide/dist/esm/icons/loader-circle.mjs';
export { default as RefreshCw } from 'lucide/dist/esm/icons/refresh-cw.mjs';
export { default as Trash2 } from 'lucide/dist/esm/icons/trash-2.mjs';
export { default as TriangleAlert } from 'lucide/dist/esm/icons/triangle-alert.mjs';
export { default as X } from 'lucide/dist/esm/icons/x.mjs';
