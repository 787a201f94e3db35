// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/web/panel_shape.hpp"

#include <algorithm>
#include <cmath>

namespace quillet::linux_backend {

// A rectangle with rounded corners as a pixel region: rows near the top and bottom are cut
// in by the circle of the corner.
cairo_region_t* rounded_region(int width, int height, int radius) {
  radius = std::min({radius, width / 2, height / 2});
  cairo_region_t* region = cairo_region_create();
  for (int row = 0; row < radius; ++row) {
    const double dy = radius - row - 0.5;
    const int inset = static_cast<int>(std::lround(radius - std::sqrt(radius * radius - dy * dy)));
    const cairo_rectangle_int_t top{inset, row, width - 2 * inset, 1};
    const cairo_rectangle_int_t bottom{inset, height - 1 - row, width - 2 * inset, 1};
    cairo_region_union_rectangle(region, &top);
    cairo_region_union_rectangle(region, &bottom);
  }
  const cairo_rectangle_int_t middle{0, radius, width, height - 2 * radius};
  cairo_region_union_rectangle(region, &middle);
  return region;
}

}  // namespace quillet::linux_backend
