// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/channel.hpp"
#include "core/outcome.hpp"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillet {

// Thrown while a handler reads its arguments, before the operation starts.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Turns the transport's channel placeholder into a live channel; nullptr when it is not one.
using ChannelOpener = std::function<ChannelPtr(const Json& placeholder)>;

// Typed access to a command's JSON arguments. Keys that are not asked for are ignored.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const Json& args, const ChannelOpener& open_channel);

  std::string string(std::string_view key) const;
  bool boolean(std::string_view key) const;
  const Json& object(std::string_view key) const;
  ChannelPtr channel(std::string_view key) const;

 private:
  const Json& require(std::string_view key, std::string_view type) const;
  [[noreturn]] void fail(std::string_view key, std::string_view type, bool missing) const;

  std::string_view command_;
  const Json& args_;
  const ChannelOpener& open_channel_;
};

}  // namespace quillet
