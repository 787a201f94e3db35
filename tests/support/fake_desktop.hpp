// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// In-memory stand-ins for the desktop's windows, clipboard, keyboard and accessibility
// interface, recording what the logic asked of them.

#include "core/events.hpp"
#include "platform/clipboard.hpp"
#include "platform/keyboard.hpp"
#include "platform/panel_surface.hpp"
#include "platform/selection_probe.hpp"
#include "platform/window_system.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quillet::testing {

// One ordered record of calls shared by several fakes, to check the order of steps.
class CallLog {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class FakeWindowSystem final : public platform::WindowSystem {
 public:
  explicit FakeWindowSystem(CallLog& log) : log_(log) {}

  std::optional<platform::FrontmostApp> active = platform::FrontmostApp{42, 4242};
  std::map<platform::WindowId, std::string> classes;
  std::set<platform::WindowId> gone;

  std::optional<platform::FrontmostApp> active_window() override {
    log_.add("active_window");
    return active;
  }
  std::string window_class(platform::WindowId window) override {
    auto it = classes.find(window);
    return it == classes.end() ? "gedit org.gnome.gedit" : it->second;
  }
  bool window_exists(platform::WindowId window) override { return !gone.count(window); }
  void activate(platform::WindowId window) override { log_.add("activate " + std::to_string(window)); }
  bool wait_until_active(platform::WindowId window, std::chrono::milliseconds) override {
    log_.add("wait_until_active " + std::to_string(window));
    return true;
  }

 private:
  CallLog& log_;
};

// A clipboard holding plain text and a count of owner changes.
class FakeClipboard final : public platform::Clipboard {
 public:
  explicit FakeClipboard(CallLog& log) : log_(log) {}

  // The application behind `owner` (another one, or the user in it) puts `text` on the clipboard.
  void replace(std::optional<std::string> text, platform::WindowId owner) {
    {
      std::lock_guard lock(mutex_);
      text_ = std::move(text);
      ++count_;
      owner_ = owner;
    }
    changed_.notify_all();
  }
  std::optional<std::string> text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  std::optional<std::string> fail_writes_with;
  std::vector<std::uint64_t> restores_expected;

  std::uint64_t change_count() override {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::uint64_t wait_for_change(std::uint64_t count, std::chrono::milliseconds bound) override {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return count_ != count; });
    return count_;
  }
  bool owned_by_client_of(platform::WindowId window) override {
    std::lock_guard lock(mutex_);
    return owner_ == window;
  }
  std::optional<std::string> read_text() override {
    log_.add("read_text");
    return text();
  }
  bool owner_answers = true;
  std::optional<platform::ClipboardContents> save() override {
    log_.add("save");
    if (!owner_answers) return std::nullopt;
    auto current = text();
    if (!current) return platform::ClipboardContents{};
    return platform::ClipboardContents{{"UTF8_STRING", "UTF8_STRING", 8, *current}};
  }
  bool restore(const platform::ClipboardContents& contents, std::uint64_t expected_count) override {
    log_.add("restore");
    std::lock_guard lock(mutex_);
    restores_expected.push_back(expected_count);
    if (count_ != expected_count) return false;
    text_ = contents.empty() ? std::nullopt : std::optional(contents.front().data);
    ++count_;
    owner_ = kThisProgram;
    return true;
  }
  Status write_text(const std::string& text) override {
    log_.add("write_text");
    if (fail_writes_with) return Status::failure(*fail_writes_with);
    replace(text, kThisProgram);
    return Done{};
  }

 private:
  CallLog& log_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> text_;
  std::uint64_t count_ = 0;
  static constexpr platform::WindowId kThisProgram = ~platform::WindowId{0};
  platform::WindowId owner_ = 0;
};

class FakeKeys final : public platform::KeySynthesizer {
 public:
  explicit FakeKeys(CallLog& log) : log_(log) {}

  bool trusted = true;
  std::optional<std::string> fail_with;
  // What the application in front does when the chord arrives (for example, copy).
  std::function<void(const platform::KeyChord&)> on_send;
  std::vector<platform::KeyChord> sent;

  bool available() override { return trusted; }
  void wait_for_release(std::chrono::milliseconds) override { log_.add("wait_for_release"); }
  void wait_for_shortcut_release(std::chrono::milliseconds) override { log_.add("wait_for_shortcut_release"); }
  Status send(const platform::KeyChord& chord) override {
    log_.add(std::string("send ") + (chord.shift ? "ctrl+shift+" : "ctrl+") + chord.letter);
    if (fail_with) return Status::failure(*fail_with);
    sent.push_back(chord);
    if (on_send) on_send(chord);
    return Done{};
  }

 private:
  CallLog& log_;
};

// Answers with `answer`, or blocks until released when `block` is set.
class FakeProbe final : public platform::SelectionProbe {
 public:
  platform::AxSelection answer = platform::AxSelection::unavailable();
  bool block = false;
  std::atomic<int> calls{0};
  std::atomic<std::int64_t> last_pid{0};
  CallLog* log = nullptr;

  platform::AxSelection focused_selection(std::int64_t pid) override {
    ++calls;
    last_pid = pid;
    if (log) log->add("probe");
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return !block; });
    return answer;
  }
  void reselect(std::int64_t pid) override {
    if (log) log->add("reselect " + std::to_string(pid));
  }
  // The captured text's object: whether it may be edited, and whether it gets the focus back.
  bool replaceable = false;
  bool refocused = true;
  std::vector<std::string> replaced;
  bool can_replace(std::int64_t pid) override {
    if (log) log->add("can_replace " + std::to_string(pid));
    return replaceable;
  }
  Replacement replace_found(std::int64_t pid, const std::string& text, std::chrono::milliseconds) override {
    if (log) log->add("replace_found " + std::to_string(pid));
    if (!replaceable) return Replacement::NotReplaceable;
    if (!refocused) return Replacement::NotFocused;
    replaced.push_back(text);
    return Replacement::Replaced;
  }
  bool wait_until_active(std::int64_t pid, std::chrono::milliseconds) override {
    if (log) log->add("wait_until_active " + std::to_string(pid));
    return refocused;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      block = false;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
};

class RecordingEvents final : public EventSink {
 public:
  struct Event {
    std::string label;
    std::string name;
    Json payload;
  };
  void emit_to(std::string_view label, std::string_view name, const Json& payload) override {
    events.push_back({std::string(label), std::string(name), payload});
    if (log) log->add("emit " + std::string(name));
  }
  std::vector<Event> events;
  CallLog* log = nullptr;
};

}  // namespace quillet::testing
