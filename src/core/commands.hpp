#pragma once

#include "core/desktop.hpp"
#include "core/dispatcher.hpp"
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
};

void register_commands(Dispatcher& dispatcher, CommandServices& services);

}  // namespace quillet
