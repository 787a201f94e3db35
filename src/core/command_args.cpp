// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/command_args.hpp"

namespace quillet {


CommandArgs::CommandArgs(std::string_view command, const Json& args, const ChannelOpener& open_channel)
    : command_(command), args_(args), open_channel_(open_channel) {}

void CommandArgs::fail(std::string_view key, std::string_view type, bool missing) const {
  std::string message = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: ";
  message += missing ? "missing required key " : "expected " + std::string(type) + " for key ";
  message += std::string(key);
  throw ArgumentError(message);
}

const Json& CommandArgs::require(std::string_view key, std::string_view type) const {
  if (!args_.is_object()) fail(key, type, true);
  auto it = args_.find(key);
  if (it == args_.end()) fail(key, type, true);
  return *it;
}

std::string CommandArgs::string(std::string_view key) const {
  const Json& value = require(key, "a string");
  if (!value.is_string()) fail(key, "a string", false);
  return value.get<std::string>();
}

bool CommandArgs::boolean(std::string_view key) const {
  const Json& value = require(key, "a boolean");
  if (!value.is_boolean()) fail(key, "a boolean", false);
  return value.get<bool>();
}

const Json& CommandArgs::object(std::string_view key) const {
  const Json& value = require(key, "an object");
  if (!value.is_object()) fail(key, "an object", false);
  return value;
}

ChannelPtr CommandArgs::channel(std::string_view key) const {
  const Json& value = require(key, "a channel");
  ChannelPtr channel = open_channel_ ? open_channel_(value) : nullptr;
  if (!channel) fail(key, "a channel", false);
  return channel;
}

}  // namespace quillet
