// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbound/commands.hpp"

#include <stdexcept>

namespace quillet {

namespace {

StreamRequest read_stream_request(const CommandArgs& args) {
  try {
    return parse_stream_request(args.object("req"));
  } catch (const std::invalid_argument& error) {
    throw ArgumentError(std::string("invalid args `req` for command `stream_request`: ") + error.what());
  }
}

}  // namespace

void register_outbound_commands(Dispatcher& dispatcher, OutboundServices& services) {
  dispatcher.add_async("stream_request", [&relay = services.relay](const CommandArgs& args) {
    StreamRequest request = read_stream_request(args);
    ChannelPtr on_event = args.channel("onEvent");
    return std::function<Outcome()>([&relay, request = std::move(request), on_event = std::move(on_event)] {
      relay.stream_request(request, on_event);
      return Outcome::success();
    });
  });
  dispatcher.add_sync("cancel_request", [&relay = services.relay](const CommandArgs& args) {
    relay.cancel_request(args.string("id"));
    return Outcome::success();
  });
  dispatcher.add_sync("approve_command", [&approvals = services.approvals](const CommandArgs& args) {
    return Outcome::success(approvals.approve_command(args.string("command")));
  });
  // The token is spent in call order; the command then runs off the delivering thread, which
  // stays free for the hotkey, the windows and every other call for as long as it runs.
  dispatcher.add_async("run_command_step", [&services](const CommandArgs& args) {
    std::string command = args.string("command");
    std::string input = args.string("stdin");
    const Status approval = services.approvals.consume(args.string("token"), command);
    return std::function<Outcome()>([&runner = services.runner, approval, command = std::move(command),
                                     input = std::move(input)] {
      if (!approval.ok()) return Outcome::failure(approval.error());
      const auto result = runner.run_approved(command, input);
      return result.ok() ? Outcome::success(to_json(result.value())) : Outcome::failure(result.error());
    });
  });
}

}  // namespace quillet
