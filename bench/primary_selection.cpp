// SPDX-License-Identifier: GPL-3.0-or-later
// Time of reading the PRIMARY selection, as a capture route that sends no keystroke would: its
// owner compared with the active window's client, then its text converted. Prints one JSON line
// {"owned": whether the active window's client owns PRIMARY, "ms": time, "text": text or null}.
// Run inside a desktop session with the application active:
//   e2e/session.sh build/bin/bench_primary_selection
#include <poll.h>
#include <xcb/xcb.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Freer {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, Freer>;

xcb_atom_t atom(xcb_connection_t* x, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::string(name).size()), name),
                            nullptr));
  return reply ? reply->atom : XCB_ATOM_NONE;
}

xcb_window_t active_window(xcb_connection_t* x, xcb_window_t root) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      x, xcb_get_property(x, 0, root, atom(x, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (!reply || xcb_get_property_value_length(reply.get()) < 4) return XCB_WINDOW_NONE;
  return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// Converts PRIMARY to UTF-8 text on `window`, waiting at most a second for the owner.
std::optional<std::string> primary_text(xcb_connection_t* x, xcb_window_t window, xcb_atom_t primary) {
  const xcb_atom_t utf8 = atom(x, "UTF8_STRING");
  const xcb_atom_t target = atom(x, "QUILLET_PRIMARY");
  xcb_convert_selection(x, window, primary, utf8, target, XCB_CURRENT_TIME);
  xcb_flush(x);
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < deadline) {
    Reply<xcb_generic_event_t> event(xcb_poll_for_event(x));
    if (!event) {
      pollfd ready{xcb_get_file_descriptor(x), POLLIN, 0};
      ::poll(&ready, 1, 10);
      continue;
    }
    if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
    const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
    if (notify->property == XCB_ATOM_NONE) return std::nullopt;
    Reply<xcb_get_property_reply_t> value(
        xcb_get_property_reply(x, xcb_get_property(x, 1, window, target, utf8, 0, 1 << 20), nullptr));
    if (!value) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(value.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(value.get())));
  }
  return std::nullopt;
}

}  // namespace

int main() {
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) {
    std::fputs("no display\n", stderr);
    return 1;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const xcb_window_t window = xcb_generate_id(x);
  xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t primary = XCB_ATOM_PRIMARY;
  const std::uint32_t base_bits = ~xcb_get_setup(x)->resource_id_mask;

  const auto start = Clock::now();
  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, primary), nullptr));
  const xcb_window_t front = active_window(x, screen->root);
  const bool owned = owner && owner->owner != XCB_WINDOW_NONE && front != XCB_WINDOW_NONE &&
                     (owner->owner & base_bits) == (front & base_bits);
  const auto text = owned ? primary_text(x, window, primary) : std::nullopt;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

  nlohmann::json line{{"owned", owned}, {"ms", ms}, {"text", text ? nlohmann::json(*text) : nlohmann::json(nullptr)}};
  std::puts(line.dump().c_str());
  xcb_disconnect(x);
  return 0;
}
