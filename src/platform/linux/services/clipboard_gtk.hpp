// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clipboard.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

struct xcb_connection_t;

namespace quillet::linux_backend {

// The CLIPBOARD selection through GTK, whose UI-thread event loop talks to the owners.
// The change count follows the owner changes XFixes reports. Create it on the UI thread.
class GtkClipboardAccess final : public platform::Clipboard {
 public:
  GtkClipboardAccess();
  GtkClipboardAccess(const GtkClipboardAccess&) = delete;
  GtkClipboardAccess& operator=(const GtkClipboardAccess&) = delete;
  ~GtkClipboardAccess() override;

  std::uint64_t change_count() override;
  std::uint64_t wait_for_change(std::uint64_t count, std::chrono::milliseconds bound) override;
  bool owned_by_client_of(platform::WindowId window) override;
  std::optional<std::string> read_text() override;
  std::optional<platform::ClipboardContents> save() override;
  bool restore(const platform::ClipboardContents& contents, std::uint64_t expected_count) override;
  Status write_text(const std::string& text) override;

 private:
  static void on_owner_change(GtkClipboard*, GdkEvent*, gpointer self);
  // The connection that asks who owns the clipboard, made at its first use, off the UI thread.
  bool connect_owner_queries();

  GtkClipboard* clipboard_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;
  std::once_flag owner_queries_once_;
  xcb_connection_t* owner_queries_ = nullptr;
  std::uint32_t client_id_mask_ = 0;
  std::uint32_t clipboard_atom_ = 0;
};

}  // namespace quillet::linux_backend
