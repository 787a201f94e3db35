// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/launch_extension.hpp"

namespace quillet {

void extend_launch(linux_backend::Launcher& /*launcher*/) {}

}  // namespace quillet
