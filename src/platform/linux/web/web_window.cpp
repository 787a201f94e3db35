// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/web/web_window.hpp"

#include "platform/linux/app/main_thread.hpp"
#include "platform/linux/web/page_scheme.hpp"

#include <gdk/gdkx.h>

namespace quillet::linux_backend {

namespace {

constexpr const char* kHandlerName = "quillet";
constexpr const char* kRefusal = R"({"err":"Quillet answers only its own pages."})";
// A page may hold edits not yet written; closing waits this long at most for it to save them.
constexpr guint kCloseBoundMs = 2000;
constexpr const char* kBeforeClose = "if (window.__quilletBeforeClose) await window.__quilletBeforeClose();";
constexpr const char* kCaptureWorld = "quillet-capture";
constexpr const char* kReadSelection = R"((() => {
  const field = document.activeElement;
  if (field instanceof HTMLTextAreaElement || (field instanceof HTMLInputElement && field.selectionStart !== null)) {
    return field.value.slice(field.selectionStart, field.selectionEnd);
  }
  return String(getSelection());
})())";

std::string page_uri(std::string_view page) { return std::string(kPageOrigin) + "/" + std::string(page); }

WebKitWebView* create_view(PageProcess process, WebKitUserContentManager* content) {
  // Related views share one web process with the first page.
  WebKitWebView* view = WEBKIT_WEB_VIEW(
      process.related_view
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", process.related_view, "user-content-manager",
                         content, nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", process.context, "user-content-manager", content,
                         nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  return view;
}

// The views show only the app's own pages. Any other address (a link, a script's navigation,
// a dropped URL, a new window, a response that would become a download) is refused, so no
// other page ever runs beside the bridge.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  const char* uri = nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) {
      uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    }
  }
  if (uri && is_app_page_uri(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

// Downloads a page starts without a navigation (a link's download attribute) end here.
void refuse_downloads(WebKitWebContext* context) {
  const auto handler = reinterpret_cast<gpointer>(cancel_download);
  if (g_signal_handler_find(context, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, handler, nullptr) == 0) {
    g_signal_connect(context, "download-started", G_CALLBACK(cancel_download), nullptr);
  }
}

// Messages are answered only while the view shows one of the app's pages.
bool from_app_page(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri && is_app_page_uri(uri);
}

}  // namespace

struct WebWindow::PendingClose {
  explicit PendingClose(GtkWidget* window) : window(GTK_WIDGET(g_object_ref(window))) {}
  PendingClose(const PendingClose&) = delete;
  PendingClose& operator=(const PendingClose&) = delete;
  ~PendingClose() { g_object_unref(window); }

  // Whichever comes first, the page's answer or the bound, destroys the window once.
  void finish() {
    if (done || cancelled) return;
    done = true;
    gtk_widget_destroy(window);
  }

  GtkWidget* window;
  bool done = false;
  bool cancelled = false;  // shown again before the close went through
};

bool PageTarget::deliver(const Json& message) {
  if (!alive()) return false;
  std::string script = "window.__quilletBridge&&window.__quilletBridge.deliver(" +
                       message.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  std::uint64_t seq = 0;
  {
    std::lock_guard lock(mutex_);
    seq = ++last_seq_;
    unfinished_.emplace(seq, script.size());
    unfinished_bytes_ += script.size();
  }
  // The view may close between here and the main loop; `alive_` is checked again there.
  run_on_main([self = shared_from_this(), seq, script = std::move(script)] {
    if (!self->alive()) return self->delivered(seq);
    using Pending = std::pair<PageTargetPtr, std::uint64_t>;
    webkit_web_view_evaluate_javascript(self->view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, on_evaluated, new Pending(self, seq));
  });
  return true;
}

void PageTarget::on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::pair<PageTargetPtr, std::uint64_t>> pending(
      static_cast<std::pair<PageTargetPtr, std::uint64_t>*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  pending->first->delivered(pending->second);
}

void PageTarget::after_deliveries(std::function<void()> then) {
  std::uint64_t after = 0;
  {
    std::lock_guard lock(mutex_);
    after = last_seq_;
  }
  run_on_main([self = shared_from_this(), after, then = std::move(then)]() mutable {
    self->waiting_.push_back(Waiting{after, std::move(then)});
    self->run_ready();
  });
}

std::size_t PageTarget::backlog() const {
  std::lock_guard lock(mutex_);
  return unfinished_bytes_;
}

void PageTarget::delivered(std::uint64_t seq) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = unfinished_.find(seq); it != unfinished_.end()) {
      unfinished_bytes_ -= it->second;
      unfinished_.erase(it);
    }
  }
  run_ready();
}

void PageTarget::mark_closed() {
  alive_.store(false);
  run_ready();
}

