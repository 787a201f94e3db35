// SPDX-License-Identifier: GPL-3.0-or-later
// quillet-ipc: drives Quillet's command interface without a display, one JSON line at a time.
#include "core/commands.hpp"
#include "core/ipc_session.hpp"
#include "platform/linux/services/libsecret_store.hpp"

#include <iostream>
#include <string>

namespace {

// No windows exist here: hiding and opening windows do nothing, hotkeys cannot be grabbed.
class HeadlessDesktop final : public quillet::Desktop {
 public:
  void panel_hide() override {}
  void open_aux_window(std::string_view) override {}
  quillet::Status set_hotkey(const std::string&) override {
    return quillet::Status::failure("global hotkeys need a desktop session; quillet-ipc runs without one");
  }
};

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  // Tied, every read would flush the answers outside the session's lock, racing the
  // threads that write them.
  std::cin.tie(nullptr);
  quillet::linux_backend::LibsecretStore secrets;
  HeadlessDesktop desktop;
  quillet::UpdateFlags update_flags;
  quillet::CommandServices services{secrets, desktop, update_flags};
  quillet::TaskRunner runner;
  quillet::Dispatcher dispatcher(runner);
  quillet::register_commands(dispatcher, services);
  quillet::IpcSession session(dispatcher, std::cout);
  // A full queue stops the reading: requests wait in the pipe instead of being refused.
  for (std::string line; std::getline(std::cin, line);) {
    runner.wait_for_room();
    session.handle_line(line);
  }
  runner.join_all();  // before the session goes: running commands still report to it
  return 0;
}
