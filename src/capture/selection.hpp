// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/outcome.hpp"
#include "platform/clipboard.hpp"
#include "platform/keyboard.hpp"
#include "platform/selection_probe.hpp"
#include "platform/user_presses.hpp"
#include "platform/window_system.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace quillet {

using platform::AxSelection;

enum class AxResultKind { Found, Empty, Timeout, Error };
enum class FallbackResultKind {
  NotNeeded,
  SkippedNotTrusted,
  SkippedSelfFrontmost,
  SkippedNoFrontmost,
  // The session lets no application send keystrokes (Wayland without a remote-desktop portal).
  SkippedNoKeyboard,
  Success,
  NoChange,
  EmptyAfterChange,
  EventError,
  // Read once the panel had the keyboard, the clipboard's text could not be checked against
  // the application's highlighted text: it may be older than the keystroke, and is not taken.
  Unconfirmed,
};

std::string_view to_string(AxResultKind kind);
std::string_view to_string(FallbackResultKind kind);

// Why one capture did or did not find text.
struct CaptureDiag {
  bool ax_trusted = false;
  AxResultKind ax_result = AxResultKind::Error;
  bool fallback_attempted = false;
  FallbackResultKind fallback_result = FallbackResultKind::NotNeeded;
  std::uint64_t duration_ms = 0;

  bool operator==(const CaptureDiag&) const = default;
};

// The diagnostics as JSON text, keys in the order axTrusted, axResult, fallbackAttempted,
// fallbackResult, durationMs; "null" when there are none.
std::string diag_json(const std::optional<CaptureDiag>& diag);

class CaptureDiagSlot {
 public:
  std::optional<CaptureDiag> get() const;
  void set(const CaptureDiag& diag);

 private:
  mutable std::mutex mutex_;
  std::optional<CaptureDiag> diag_;
};

inline CaptureDiagSlot LAST_CAPTURE_DIAG;
// Accessibility probe threads started and not yet finished.
inline std::atomic<unsigned> INFLIGHT_TIMED_PROBES{0};

inline constexpr unsigned kMaxInflightProbes = 32;
inline constexpr std::chrono::milliseconds kProbeBound{250};
// Where no copy keystroke can follow, a slow answer (a browser building the tree of a page it
// just changed, on a busy machine) is still better than an empty panel.
inline constexpr std::chrono::milliseconds kLoneProbeBound{1000};
// How long the copy keystroke's result is waited for. A browser on a busy machine answers
// after several hundred milliseconds; the panel has the keyboard meanwhile.
inline constexpr std::chrono::milliseconds kCopyBound{1500};
// How long an application gets to act on the copy keystroke before the panel takes the
// keyboard, where the copy cannot be seen arriving: a compositor may refuse a copy from an
// application that has lost the keyboard.
inline constexpr std::chrono::milliseconds kCopyHandover{150};
// How long after a copy the user's clipboard is still guarded against a late claim.
inline constexpr std::chrono::milliseconds kLateCopyGuard{3000};
// How long an empty clipboard right after a copy keystroke is given to fill: a toolkit that
// already owns the clipboard may clear it before it offers the copy.
inline constexpr std::chrono::milliseconds kClearedCopySettle{200};
// How long this program's own restore takes to show as a change of the clipboard's owner.
inline constexpr std::chrono::milliseconds kRestoreNotice{250};
// How long a capture waits for the user to let go of the hotkey's keys.
inline constexpr std::chrono::milliseconds kKeyReleaseBound{300};
// How long a capture waits for the user to let go of the hotkey's own key: until then its key
// grab keeps the focus, and so the selection, from the application.
inline constexpr std::chrono::milliseconds kShortcutReleaseBound{2000};

// Runs `probe` on a thread of its own and waits at most `bound` for its answer; nothing
// when it did not answer in time or too many earlier probes are still running.
std::optional<AxSelection> run_with_timeout(std::function<AxSelection()> probe, std::chrono::milliseconds bound);

// Terminal emulators copy and paste with Ctrl+Shift+C and Ctrl+Shift+V.
bool is_terminal_class(std::string_view window_class);
platform::KeyChord copy_chord(bool terminal);
platform::KeyChord paste_chord(bool terminal);
// Copies in the common toolkits and browsers, and in a terminal reaches the running program as
// a harmless key rather than the interrupt Ctrl+C is: for an application that cannot be named.
platform::KeyChord unnamed_copy_chord();