void PageTarget::run_ready() {
  std::uint64_t first_unfinished = UINT64_MAX;
  {
    std::lock_guard lock(mutex_);
    if (alive() && !unfinished_.empty()) first_unfinished = unfinished_.begin()->first;
  }
  std::vector<std::function<void()>> ready;
  std::erase_if(waiting_, [&](Waiting& waiting) {
    if (waiting.after >= first_unfinished) return false;
    ready.push_back(std::move(waiting.then));
    return true;
  });
  for (auto& then : ready) then();
}

WebWindow::WebWindow(const WindowSpec& spec, PageProcess process, PageMessageHandler on_message,
                     std::function<void(WebWindow&)> on_destroyed)
    : label_(spec.label), page_(spec.page), on_message_(std::move(on_message)), on_destroyed_(std::move(on_destroyed)) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::quillet", G_CALLBACK(on_script_message), this);
  view_ = create_view(process, content);
  g_object_unref(content);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
  refuse_downloads(webkit_web_view_get_context(view_));
  target_ = std::make_shared<PageTarget>(view_);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(spec.title).c_str());
  gtk_window_set_default_size(window_, spec.width, spec.height);
  if (spec.minimum) {
    GdkGeometry geometry{};
    geometry.min_width = spec.minimum->first;
    geometry.min_height = spec.minimum->second;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  webkit_web_view_load_uri(view_, page_uri(page_).c_str());
}

void WebWindow::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->process_ended_) self->process_ended_(*self, reason);
}

void WebWindow::reload() {
  if (view_) webkit_web_view_load_uri(view_, page_uri(page_).c_str());
}

std::uint64_t WebWindow::x_window() const {
  GdkWindow* own = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  return own && GDK_IS_X11_WINDOW(own) ? gdk_x11_window_get_xid(own) : 0;
}

void WebWindow::read_selection(std::function<void(std::optional<std::string>)> done) {
  if (!view_) return done(std::nullopt);
  using Done = std::function<void(std::optional<std::string>)>;
  // In a world of its own, so nothing the page redefines changes the answer.
  webkit_web_view_evaluate_javascript(
      view_, kReadSelection, -1, kCaptureWorld, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        std::optional<std::string> text;
        if (value && jsc_value_is_string(value)) {
          g_autofree char* chars = jsc_value_to_string(value);
          text = chars;
        }
        if (value) g_object_unref(value);
        (*done)(std::move(text));
      },
      new Done(std::move(done)));
}

WebWindow::~WebWindow() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  target_->mark_closed();
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->target_->mark_closed();
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->on_destroyed_(*self);  // may delete `self`
}

gboolean WebWindow::on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->hide_on_close_) {
    self->hide_on_close_();
    return TRUE;
  }
  if (!self->view_) return FALSE;
  gtk_widget_hide(widget);
  using Shared = std::shared_ptr<PendingClose>;
  auto pending = std::make_shared<PendingClose>(widget);
  self->closing_ = pending;
  webkit_web_view_call_async_javascript_function(
      self->view_, kBeforeClose, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Shared> pending(static_cast<Shared*>(data));
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result,
                                                                                    nullptr)) {
          g_object_unref(value);
        }
        (*pending)->finish();
      },
      new Shared(pending));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kCloseBoundMs,
      [](gpointer data) -> gboolean {
        (*static_cast<Shared*>(data))->finish();
        return G_SOURCE_REMOVE;
      },
      new Shared(pending), [](gpointer data) { delete static_cast<Shared*>(data); });
  return TRUE;
}

gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (!from_app_page(self->view_)) {
    JSCValue* refusal = jsc_value_new_string(jsc_value_get_context(value), kRefusal);
    webkit_script_message_reply_return_value(reply, refusal);
    g_object_unref(refusal);
    return TRUE;
  }
  char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  const std::string text = raw ? raw : "";
  g_free(raw);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  // The reply reaches the page only after the channel messages sent before it.
  auto settle = [reply, context, target = self->target_](std::string answer) {
    target->after_deliveries([reply, context, answer = std::move(answer)] {
      JSCValue* result = jsc_value_new_string(context, answer.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  self->on_message_(text, self->target_, std::move(settle));
  return TRUE;
}

void WebWindow::present() {
  if (closing_) closing_->cancelled = true;
  closing_.reset();
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

void WebWindow::resize(int width, int height) {
  if (sized_by_request_) gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  gtk_window_resize(window_, width, height);
}

void WebWindow::set_translucent(bool translucent) {
  translucent_ = translucent;
  apply_background();
}

void WebWindow::set_opaque_background(const GdkRGBA& colour) {
  opaque_background_ = colour;
  opaque_background_.alpha = 1;
  apply_background();
}

void WebWindow::apply_background() {
  if (!view_) return;
  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, translucent_ ? &transparent : &opaque_background_);
}

bool WebWindow::visible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

}  // namespace quillet::linux_backend
