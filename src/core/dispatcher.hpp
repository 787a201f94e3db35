// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/command_args.hpp"
#include "core/outcome.hpp"
#include "core/task_runner.hpp"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace quillet {

using Reply = std::function<void(Outcome)>;

// The answer to an asynchronous call that arrives while too many others are waiting.
inline constexpr const char* kBusyMessage = "busy: too many calls are waiting; try again when some have finished";
// A synchronous command reads its arguments and runs to completion on the calling thread.
using SyncHandler = std::function<Outcome(const CommandArgs&)>;
// An asynchronous command reads its arguments on the calling thread and returns the work
// to run on the task runner; the call settles when that work returns.
using AsyncHandler = std::function<std::function<Outcome()>(const CommandArgs&)>;

// Dispatches page calls by exact command name.
class Dispatcher {
 public:
  explicit Dispatcher(TaskRunner& runner) : runner_(runner) {}

  void add_sync(std::string name, SyncHandler handler);
  void add_async(std::string name, AsyncHandler handler);
  bool has(std::string_view name) const;

  // `reply` is called exactly once: at once for synchronous commands and refusals,
  // from a task thread for asynchronous ones.
  void dispatch(std::string_view name, const Json& args, const ChannelOpener& open_channel, Reply reply);

 private:
  struct Entry {
    SyncHandler sync;
    AsyncHandler async;
  };
  TaskRunner& runner_;
  std::map<std::string, Entry, std::less<>> commands_;
};

}  // namespace quillet
