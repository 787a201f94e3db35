// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/outcome.hpp"
#include "core/script_runs.hpp"
#include "persistence/atomic_io.hpp"

#include <gio/gio.h>

#include <functional>
#include <map>
#include <string>

namespace quillet::linux_backend {

inline constexpr const char* kScriptBusPath = "/dev/quillet/Quillet";
inline constexpr const char* kScriptBusInterface = "dev.quillet.Quillet1";
inline constexpr const char* kRunPathPrefix = "/dev/quillet/Quillet/runs/";
inline constexpr const char* kErrorInvalidRequest = "dev.quillet.Quillet1.Error.InvalidRequest";
inline constexpr const char* kErrorFailed = "dev.quillet.Quillet1.Error.Failed";
inline constexpr const char* kErrorCancelled = "dev.quillet.Quillet1.Error.Cancelled";

// The introspection data of the interface (data/dev.quillet.Quillet1.xml).
extern const char* const kScriptBusXml;

const char* error_name_of(ScriptFailure failure);

// Serves the interface on the running copy's bus connection. Main thread only.
class ScriptBus {
 public:
  using ShowPanel = std::function<void(const std::string& text)>;

  ScriptBus(ScriptRuns& runs, ShowPanel show_panel) : runs_(runs), show_panel_(std::move(show_panel)) {}
  ScriptBus(const ScriptBus&) = delete;
  ScriptBus& operator=(const ScriptBus&) = delete;
  ~ScriptBus();

  Status export_on(GDBusConnection* connection);

 private:
  static void on_method_call(GDBusConnection*, const char* sender, const char* path, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  void call(const std::string& sender, std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation);
  void transform(const std::string& sender, GVariant* parameters, GDBusMethodInvocation* invocation, bool streaming);
  void list_templates(const std::string& sender, GDBusMethodInvocation* invocation);
  void watch(const std::string& sender);

  ScriptRuns& runs_;
  ShowPanel show_panel_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  unsigned registration_ = 0;
  // Callers with runs, watched so that their runs end when they leave the bus.
  std::map<std::string, unsigned, std::less<>> watches_;
};

}  // namespace quillet::linux_backend
