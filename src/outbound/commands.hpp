// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/dispatcher.hpp"
#include "outbound/approval.hpp"
#include "outbound/http.hpp"
#include "outbound/pipeline.hpp"

namespace quillet {

// The relay with its cancellation registry, the approval registry and the command runner:
// one of each for the life of the process.
struct OutboundServices {
  StreamRelay relay;
  ApprovalRegistry approvals;
  CommandRunner runner;
};

// stream_request, cancel_request, approve_command and run_command_step.
void register_outbound_commands(Dispatcher& dispatcher, OutboundServices& services);

}  // namespace quillet
