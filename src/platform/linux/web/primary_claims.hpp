// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quillet::linux_backend {

// WebKitGTK claims the desktop's primary selection for any text selected in a page, the
// panel's own select-all of the captured text included. GTK applications drop their
// selection when they lose the primary selection, which would leave paste-back nothing to
// replace in an application without accessibility. While refused, this program's claims on
// the primary selection fail and the application underneath keeps its selection. The panel
// refuses them from the start, and from the moment it comes forward, until another window of
// ours has the keyboard.
// UI thread only.
void refuse_primary_claims(bool refuse);

}  // namespace quillet::linux_backend
