// SPDX-License-Identifier: GPL-3.0-or-later
/** The project's source-code page, set when the pages are built. */
declare const __QUILLET_SOURCE_URL__: string;
