// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window's interface icons, imported one by one (the full set loads only on demand).
export { default as Check } from 'lucide/dist/esm/icons/check.mjs';
export { default as Cpu } from 'lucide/dist/esm/icons/cpu.mjs';
export { default as ExternalLink } from 'lucide/dist/esm/icons/external-link.mjs';
export { default as Info } from 'lucide/dist/esm/icons/info.mjs';
export { default as LayoutTemplate } from 'lucide/dist/esm/icons/layout-template.mjs';
export { default as Palette } from 'lucide/dist/esm/icons/palette.mjs';
export { default as Pencil } from 'lucide/dist/esm/icons/pencil.mjs';
export { default as RefreshCw } from 'lucide/dist/esm/icons/refresh-cw.mjs';
export { default as Settings } from 'lucide/dist/esm/icons/settings.mjs';
