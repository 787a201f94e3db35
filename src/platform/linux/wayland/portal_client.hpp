// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quillet::linux_backend {

struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// The answer of a portal request: 0 granted, 1 the user cancelled, 2 anything else.
struct PortalResponse {
  guint32 code = 2;
  Variant results;  // a{sv}
};

// Calls of the desktop portal (xdg-desktop-portal) on the session bus. A method that asks
// the user answers later through the Response signal of a Request object; `request` waits
// for it on a main context of its own, so it may be called from any thread.
class PortalClient {
 public:
  explicit PortalClient(GDBusConnection* bus);
  PortalClient(const PortalClient&) = delete;
  PortalClient& operator=(const PortalClient&) = delete;
  ~PortalClient();

  // Whether the portal offers `interface`, by reading its version.
  bool offers(const char* interface);
  // Calls `method` with the arguments `build` makes from a fresh handle token, and waits at
  // most `bound` for the user's answer. Fails with the bus's message when the call fails.
  Result<PortalResponse> request(const char* interface, const char* method,
                                 const std::function<GVariant*(const std::string& token)>& build,
                                 std::chrono::milliseconds bound);
  // A token for a session handle; the portal names the session after it.
  std::string new_token();
  // Calls `method` and ignores its answer (Close, the remote-desktop keyboard notifications).
  Status call(const char* path, const char* interface, const char* method, GVariant* args);
  GDBusConnection* bus() const { return bus_; }

 private:
  std::string request_path(const std::string& token) const;

  GDBusConnection* bus_;
  unsigned next_token_ = 0;
};

// A value of a results dictionary (a{sv}) as a string; empty when missing.
std::string result_string(GVariant* results, const char* key);

}  // namespace quillet::linux_backend
