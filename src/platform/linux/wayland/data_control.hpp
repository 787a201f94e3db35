// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clipboard.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace quillet::linux_backend {

// The clipboard of a Wayland compositor that offers the data-control protocol (KWin, wlroots):
// unlike an ordinary client, which hears of the clipboard only while it has the keyboard, this
// one sees every change, and reads and replaces the clipboard, whoever has the keyboard. It
// keeps a connection to the compositor of its own, served by a thread of its own. Callable
// from any thread.
class DataControlClipboard final : public platform::Clipboard {
 public:
  // Nothing when there is no Wayland compositor or it does not offer the protocol.
  static std::unique_ptr<DataControlClipboard> connect();
  DataControlClipboard(const DataControlClipboard&) = delete;
  DataControlClipboard& operator=(const DataControlClipboard&) = delete;
  ~DataControlClipboard() override;

  std::uint64_t change_count() override;
  std::uint64_t wait_for_change(std::uint64_t count, std::chrono::milliseconds bound) override;
  // Wayland names no client to another: the owner can never be told.
  bool owned_by_client_of(platform::WindowId) override { return false; }
  std::optional<std::string> read_text() override;
  std::optional<platform::ClipboardContents> save() override;
  bool restore(const platform::ClipboardContents& contents, std::uint64_t expected_count) override;
  Status write_text(const std::string& text) override;

  // Protocol listeners; they run on the connection's thread.
  void add_global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  void add_offer(zwlr_data_control_offer_v1* offer);
  void add_offer_type(zwlr_data_control_offer_v1* offer, const char* type);
  void take_selection(zwlr_data_control_offer_v1* offer);
  void serve(zwlr_data_control_source_v1* source, const char* type, int fd);
  void drop_source(zwlr_data_control_source_v1* source);

 private:
  struct Offer {
    zwlr_data_control_offer_v1* proxy = nullptr;
    std::vector<std::string> types;
  };

  explicit DataControlClipboard(wl_display* display);
  bool bind();
  void run();
  // Receives one type of the current offer, waiting at most `bound`; nothing when there is no
  // offer, or its owner sent nothing in time.
  std::optional<std::string> receive(const std::string& type, std::chrono::milliseconds bound);
  // Makes this program the clipboard's owner with `contents`; an empty one clears it.
  void offer(const platform::ClipboardContents& contents);

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_data_control_manager_v1* manager_ = nullptr;
  zwlr_data_control_device_v1* device_ = nullptr;
  int wake_[2] = {-1, -1};
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;
  // Offers announced and not yet made the selection, and the selection's own.
  std::map<zwlr_data_control_offer_v1*, Offer> announced_;
  std::optional<Offer> selection_;
  // What this program serves while it owns the clipboard, by source.
  std::map<zwlr_data_control_source_v1*, std::shared_ptr<const platform::ClipboardContents>> served_;
};

}  // namespace quillet::linux_backend
