// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/data_control.hpp"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <array>
#include <set>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace quillet::linux_backend {

namespace {

using Clock = std::chrono::steady_clock;

// How long the clipboard's owner gets to send one format, and all of them together.
constexpr std::chrono::milliseconds kAnswerBound{250};
constexpr std::chrono::milliseconds kSaveBound{1000};

// The names text goes by, the preferred first.
constexpr auto kTextTypes = std::to_array<std::string_view>(
    {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"});

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  static_cast<DataControlClipboard*>(data)->add_global(registry, name, interface, version);
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};

void on_offer_type(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
  static_cast<DataControlClipboard*>(data)->add_offer_type(offer, type);
}
constexpr zwlr_data_control_offer_v1_listener kOfferListener{on_offer_type};

void on_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  static_cast<DataControlClipboard*>(data)->add_offer(offer);
}
void on_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  static_cast<DataControlClipboard*>(data)->take_selection(offer);
}
void on_finished(void*, zwlr_data_control_device_v1*) {}
// Version 1 is bound: no primary-selection events come.
constexpr zwlr_data_control_device_v1_listener kDeviceListener{on_data_offer, on_selection, on_finished, nullptr};

void on_send(void* data, zwlr_data_control_source_v1* source, const char* type, std::int32_t fd) {
  static_cast<DataControlClipboard*>(data)->serve(source, type, fd);
}
void on_cancelled(void* data, zwlr_data_control_source_v1* source) {
  static_cast<DataControlClipboard*>(data)->drop_source(source);
}
constexpr zwlr_data_control_source_v1_listener kSourceListener{on_send, on_cancelled};

// Reads `fd` to its end, at most until `deadline`; nothing when it did not end in time.
std::optional<std::string> read_to_end(int fd, Clock::time_point deadline) {
  std::string data;
  std::array<char, 8192> chunk{};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return data;
    data.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

void write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;  // the reader went away
    done += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
}

}  // namespace

std::unique_ptr<DataControlClipboard> DataControlClipboard::connect() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return nullptr;
  std::unique_ptr<DataControlClipboard> clipboard(new DataControlClipboard(display));
  if (!clipboard->bind()) return nullptr;
  return clipboard;
}

DataControlClipboard::DataControlClipboard(wl_display* display) : display_(display) {}

bool DataControlClipboard::bind() {
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  if (wl_display_roundtrip(display_) < 0 || !manager_ || !seat_) return false;
  device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
  zwlr_data_control_device_v1_add_listener(device_, &kDeviceListener, this);
  // The clipboard as it is now.
  if (wl_display_roundtrip(display_) < 0) return false;
  if (::pipe2(wake_, O_CLOEXEC) != 0) return false;
  thread_ = std::thread([this] { run(); });
  return true;
}

