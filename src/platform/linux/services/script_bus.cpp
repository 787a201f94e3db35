// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/services/script_bus.hpp"

#include <charconv>
#include <memory>

namespace quillet::linux_backend {

namespace {

std::string run_path(std::uint64_t id) { return kRunPathPrefix + std::to_string(id); }

std::optional<std::uint64_t> run_id(std::string_view path) {
  const std::string_view prefix = kRunPathPrefix;
  if (!path.starts_with(prefix)) return std::nullopt;
  const auto digits = path.substr(prefix.size());
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

void return_error(GDBusMethodInvocation* invocation, const char* name, const std::string& message) {
  g_dbus_method_invocation_return_dbus_error(invocation, name, message.c_str());
}

// Reads the options both transform methods take; a key of the wrong type is refused.
std::optional<std::string> read_options(GVariant* options, ScriptRequest& request) {
  GVariantIter iter;
  g_variant_iter_init(&iter, options);
  const char* key = nullptr;
  GVariant* value = nullptr;
  std::optional<std::string> problem;
  while (!problem && g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    const std::string_view name = key;
    const bool is_string = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING);
    const bool is_boolean = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN);
    if (name == "model") {
      if (!is_string) problem = "The option \"model\" takes a string (PROVIDER/MODEL).";
      else if (const char* model = g_variant_get_string(value, nullptr); *model) request.model = model;
    } else if (name == "allow-commands" || name == "interactive") {
      if (!is_boolean) problem = "The option \"" + std::string(name) + "\" takes a boolean.";
      else (name == "interactive" ? request.interactive : request.allow_commands) = g_variant_get_boolean(value);
    }
    g_variant_unref(value);
  }
  return problem;
}

// Answers a Transform call once its run ends.
class CallObserver final : public ScriptRunObserver {
 public:
  explicit CallObserver(GDBusMethodInvocation* invocation) : invocation_(invocation) {}
  void chunk(const std::string&) override {}
  void question(const std::string&, const std::string&, const std::string&) override {}
  void finished(const std::string& result) override {
    g_dbus_method_invocation_return_value(invocation_, g_variant_new("(s)", result.c_str()));
  }
  void failed(ScriptFailure why, const std::string& message) override {
    return_error(invocation_, error_name_of(why), message);
  }

 private:
  GDBusMethodInvocation* invocation_;  // returning a value or error releases it
};

// Sends a StartTransform run's progress as signals to its caller only.
class SignalObserver final : public ScriptRunObserver {
 public:
  SignalObserver(GDBusConnection* connection, std::string caller) : connection_(connection), caller_(std::move(caller)) {}
  void set_path(std::string path) { path_ = std::move(path); }
  void chunk(const std::string& text) override { emit("RunChunk", g_variant_new("(os)", path_.c_str(), text.c_str())); }
  void question(const std::string& kind, const std::string& command, const std::string& warning) override {
    emit("RunQuestion", g_variant_new("(osss)", path_.c_str(), kind.c_str(), command.c_str(), warning.c_str()));
  }
  void finished(const std::string& result) override {
    emit("RunFinished", g_variant_new("(os)", path_.c_str(), result.c_str()));
  }
  void failed(ScriptFailure why, const std::string& message) override {
    emit("RunFailed", g_variant_new("(oss)", path_.c_str(), error_name_of(why), message.c_str()));
  }

 private:
  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, caller_.c_str(), kScriptBusPath, kScriptBusInterface, signal, parameters,
                                  nullptr);
  }
  GDBusConnection* connection_;
  std::string caller_;
  std::string path_;
};

}  // namespace

const char* error_name_of(ScriptFailure failure) {
  switch (failure) {
    case ScriptFailure::invalid_request:
      return kErrorInvalidRequest;
    case ScriptFailure::cancelled:
      return kErrorCancelled;
    case ScriptFailure::failed:
      break;
  }
  return kErrorFailed;
}

ScriptBus::~ScriptBus() {
  for (const auto& [caller, watch] : watches_) g_bus_unwatch_name(watch);
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  if (node_) g_dbus_node_info_unref(node_);
}

