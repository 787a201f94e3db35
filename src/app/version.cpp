// SPDX-License-Identifier: GPL-3.0-or-later
// The program's version, kept in its own object so that a test build can link another one.
#include "core/app_settings.hpp"

namespace quillet {

std::string_view app_version() { return QUILLET_APP_VERSION; }

}  // namespace quillet
