// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/portal_client.hpp"

#include <unistd.h>

#include <atomic>

namespace quillet::linux_backend {

namespace {

constexpr int kCallTimeoutMs = 5000;

struct Waiting {
  std::string path;
  bool answered = false;
  bool timed_out = false;
  PortalResponse response;
};

void on_response(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  if (waiting->answered || waiting->path != path || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    return;
  }
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &waiting->response.code, &results);
  waiting->response.results.reset(results);
  waiting->answered = true;
}

// Every portal client of this process gets tokens of its own.
std::atomic<unsigned> token_serial{0};

}  // namespace

PortalClient::PortalClient(GDBusConnection* bus) : bus_(G_DBUS_CONNECTION(g_object_ref(bus))) {}

PortalClient::~PortalClient() { g_object_unref(bus_); }

std::string PortalClient::new_token() {
  return "quillet" + std::to_string(::getpid()) + "_" + std::to_string(token_serial.fetch_add(1));
}

std::string PortalClient::request_path(const std::string& token) const {
  // The sender's unique name without its colon, dots made underscores.
  std::string sender = g_dbus_connection_get_unique_name(bus_) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

bool PortalClient::offers(const char* interface) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", interface, "version"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                nullptr, &error);
  if (error) g_error_free(error);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

Result<PortalResponse> PortalClient::request(const char* interface, const char* method,
                                             const std::function<GVariant*(const std::string& token)>& build,
                                             std::chrono::milliseconds bound) {
  const std::string token = new_token();
  Waiting waiting;
  waiting.path = request_path(token);
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  // Subscribed before the call: the answer may come before the call returns.
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus_, nullptr, "org.freedesktop.portal.Request", "Response", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_response, &waiting, nullptr);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_, kPortalName, kPortalPath, interface, method, build(token),
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                nullptr, &error);
  std::string failure;
  if (reply) {
    // Portals older than the handle-token convention name the request themselves.
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    if (!waiting.answered) waiting.path = handle;
    g_variant_unref(reply);
    GSource* timeout = g_timeout_source_new(static_cast<guint>(bound.count()));
    g_source_set_callback(
        timeout, [](gpointer data) { static_cast<Waiting*>(data)->timed_out = true; return G_SOURCE_REMOVE; },
        &waiting, nullptr);
    g_source_attach(timeout, context);
    while (!waiting.answered && !waiting.timed_out) g_main_context_iteration(context, TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    if (!waiting.answered) failure = std::string("the desktop portal did not answer ") + method + " in time";
  } else {
    failure = error->message;
    g_error_free(error);
  }
  g_dbus_connection_signal_unsubscribe(bus_, subscription);
  // Dispatch what is still queued so nothing refers to `waiting` afterwards.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!failure.empty()) return Result<PortalResponse>::failure(failure);
  return std::move(waiting.response);
}

Status PortalClient::call(const char* path, const char* interface, const char* method, GVariant* args) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_, kPortalName, path, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) {
    std::string message = error->message;
    g_error_free(error);
    return Status::failure(message);
  }
  g_variant_unref(reply);
  return Done{};
}

std::string result_string(GVariant* results, const char* key) {
  if (!results) return {};
  const gchar* value = nullptr;
  if (!g_variant_lookup(results, key, "&s", &value)) return {};
  return value;
}

}  // namespace quillet::linux_backend
