// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/desktop.hpp"
#include "core/dispatcher.hpp"
#include "core/ordered_lane.hpp"
#include "core/updater.hpp"
#include "outbound/commands.hpp"
#include "persistence/secrets.hpp"

#include <string_view>

namespace quillet {

// Everything the commands act on; owned by the application (or the headless tool).
struct CommandServices {
  SecretStore& secrets;
  Desktop& desktop;
  UpdateFlags& update_flags;
  OutboundServices outbound{};  // the relay and the approval registry: one of each per process
  OrderedLane secret_calls{};   // the keyring's calls, in call order, off the delivering thread
  OrderedLane history_calls{};  // the history file's calls, likewise
};

void register_commands(Dispatcher& dispatcher, CommandServices& services);

}  // namespace quillet
