// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::linux_backend {

// Toolkits whose text interface departs from the text the user typed, as their
// `ToolkitName` names them; every other toolkit is taken at its word.
enum class Toolkit { Other, Gecko, Chromium };

Toolkit toolkit_named(std::string_view toolkit_name);

// The text the user selected, from what the toolkit answered for the selection's range;
// nothing when that answer cannot be trusted.
//  - Gecko counts in UTF-16 units and pads every character beyond the basic plane with one
//    U+FEFF, which is dropped again.
//  - U+FFFC stands for an embedded object (an image, a line break, a nested block), not for
//    anything the user typed: the answer is not the text a copy would give.
std::optional<std::string> selected_as_typed(Toolkit toolkit, std::string_view answered);

// Chromium's selection offsets fall one short for every character beyond the basic plane
// before them, while its text is counted in characters. The selected part of `whole` (the
// object's whole text) for the offsets Chromium answered; nothing when the offsets fit more
// than one range (a boundary next to such a character could lie on either side of it) or
// none.
std::optional<std::string> chromium_selected(std::string_view whole, int start, int end);

// Whether "nothing selected" is believed: browsers answer so for a selection they hold on
// another object, or before their tree has caught up with the page.
bool believes_empty_selection(Toolkit toolkit);

// Whether deleting and inserting through the editable-text interface is known to replace
// exactly the selection.
bool replaces_exactly(Toolkit toolkit);

}  // namespace quillet::linux_backend
