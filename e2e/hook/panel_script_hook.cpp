// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel_script_hook.hpp"

#include "core/outcome.hpp"

#include "support/file_descriptor.hpp"

#include <gio/gunixsocketaddress.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace quillet::linux_backend {

namespace {

// The web view of the open window with this title (the settings window, say), or null.
WebKitWebView* view_of_window(const std::string& title) {
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item && !found; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* window_title = gtk_window_get_title(window);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (window_title && title == window_title && child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(windows);
  return found;
}

// One test connection: reads a request line, answers it, reads the next.
class HookSession {
 public:
  HookSession(WebKitWebView* view, GSocketConnection* connection)
      : view_(view),
        connection_(G_SOCKET_CONNECTION(g_object_ref(connection))),
        input_(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)))) {}
  HookSession(const HookSession&) = delete;
  HookSession& operator=(const HookSession&) = delete;
  ~HookSession() {
    g_object_unref(input_);
    g_object_unref(connection_);
  }

  void read_next() { g_data_input_stream_read_line_async(input_, G_PRIORITY_DEFAULT, nullptr, on_line, this); }

 private:
  struct Request {
    HookSession* session;
    Json id;
  };

  static void on_line(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<HookSession*>(data);
    gsize length = 0;
    char* line = g_data_input_stream_read_line_finish(self->input_, result, &length, nullptr);
    if (!line) {
      delete self;  // the test closed the connection
      return;
    }
    const Json request = Json::parse(line, nullptr, false);
    g_free(line);
    if (!request.is_object() || !request.contains("script") || !request["script"].is_string()) {
      self->answer(Json{{"id", nullptr}, {"err", "a request is {\"id\": …, \"script\": \"…\"}"}});
      return self->read_next();
    }
    WebKitWebView* view = self->view_;
    if (request.contains("window") && request["window"].is_string()) {
      view = view_of_window(request["window"].get<std::string>());
      if (!view) {
        self->answer(Json{{"id", request.value("id", Json())}, {"err", "no open window has that title"}});
        return self->read_next();
      }
    }
    const std::string script = request["script"].get<std::string>();
    webkit_web_view_call_async_javascript_function(view, script.c_str(), static_cast<gssize>(script.size()),
                                                   nullptr, nullptr, nullptr, nullptr, on_script_done,
                                                   new Request{self, request.value("id", Json())});
  }

  static void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
      request->session->answer(Json{{"id", request->id}, {"err", error ? error->message : "no result"}});
      if (error) g_error_free(error);
    } else {
      char* json = jsc_value_to_json(value, 0);
      request->session->answer(Json{{"id", request->id}, {"ok", json ? Json::parse(json, nullptr, false) : Json()}});
      g_free(json);
      g_object_unref(value);
    }
    request->session->read_next();
  }

  void answer(const Json& reply) {
    const std::string line = reply.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(connection_));
    g_output_stream_write_all(output, line.data(), line.size(), nullptr, nullptr, nullptr);
  }

  WebKitWebView* view_;
  GSocketConnection* connection_;
  GDataInputStream* input_;
};

}  // namespace

std::optional<UpdateSettings> PanelScriptHook::update_settings_from_environment() {
  const char* urls = std::getenv("QUILLET_TEST_UPDATE_URLS");
  if (!urls) return std::nullopt;
  UpdateSettings settings;
  std::istringstream words(urls);
  for (std::string url; words >> url;) settings.manifest_urls.push_back(url);
  const char* key = std::getenv("QUILLET_TEST_UPDATE_KEY");
  settings.public_key = key ? key : "";
  return settings;
}

std::unique_ptr<PanelScriptHook> PanelScriptHook::from_environment(WebKitWebView* view) {
  const char* path = std::getenv("QUILLET_DEBUG_HOOK");
  if (!path || !*path) return nullptr;
  if (const Status claimed = claim_socket_path(path); !claimed.ok()) {
    std::fprintf(stderr, "quillet: the debug hook cannot listen on %s: %s\n", path, claimed.error().c_str());
    return nullptr;
  }
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(path);
  GError* error = nullptr;
  const bool listening = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!listening) {
    std::fprintf(stderr, "quillet: the debug hook cannot listen on %s: %s\n", path, error->message);
    g_error_free(error);
    g_object_unref(service);
    return nullptr;
  }
  std::unique_ptr<PanelScriptHook> hook(new PanelScriptHook(view, service));
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), hook.get());
  g_socket_service_start(service);
  return hook;
}

Status PanelScriptHook::claim_socket_path(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return Done{};
    return Status::failure(std::strerror(errno));
  }
  if (!S_ISSOCK(info.st_mode)) return Status::failure("the path exists and is not a socket");
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) return Status::failure("the path is too long for a socket");
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (probe.get() < 0) return Status::failure(std::strerror(errno));
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return Status::failure("another program listens on that socket");
  }
  if (errno != ECONNREFUSED) return Status::failure(std::strerror(errno));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Status::failure(std::strerror(errno));
  return Done{};
}

PanelScriptHook::~PanelScriptHook() {
  g_socket_service_stop(service_);
  g_signal_handlers_disconnect_by_data(service_, this);
  g_object_unref(service_);
}

gboolean PanelScriptHook::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* self = static_cast<PanelScriptHook*>(data);
  (new HookSession(self->view_, connection))->read_next();  // deletes itself when the test hangs up
  return TRUE;
}

}  // namespace quillet::linux_backend