// What a copy read once the panel has the keyboard is worth, given the text highlighted in the
// application as seen then: the clipboard may still hold an older copy.
FallbackResultKind judge_copy_read_with_keyboard(const std::optional<std::string>& copied,
                                                 const std::optional<std::string>& highlighted);

// What one capture works with. `probe` is shared with probe threads that may outlive it.
struct CaptureContext {
  std::shared_ptr<platform::SelectionProbe> probe;
  platform::Clipboard& clipboard;
  platform::KeySynthesizer& keys;
  platform::WindowSystem& windows;
  std::int64_t own_pid;
  // Whether selections may be read (and, where keys can be sent, copied) at all.
  bool ax_trusted = false;
  // Told once the capture will type nothing more into the application underneath.
  std::function<void()> keys_done = [] {};
  // The selection in one of this program's own windows, read from its page; unavailable when
  // the window is not one of them, nothing when its page did not answer in time.
  std::function<std::optional<AxSelection>(platform::WindowId)> own_window_selection =
      [](platform::WindowId) -> std::optional<AxSelection> { return AxSelection::unavailable(); };
  // Wayland names no window to other clients: the application in front is unnamed when it is
  // missing from the accessibility bus, and a terminal cannot be told from an editor. The copy
  // keystroke then goes to whatever has the keyboard, as `unnamed_copy_chord`, and the panel
  // takes the keyboard only once the copy arrived or its time is up: a compositor may refuse
  // a copy from an application that no longer has the keyboard.
  bool windows_unnamed = false;
  // Whether one of this program's own windows has the keyboard: nothing is typed into them.
  bool own_window_focused = false;
  // Where only the application with the keyboard hears of clipboard changes (GNOME on
  // Wayland): the text highlighted in the application (its primary selection), read once the
  // panel has the keyboard. When set, the copy is read then and believed only when it is that
  // text.
  std::function<std::optional<std::string>()> highlighted_text_with_keyboard = nullptr;
  // Starts watching the user's presses in a window; nothing where presses cannot be seen.
  std::function<std::shared_ptr<platform::PressWatch>(platform::WindowId)> watch_presses =
      [](platform::WindowId) -> std::shared_ptr<platform::PressWatch> { return nullptr; };
};

// What to put back if the copying application claims the clipboard late.
struct PendingCopy {
  platform::ClipboardContents saved;
  std::uint64_t count = 0;
  platform::WindowId source = 0;  // the window the copy keystroke went to
  // The user's presses in that window since the keystroke; none when they cannot be seen.
  std::shared_ptr<platform::PressWatch> presses;
};

struct CaptureResult {
  std::optional<std::string> text;
  CaptureDiag diag;
  std::optional<PendingCopy> pending_copy;
};

// Reads the selection of the application the panel was summoned from: its accessibility
// interface first, else a synthesised copy through the clipboard, which is put back after.
// In this program's own windows the page itself is asked, and nothing is typed.
// Stores the diagnostics in LAST_CAPTURE_DIAG.
CaptureResult capture_with_diag(CaptureContext& context);

// Waits a while for a late claim of the clipboard by the copying application and puts the
// user's clipboard back over it. Any other change ends the wait and stays: this program's
// result, or a copy the user made meanwhile in another application. A claim after the user
// pressed a key or button in the copying window stays too: it may be the user's own copy.
// Run it after the capture's result has been handed on: it may block for kLateCopyGuard. A
// change made once the capture is `superseded` belongs to the newer capture, which keeps its
// own copy of the user's clipboard.
void guard_against_late_copy(
    platform::Clipboard& clipboard, const PendingCopy& pending,
    const std::function<bool()>& superseded = [] { return false; });

// Where no desktop session exists, nothing can be read; records why.
CaptureResult capture_without_desktop();

// The payload of "quillet://selection-ready".
Json selection_ready_payload(const CaptureResult& result, std::uint64_t gen);

// A thread that cannot be started leaves the process nothing sound to do.
[[noreturn]] void abort_without_thread();

// Runs `work` on a new thread of its own.
void spawn_thread(std::function<void()> work);

}  // namespace quillet
