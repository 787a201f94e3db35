// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/app_settings.hpp"
#include "core/outcome.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <string>
#include <vector>

namespace quillet::linux_backend {

// A thread-safe handle for pushing events and channel messages into one page.
class PageTarget : public std::enable_shared_from_this<PageTarget> {
 public:
  explicit PageTarget(WebKitWebView* view) : view_(view) {}
  // From any thread; false when the page has already gone.
  bool deliver(const Json& message);
  // From any thread: runs `then` on the main thread once the page has run every delivery made
  // before this call. WebKit may hand a call's reply to the page before scripts evaluated
  // earlier, so a reply that follows channel messages waits for them here.
  void after_deliveries(std::function<void()> then);
  bool alive() const { return alive_.load(); }
  // From any thread: bytes of deliveries the page has not run yet.
  std::size_t backlog() const;
  // On the main thread; whatever waits for deliveries runs now.
  void mark_closed();

 private:
  struct Waiting {
    std::uint64_t after;  // the last delivery it waits for
    std::function<void()> then;
  };
  void delivered(std::uint64_t seq);
  void run_ready();
  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data);

  WebKitWebView* view_;  // touched only on the main thread, while alive
  std::atomic<bool> alive_{true};
  mutable std::mutex mutex_;
  std::uint64_t last_seq_ = 0;
  std::map<std::uint64_t, std::size_t> unfinished_;  // deliveries the page has not run yet, and their sizes
  std::size_t unfinished_bytes_ = 0;
  std::vector<Waiting> waiting_;         // main thread only
};

using PageTargetPtr = std::shared_ptr<PageTarget>;

// Called on the main thread with the message text, the page that sent it and the reply to settle.
using PageMessageHandler = std::function<void(const std::string& text, const PageTargetPtr& page,
                                              std::function<void(std::string reply)> settle)>;

// Where a new page runs: beside `related_view` in its web process, or in `context` when there
// is no page yet.
struct PageProcess {
  WebKitWebContext* context;
  WebKitWebView* related_view;
};

// One GTK window holding one page of the app in a web view.
class WebWindow {
 public:
  WebWindow(const WindowSpec& spec, PageProcess process, PageMessageHandler on_message,
            std::function<void(WebWindow&)> on_destroyed);
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;
  ~WebWindow();

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const PageTargetPtr& target() const { return target_; }

  // Closing the window from the window manager then only calls `hide`: the window stays.
  void hide_on_close(std::function<void()> hide) { hide_on_close_ = std::move(hide); }

  // Called when the process showing the page has ended (crashed, killed, out of memory); the
  // window stays and shows nothing until `reload` loads its page again.
  using ProcessEnded = std::function<void(WebWindow&, WebKitWebProcessTerminationReason)>;
  void when_process_ends(ProcessEnded ended) { process_ended_ = std::move(ended); }
  void reload();

  void present();
  void hide();
  bool visible() const;
  void resize(int width, int height);
  // For a surface the compositor sizes from its content (a layer-shell overlay), where a
  // window size asked of GTK alone is ignored: sizes then go to the view's size request too.
  void size_by_request() { sized_by_request_ = true; }
  // The X window this window is on screen as; 0 before it is realised.
  std::uint64_t x_window() const;
  // Calls `done` with the text selected in the page (in its focused field, or else in the
  // document), or nothing when the page cannot say.
  void read_selection(std::function<void(std::optional<std::string>)> done);

  // A translucent window shows the desktop through the page's transparent parts; an opaque
  // one shows the colour its page asked for there.
  void set_translucent(bool translucent);
  void set_opaque_background(const GdkRGBA& colour);
  const GdkRGBA& opaque_background() const { return opaque_background_; }

 private:
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  void apply_background();
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

  // A close the user asked for, waiting for the page to write what it still holds.
  struct PendingClose;

  std::string label_;
  std::string page_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  PageTargetPtr target_;
  PageMessageHandler on_message_;
  std::function<void(WebWindow&)> on_destroyed_;
  bool translucent_ = false;
  bool sized_by_request_ = false;
  GdkRGBA opaque_background_{1, 1, 1, 1};
  std::function<void()> hide_on_close_;
  ProcessEnded process_ended_;
  std::shared_ptr<PendingClose> closing_;
};

}  // namespace quillet::linux_backend
