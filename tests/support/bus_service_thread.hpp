// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quillet::testing {

// Runs a main context of its own on a thread with the session bus connection, so that a test
// can play a desktop service while the code under test makes blocking calls to it.
class BusServiceThread {
 public:
  // `setup` runs once on the service thread, before the constructor returns; the connection is
  // null when there is no session bus.
  explicit BusServiceThread(std::function<void(GDBusConnection*)> setup)
      : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this, setup = std::move(setup)] {
      g_main_context_push_thread_default(context_);
      connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      setup(connection_);
      {
        std::lock_guard lock(mutex_);
        ready_ = true;
      }
      ready_changed_.notify_all();
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    std::unique_lock lock(mutex_);
    ready_changed_.wait(lock, [this] { return ready_; });
  }
  BusServiceThread(const BusServiceThread&) = delete;
  BusServiceThread& operator=(const BusServiceThread&) = delete;
  ~BusServiceThread() {
    stop();
    if (connection_) g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Ends the thread; the connection stays usable for clean-up calls until destruction.
  void stop() {
    if (!thread_.joinable()) return;
    // Queued on the thread's own context: a quit sent before the loop runs would be lost.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }

  GDBusConnection* connection() const { return connection_; }
  GMainContext* context() const { return context_; }

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  bool ready_ = false;
};

}  // namespace quillet::testing
