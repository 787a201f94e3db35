// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"
#include "updates/update_settings.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

namespace quillet::linux_backend {

// A test hook, built only into quillet-hooked (the program the end-to-end tests run), and off
// unless QUILLET_DEBUG_HOOK names a Unix socket path: the tests connect there and send one JSON line per request, {"id": n, "script": "<function body>"};
// the body runs in the panel page as an async function (so it may call the page bridge and
// await it) and the answer comes back as {"id": n, "ok": <JSON value>} or {"id": n, "err": "…"}.
// A request with "window": "<title>" runs in the page of the open window with that title instead.
class PanelScriptHook {
 public:
  // Nothing when the environment does not ask for the hook or the socket cannot be made.
  static std::unique_ptr<PanelScriptHook> from_environment(WebKitWebView* view);

  // Update settings for tests, read only by this build: QUILLET_TEST_UPDATE_URLS (manifest
  // addresses separated by spaces) and QUILLET_TEST_UPDATE_KEY (a minisign public key).
  // Nothing when QUILLET_TEST_UPDATE_URLS is not set.
  static std::optional<UpdateSettings> update_settings_from_environment();

  // Frees `path` for the hook's socket. Only a socket left behind by an earlier run (nobody
  // listens on it) is removed; any other file, or a socket in use, is left alone and refused.
  static Status claim_socket_path(const std::string& path);

  PanelScriptHook(const PanelScriptHook&) = delete;
  PanelScriptHook& operator=(const PanelScriptHook&) = delete;
  ~PanelScriptHook();

 private:
  PanelScriptHook(WebKitWebView* view, GSocketService* service) : view_(view), service_(service) {}
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);

  WebKitWebView* view_;
  GSocketService* service_;
};

}  // namespace quillet::linux_backend
