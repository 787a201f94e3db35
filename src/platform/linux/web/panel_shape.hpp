// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cairo.h>

namespace quillet::linux_backend {

// Every opening of the panel starts this size (logical pixels).
inline constexpr int kCompactWidth = 640;
inline constexpr int kCompactHeight = 72;
// The page's sheet has this corner radius (logical pixels).
inline constexpr int kCornerRadius = 16;

// A rectangle with rounded corners as a pixel region; the caller destroys it.
cairo_region_t* rounded_region(int width, int height, int radius);

}  // namespace quillet::linux_backend