DataControlClipboard::~DataControlClipboard() {
  if (thread_.joinable()) {
    const char stop = 1;
    [[maybe_unused]] const auto wrote = ::write(wake_[1], &stop, 1);
    thread_.join();
  }
  for (const int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
  for (auto& [source, contents] : served_) zwlr_data_control_source_v1_destroy(source);
  for (auto& [proxy, offer] : announced_) zwlr_data_control_offer_v1_destroy(proxy);
  if (selection_) zwlr_data_control_offer_v1_destroy(selection_->proxy);
  if (device_) zwlr_data_control_device_v1_destroy(device_);
  if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

void DataControlClipboard::add_global(wl_registry* registry, std::uint32_t name, const char* interface,
                                      std::uint32_t) {
  const std::string_view named(interface);
  if (named == zwlr_data_control_manager_v1_interface.name && !manager_) {
    manager_ = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
  } else if (named == wl_seat_interface.name && !seat_) {
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  }
}

void DataControlClipboard::add_offer(zwlr_data_control_offer_v1* offer) {
  zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, this);
  std::lock_guard lock(mutex_);
  announced_[offer] = Offer{offer, {}};
}

void DataControlClipboard::add_offer_type(zwlr_data_control_offer_v1* offer, const char* type) {
  std::lock_guard lock(mutex_);
  if (auto it = announced_.find(offer); it != announced_.end()) it->second.types.emplace_back(type);
}

void DataControlClipboard::take_selection(zwlr_data_control_offer_v1* offer) {
  {
    std::lock_guard lock(mutex_);
    if (selection_) zwlr_data_control_offer_v1_destroy(selection_->proxy);
    selection_.reset();
    if (auto it = announced_.find(offer); offer && it != announced_.end()) {
      selection_ = std::move(it->second);
      announced_.erase(it);
    }
    ++changes_;
  }
  changed_.notify_all();
}

void DataControlClipboard::serve(zwlr_data_control_source_v1* source, const char* type, int fd) {
  std::shared_ptr<const platform::ClipboardContents> contents;
  {
    std::lock_guard lock(mutex_);
    if (auto it = served_.find(source); it != served_.end()) contents = it->second;
  }
  const platform::ClipboardFormat* format = nullptr;
  if (contents) {
    for (const auto& candidate : *contents) {
      if (candidate.target == type) format = &candidate;
    }
  }
  if (!format) {
    ::close(fd);
    return;
  }
  // A slow reader must not stall the connection's thread.
  std::thread([fd, format, contents] { write_all(fd, format->data); }).detach();
}

void DataControlClipboard::drop_source(zwlr_data_control_source_v1* source) {
  {
    std::lock_guard lock(mutex_);
    served_.erase(source);
  }
  zwlr_data_control_source_v1_destroy(source);
}

void DataControlClipboard::run() {
  const int display_fd = wl_display_get_fd(display_);
  for (;;) {
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    std::array<pollfd, 2> ready{pollfd{display_fd, POLLIN, 0}, pollfd{wake_[0], POLLIN, 0}};
    if (::poll(ready.data(), ready.size(), -1) < 0) {
      wl_display_cancel_read(display_);
      if (errno == EINTR) continue;
      return;
    }
    if (ready[1].revents) {
      wl_display_cancel_read(display_);
      return;
    }
    if (ready[0].revents & POLLIN) {
      if (wl_display_read_events(display_) < 0) return;
    } else {
      wl_display_cancel_read(display_);
      if (ready[0].revents & (POLLERR | POLLHUP)) return;
    }
    if (wl_display_dispatch_pending(display_) < 0) return;
  }
}

std::uint64_t DataControlClipboard::change_count() {
  std::lock_guard lock(mutex_);
  return changes_;
}

std::uint64_t DataControlClipboard::wait_for_change(std::uint64_t count, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, bound, [&] { return changes_ != count; });
  return changes_;
}

std::optional<std::string> DataControlClipboard::receive(const std::string& type, std::chrono::milliseconds bound) {
  int fds[2];
  {
    std::lock_guard lock(mutex_);
    if (!selection_ || ::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    zwlr_data_control_offer_v1_receive(selection_->proxy, type.c_str(), fds[1]);
  }
  ::close(fds[1]);
  wl_display_flush(display_);
  auto data = read_to_end(fds[0], Clock::now() + bound);
  ::close(fds[0]);
  return data;
}

std::optional<std::string> DataControlClipboard::read_text() {
  std::vector<std::string> types;
  {
    std::lock_guard lock(mutex_);
    if (!selection_) return std::nullopt;
    types = selection_->types;
  }
  for (const auto text_type : kTextTypes) {
    for (const auto& type : types) {
      if (type == text_type) return receive(type, kAnswerBound);
    }
  }
  return std::nullopt;
}

std::optional<platform::ClipboardContents> DataControlClipboard::save() {
  std::vector<std::string> types;
  {
    std::lock_guard lock(mutex_);
    if (!selection_) return platform::ClipboardContents{};
    types = selection_->types;
  }
  const auto deadline = Clock::now() + kSaveBound;
  platform::ClipboardContents contents;
  std::set<std::string> seen;
  for (const auto& type : types) {
    // Offers name some types twice.
    if (!seen.insert(type).second) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto data = receive(type, std::min(left, kAnswerBound));
    if (!data) return std::nullopt;
    contents.push_back({type, type, 8, std::move(*data)});
  }
  return contents;
}

void DataControlClipboard::offer(const platform::ClipboardContents& contents) {
  if (contents.empty()) {
    zwlr_data_control_device_v1_set_selection(device_, nullptr);
  } else {
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager_);
    zwlr_data_control_source_v1_add_listener(source, &kSourceListener, this);
    for (const auto& format : contents) zwlr_data_control_source_v1_offer(source, format.target.c_str());
    served_[source] = std::make_shared<const platform::ClipboardContents>(contents);
    zwlr_data_control_device_v1_set_selection(device_, source);
  }
  wl_display_flush(display_);
}

bool DataControlClipboard::restore(const platform::ClipboardContents& contents, std::uint64_t expected_count) {
  std::lock_guard lock(mutex_);
  if (changes_ != expected_count) return false;
  offer(contents);
  return true;
}

Status DataControlClipboard::write_text(const std::string& text) {
  platform::ClipboardContents contents;
  for (const auto type : kTextTypes) contents.push_back({std::string(type), std::string(type), 8, text});
  std::lock_guard lock(mutex_);
  offer(contents);
  return Done{};
}

}  // namespace quillet::linux_backend
