// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"

#include <glib.h>

#include <functional>
#include <string_view>

typedef struct _AppIndicator AppIndicator;

namespace quillet::linux_backend {

// The status-notifier item with its two-item menu ("settings", "quit").
class Tray {
 public:
  using ItemHandler = std::function<void(std::string_view item_id)>;

  Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  ~Tray();

  Status create(ItemHandler on_item);

  // Calls `on_unseen` once when, a little after start, the desktop still has no tray that
  // could show the icon: no status-notifier watcher and no system tray.
  void watch_for_host(std::function<void()> on_unseen);

 private:
  static gboolean on_grace_over(gpointer self);

  AppIndicator* indicator_ = nullptr;
  ItemHandler on_item_;
  std::function<void()> on_unseen_;
  guint host_watch_ = 0;
  guint grace_timer_ = 0;
  bool host_seen_ = false;
};

}  // namespace quillet::linux_backend