Status ScriptBus::export_on(GDBusConnection* connection) {
  GError* error = nullptr;
  node_ = g_dbus_node_info_new_for_xml(kScriptBusXml, &error);
  if (!node_) {
    std::string message = error->message;
    g_error_free(error);
    return Status::failure("the scripting interface's description does not parse: " + message);
  }
  static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
  GDBusInterfaceInfo* interface = g_dbus_node_info_lookup_interface(node_, kScriptBusInterface);
  registration_ = g_dbus_connection_register_object(connection, kScriptBusPath, interface, &vtable, this, nullptr, &error);
  if (registration_ == 0) {
    std::string message = error->message;
    g_error_free(error);
    return Status::failure("cannot offer " + std::string(kScriptBusInterface) + " on the session bus: " + message);
  }
  connection_ = connection;
  return Done{};
}

void ScriptBus::on_method_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<ScriptBus*>(self)->call(sender ? sender : "", method, parameters, invocation);
}

void ScriptBus::call(const std::string& sender, std::string_view method, GVariant* parameters,
                     GDBusMethodInvocation* invocation) {
  if (method == "Transform" || method == "StartTransform") {
    transform(sender, parameters, invocation, method == "StartTransform");
  } else if (method == "ListTemplates") {
    list_templates(sender, invocation);
  } else if (method == "Cancel" || method == "Answer") {
    const char* path = nullptr;
    gboolean yes = FALSE;
    if (method == "Cancel") g_variant_get(parameters, "(&o)", &path);
    else g_variant_get(parameters, "(&ob)", &path, &yes);
    const auto id = run_id(path);
    const bool done = id && (method == "Cancel" ? runs_.cancel(*id, sender) : runs_.answer(*id, sender, yes));
    if (!done) return return_error(invocation, kErrorInvalidRequest, "No such run is waiting for you: " + std::string(path));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (method == "ShowPanel") {
    const char* text = nullptr;
    g_variant_get(parameters, "(&s)", &text);
    show_panel_(text);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No method %.*s",
                                          static_cast<int>(method.size()), method.data());
  }
}

void ScriptBus::transform(const std::string& sender, GVariant* parameters, GDBusMethodInvocation* invocation,
                          bool streaming) {
  const char* template_id = nullptr;
  const char* text = nullptr;
  GVariant* options = nullptr;
  g_variant_get(parameters, "(&s&s@a{sv})", &template_id, &text, &options);
  ScriptRequest request;
  if (*template_id) request.template_id = template_id;
  request.text = text;
  const auto problem = read_options(options, request);
  g_variant_unref(options);
  if (problem) return return_error(invocation, kErrorInvalidRequest, *problem);
  if (!streaming) {
    request.interactive = false;
    const auto started = runs_.start(std::move(request), sender, std::make_unique<CallObserver>(invocation));
    if (started.id == 0) return return_error(invocation, kErrorInvalidRequest, started.refusal);
    watch(sender);
    return;
  }
  auto observer = std::make_unique<SignalObserver>(connection_, sender);
  SignalObserver* signals = observer.get();
  const auto started = runs_.start(std::move(request), sender, std::move(observer));
  if (started.id == 0) return return_error(invocation, kErrorInvalidRequest, started.refusal);
  // The run reports nothing before this returns: the page hears of it from the main loop.
  signals->set_path(run_path(started.id));
  watch(sender);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", run_path(started.id).c_str()));
}

void ScriptBus::list_templates(const std::string& sender, GDBusMethodInvocation* invocation) {
  runs_.list_templates(sender, [invocation](std::optional<std::vector<TemplateRow>> rows, const std::string& error) {
    if (!rows) return return_error(invocation, kErrorFailed, error);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sss)"));
    for (const auto& row : *rows) g_variant_builder_add(&list, "(sss)", row.id.c_str(), row.name.c_str(), row.kind.c_str());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(sss))", &list));
  });
  watch(sender);
}

void ScriptBus::watch(const std::string& sender) {
  if (sender.empty() || watches_.contains(sender)) return;
  auto on_vanished = +[](GDBusConnection*, const char* name, gpointer data) {
    auto* self = static_cast<ScriptBus*>(data);
    self->runs_.owner_gone(name);
    if (auto it = self->watches_.find(name); it != self->watches_.end()) {
      // Unique names are never reused: nothing more will come from this caller.
      g_bus_unwatch_name(it->second);
      self->watches_.erase(it);
    }
  };
  watches_[sender] = g_bus_watch_name_on_connection(connection_, sender.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                    on_vanished, this, nullptr);
}

}  // namespace quillet::linux_backend
