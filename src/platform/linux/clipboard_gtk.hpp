#pragma once

#include "platform/clipboard.hpp"

#include <gtk/gtk.h>

#include <atomic>

namespace quillet::linux_backend {

// The CLIPBOARD selection through GTK, whose UI-thread event loop talks to the owners.
// The change count follows the owner changes XFixes reports. Create it on the UI thread.
class GtkClipboardAccess final : public platform::Clipboard {
 public:
  GtkClipboardAccess();
  GtkClipboardAccess(const GtkClipboardAccess&) = delete;
  GtkClipboardAccess& operator=(const GtkClipboardAccess&) = delete;
  ~GtkClipboardAccess() override;

  std::uint64_t change_count() override { return changes_.load(); }
  std::optional<std::string> read_text() override;
  std::optional<platform::ClipboardContents> save() override;
  bool restore(const platform::ClipboardContents& contents, std::uint64_t expected_count) override;
  Status write_text(const std::string& text) override;

 private:
  static void on_owner_change(GtkClipboard*, GdkEvent*, gpointer self);

  GtkClipboard* clipboard_;
  std::atomic<std::uint64_t> changes_{0};
};

}  // namespace quillet::linux_backend
