// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/app/launcher.hpp"

namespace quillet {

// What a build adds to Quillet before it runs. The program users run adds nothing
// (plain_launch.cpp); the end-to-end tests' build attaches its test hook here.
void extend_launch(linux_backend::Launcher& launcher);

}  // namespace quillet
