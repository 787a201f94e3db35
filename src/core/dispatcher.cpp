// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/dispatcher.hpp"

#include "support/echo.hpp"

#include <exception>

namespace quillet {

void Dispatcher::add_sync(std::string name, SyncHandler handler) {
  commands_[std::move(name)] = Entry{std::move(handler), nullptr};
}

void Dispatcher::add_async(std::string name, AsyncHandler handler) {
  commands_[std::move(name)] = Entry{nullptr, std::move(handler)};
}

bool Dispatcher::has(std::string_view name) const { return commands_.find(name) != commands_.end(); }

void Dispatcher::dispatch(std::string_view name, const Json& args, const ChannelOpener& open_channel, Reply reply) {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    reply(Outcome::failure("command " + clip_echo(name) + " not found"));
    return;
  }
  const CommandArgs command_args(it->first, args, open_channel);
  try {
    if (it->second.sync) {
      reply(it->second.sync(command_args));
      return;
    }
    auto work = it->second.async(command_args);
    auto run = [work = std::move(work), reply] {
      try {
        reply(work());
      } catch (const std::exception& error) {
        reply(Outcome::failure(library_message(error)));
      }
    };
    if (!runner_.spawn(std::move(run))) reply(Outcome::failure(kBusyMessage));
  } catch (const std::exception& error) {
    reply(Outcome::failure(library_message(error)));
  }
}

}  // namespace quillet
