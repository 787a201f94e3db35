// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/commands.hpp"

#include "capture/selection.hpp"
#include "persistence/config_io.hpp"
#include "persistence/history.hpp"

#include <cstdio>

namespace quillet {

namespace {

Outcome from_status(const Status& status) {
  return status.ok() ? Outcome::success() : Outcome::failure(status.error());
}

Outcome from_text(const Result<std::string>& text) {
  return text.ok() ? Outcome::success(text.value()) : Outcome::failure(text.error());
}

// Null, or where an unreadable stored file was kept, so that the page can tell the user.
Outcome config_written(const Result<std::optional<KeptConfig>>& written) {
  if (!written.ok()) return Outcome::failure(written.error());
  const auto& kept = written.value();
  if (!kept) return Outcome::success();
  std::fprintf(stderr, "quillet: config.json could not be read (%s); kept it as %s and saved the new settings\n",
               kept->reason.c_str(), kept->path.c_str());
  return Outcome::success(Json{{"keptAs", kept->path.string()}, {"reason", kept->reason}});
}

// The work of a call, to run off the delivering thread once every call that came before it
// in `lane` has finished. The place is taken now, on the delivering thread, in arrival order.
std::function<Outcome()> in_turn(OrderedLane& lane, std::function<Outcome()> call) {
  return [&lane, place = lane.take_place(), call = std::move(call)] { return lane.run_in_turn(place, call); };
}

// Each history write waits for the disk: the calls run off the delivering thread (the UI
// thread, which a paste-back right after the append needs), one at a time and in order.
void register_file_commands(Dispatcher& d, OrderedLane& history_lane) {
  d.add_sync("read_config", [](const CommandArgs&) { return from_text(read_config()); });
  d.add_sync("write_config", [](const CommandArgs& a) { return config_written(write_config(a.string("json"))); });
  d.add_async("history_read", [&history_lane](const CommandArgs&) {
    return in_turn(history_lane, [] { return from_text(history_read()); });
  });
  d.add_async("history_append", [&history_lane](const CommandArgs& a) {
    return in_turn(history_lane, [entry = a.string("entryJson")] { return from_status(history_append(entry)); });
  });
  d.add_async("history_clear", [&history_lane](const CommandArgs&) {
    return in_turn(history_lane, [] { return from_status(history_clear()); });
  });
}

// The keyring may ask the user to unlock it and wait for the answer: its calls run off the
// delivering thread, one at a time and in the order they came.
void register_secret_commands(Dispatcher& d, SecretStore& secrets, OrderedLane& lane) {
  d.add_async("secret_get", [&secrets, &lane](const CommandArgs& a) {
    return in_turn(lane, [&secrets, account = a.string("account")] {
      auto value = secrets.get(account);
      if (!value.ok()) return Outcome::failure(value.error());
      return value.value() ? Outcome::success(*value.value()) : Outcome::success();
    });
  });
  d.add_async("secret_set", [&secrets, &lane](const CommandArgs& a) {
    return in_turn(lane, [&secrets, account = a.string("account"), value = a.string("value")] {
      return from_status(secrets.set(account, value));
    });
  });
  d.add_async("secret_delete", [&secrets, &lane](const CommandArgs& a) {
    return in_turn(lane, [&secrets, account = a.string("account")] { return from_status(secrets.remove(account)); });
  });
}

void register_window_commands(Dispatcher& d, Desktop& desktop, UpdateFlags& flags) {
  d.add_sync("panel_hide", [&desktop](const CommandArgs&) {
    desktop.panel_hide();
    return Outcome::success();
  });
  d.add_sync("set_hotkey",
             [&desktop](const CommandArgs& a) { return from_status(desktop.set_hotkey(a.string("accel"))); });
  d.add_sync("pause_hotkey",
             [&desktop](const CommandArgs& a) { return from_status(desktop.pause_hotkey(a.boolean("paused"))); });
  d.add_sync("open_update_window", [&desktop](const CommandArgs&) {
    desktop.open_aux_window("update");
    return Outcome::success();
  });
  d.add_sync("update_dismiss", [&flags](const CommandArgs&) {
    flags.dismiss();
    return Outcome::success();
  });
  d.add_sync("update_dismissed", [&flags](const CommandArgs&) { return Outcome::success(flags.dismissed()); });
  d.add_sync("install_lock_acquire",
             [&flags](const CommandArgs&) { return Outcome::success(flags.acquire_install_lock()); });
  d.add_sync("install_lock_release", [&flags](const CommandArgs&) {
    flags.release_install_lock();
    return Outcome::success();
  });
}

void register_capture_commands(Dispatcher& d, Desktop& desktop) {
  d.add_sync("ax_trusted",
             [&desktop](const CommandArgs& a) { return Outcome::success(desktop.ax_trusted(a.boolean("prompt"))); });
  d.add_sync("ax_bus_available", [&desktop](const CommandArgs&) { return Outcome::success(desktop.ax_bus_available()); });
  // The capture needs the UI thread's event loop to talk to the clipboard, so it runs as a task.
  d.add_async("capture_selection", [&desktop](const CommandArgs&) {
    return std::function<Outcome()>([&desktop] {
      const auto text = desktop.capture_selection();
      return text ? Outcome::success(*text) : Outcome::success();
    });
  });
  d.add_sync("last_capture_diag",
             [](const CommandArgs&) { return Outcome::success(diag_json(LAST_CAPTURE_DIAG.get())); });
  d.add_async("paste_back", [&desktop](const CommandArgs& a) {
    return std::function<Outcome()>([&desktop, text = a.string("text")] {
      const auto pasted = desktop.paste_back(text);
      if (!pasted.ok()) return Outcome::failure(pasted.error());
      return pasted.value() ? Outcome::success(*pasted.value()) : Outcome::success();
    });
  });
  d.add_sync("session_paths",
             [&desktop](const CommandArgs&) { return Outcome::success(session_paths_json(desktop.session_paths())); });
  d.add_sync("desktop_hotkey", [&desktop](const CommandArgs&) {
    const auto hotkey = desktop.desktop_hotkey();
    return hotkey ? Outcome::success(*hotkey) : Outcome::success();
  });
  d.add_sync("desktop_shortcut", [&desktop](const CommandArgs& a) {
    const auto state = desktop.desktop_shortcut(a.string("action"));
    if (!state.ok()) return Outcome::failure(state.error());
    return Outcome::success(desktop_shortcut_json(state.value()));
  });
}

}  // namespace

void register_commands(Dispatcher& dispatcher, CommandServices& services) {
  register_file_commands(dispatcher, services.history_calls);
  register_secret_commands(dispatcher, services.secrets, services.secret_calls);
  register_window_commands(dispatcher, services.desktop, services.update_flags);
  register_outbound_commands(dispatcher, services.outbound);
  register_capture_commands(dispatcher, services.desktop);
}

}  // namespace quillet
