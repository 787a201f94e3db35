// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/selection.hpp"

#include "core/panel.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace quillet {

namespace {

using Clock = std::chrono::steady_clock;

// Decodes one UTF-8 character at `i`; U+FFFD for a malformed byte.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (lead >= 0x80 && extra == 0) return 0xFFFD;
  char32_t cp = extra == 3 ? lead & 0x07 : extra == 2 ? lead & 0x0F : extra == 1 ? lead & 0x1F : lead;
  for (; extra > 0; --extra) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return cp;
}

// Unicode's White_Space property.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!is_white_space(next_code_point(text, i))) return false;
  }
  return true;
}

AxResultKind ax_result_of(const std::optional<AxSelection>& answer) {
  if (!answer) return AxResultKind::Timeout;
  switch (answer->kind) {
    case AxSelection::Kind::Text: return AxResultKind::Found;
    case AxSelection::Kind::Empty: return AxResultKind::Empty;
    case AxSelection::Kind::Unavailable: break;
  }
  return AxResultKind::Error;
}

std::optional<AxSelection> probe_frontmost(CaptureContext& context,
                                           const std::optional<platform::FrontmostApp>& frontmost) {
  if (!frontmost || !frontmost->pid) return AxSelection::unavailable();
  // The accessibility bus does not reach into this program's own pages, and copying from
  // itself is refused; its own page answers directly.
  if (*frontmost->pid == context.own_pid) return context.own_window_selection(frontmost->window);
  return run_with_timeout([probe = context.probe, pid = *frontmost->pid] { return probe->focused_selection(pid); },
                          context.keys.available() ? kProbeBound : kLoneProbeBound);
}

// Why the clipboard fallback must not run; nothing when it may.
std::optional<FallbackResultKind> fallback_refusal(const CaptureContext& context,
                                                   const std::optional<platform::FrontmostApp>& frontmost) {
  if (!context.ax_trusted) return FallbackResultKind::SkippedNotTrusted;
  if (context.own_window_focused) return FallbackResultKind::SkippedSelfFrontmost;
  if (!frontmost && !context.windows_unnamed) return FallbackResultKind::SkippedNoFrontmost;
  if (frontmost && frontmost->pid == context.own_pid) return FallbackResultKind::SkippedSelfFrontmost;
  if (!context.keys.available()) return FallbackResultKind::SkippedNoKeyboard;
  return std::nullopt;
}

platform::KeyChord copy_chord_for(CaptureContext& context, platform::WindowId window) {
  if (context.windows_unnamed) return unnamed_copy_chord();
  return copy_chord(is_terminal_class(context.windows.window_class(window)));
}

// Sends the copy keystroke; false when it could not be sent.
bool send_copy(CaptureContext& context, platform::WindowId window) {
  const auto chord = copy_chord_for(context, window);
  // A held Shift or Alt would turn the copy chord into another shortcut.
  context.keys.wait_for_release(kKeyReleaseBound);
  return context.keys.send(chord).ok();
}

// The copy once the clipboard changed from `count`: an empty clipboard may only have been
// cleared on the way to the copy, so it is given a moment to change once more.
std::optional<std::string> read_copy(platform::Clipboard& clipboard, std::uint64_t count) {
  auto copied = clipboard.read_text();
  while (!copied || copied->empty()) {
    const auto next = clipboard.wait_for_change(count, kClearedCopySettle);
    if (next == count) break;
    count = next;
    copied = clipboard.read_text();
  }
  return copied;
}

// Copies the selection with a synthesised keystroke, then puts the user's clipboard back
// unless someone changed it again in the meantime.
FallbackResultKind copy_through_clipboard(CaptureContext& context, platform::WindowId window, CaptureResult& result) {
  const auto saved = context.clipboard.save();
  const auto before = context.clipboard.change_count();
  const bool sent = send_copy(context, window);
  if (!context.windows_unnamed || !sent) context.keys_done();
  if (!sent) return FallbackResultKind::EventError;
  // Started once the keystroke is through, so that it is not taken for the user's. The keys
  // this program types later (paste-back) follow its own write to the clipboard, which has
  // ended the guard by then.
  const auto presses = saved ? context.watch_presses(window) : nullptr;

  const auto changed = context.clipboard.wait_for_change(before, kCopyBound);
  if (context.windows_unnamed) context.keys_done();
  if (changed == before) {
    // The clipboard is still the user's own, but the copy may yet arrive.
    if (saved) result.pending_copy = PendingCopy{*saved, before, window, presses};
    return FallbackResultKind::NoChange;
  }
  auto copied = read_copy(context.clipboard, changed);
  const auto after_copy = context.clipboard.change_count();
  // Unknown contents are better left alone than replaced by nothing.
  if (saved && context.clipboard.restore(*saved, after_copy)) {
    // The restore itself shows as one more change; an application that claims the clipboard
    // once more after it is undone by the guard.
    result.pending_copy =
        PendingCopy{*saved, context.clipboard.wait_for_change(after_copy, kRestoreNotice), window, presses};
  }
  if (!copied || copied->empty()) return FallbackResultKind::EmptyAfterChange;
  result.text = std::move(copied);
  return FallbackResultKind::Success;
}

// Where the clipboard is seen only with the keyboard: the keystroke first, then the panel
// takes the keyboard, and the clipboard is read as it is offered to the panel. What it held
// before cannot be seen, so it cannot be put back either.
FallbackResultKind copy_then_read_with_keyboard(CaptureContext& context, CaptureResult& result) {
  const bool sent = send_copy(context, 0);
  if (sent) std::this_thread::sleep_for(kCopyHandover);
  const auto before = context.clipboard.change_count();
  context.keys_done();
  if (!sent) return FallbackResultKind::EventError;
  // Taking the keyboard brings the clipboard's current offer.
  context.clipboard.wait_for_change(before, kCopyBound);
  auto copied = context.clipboard.read_text();
  const auto verdict = judge_copy_read_with_keyboard(copied, context.highlighted_text_with_keyboard());
  if (verdict == FallbackResultKind::Success) result.text = std::move(copied);
  return verdict;
}

}  // namespace

platform::AxSelection platform::AxSelection::of(std::string selected) {
  if (is_blank(selected)) return {Kind::Empty, {}};
  return {Kind::Text, std::move(selected)};
}

platform::AxSelection platform::AxSelection::of_text_object(int characters, std::optional<std::string> selected) {
  if (characters <= 0) return unavailable();
  if (!selected) return {Kind::Empty, {}};
  return of(std::move(*selected));
}

std::string_view to_string(AxResultKind kind) {
  switch (kind) {
    case AxResultKind::Found: return "found";
    case AxResultKind::Empty: return "empty";
    case AxResultKind::Timeout: return "timeout";
    case AxResultKind::Error: break;
  }
  return "error";
}

std::string_view to_string(FallbackResultKind kind) {
  switch (kind) {
    case FallbackResultKind::NotNeeded: return "notNeeded";
    case FallbackResultKind::SkippedNotTrusted: return "skippedNotTrusted";
    case FallbackResultKind::SkippedSelfFrontmost: return "skippedSelfFrontmost";
    case FallbackResultKind::SkippedNoFrontmost: return "skippedNoFrontmost";
    case FallbackResultKind::SkippedNoKeyboard: return "skippedNoKeyboard";
    case FallbackResultKind::Success: return "success";
    case FallbackResultKind::NoChange: return "noChange";
    case FallbackResultKind::EmptyAfterChange: return "emptyAfterChange";
    case FallbackResultKind::Unconfirmed: return "unconfirmed";
    case FallbackResultKind::EventError: break;
  }
  return "eventError";
}

std::string diag_json(const std::optional<CaptureDiag>& diag) {
  if (!diag) return "null";
  nlohmann::ordered_json json;
  json["axTrusted"] = diag->ax_trusted;
  json["axResult"] = to_string(diag->ax_result);
  json["fallbackAttempted"] = diag->fallback_attempted;
  json["fallbackResult"] = to_string(diag->fallback_result);
  json["durationMs"] = diag->duration_ms;
  return json.dump();
}

std::optional<CaptureDiag> CaptureDiagSlot::get() const {
  std::lock_guard lock(mutex_);
  return diag_;
}

void CaptureDiagSlot::set(const CaptureDiag& diag) {
  std::lock_guard lock(mutex_);
  diag_ = diag;
}

void abort_without_thread() {
  std::fputs("quillet: failed to spawn thread\n", stderr);
  std::abort();
}

std::optional<AxSelection> run_with_timeout(std::function<AxSelection()> probe, std::chrono::milliseconds bound) {
  if (INFLIGHT_TIMED_PROBES.load() >= kMaxInflightProbes) return std::nullopt;
  auto answer = std::make_shared<std::promise<AxSelection>>();
  auto result = answer->get_future();
  INFLIGHT_TIMED_PROBES.fetch_add(1);
  try {
    // The thread owns everything it touches: a late answer goes nowhere.
    std::thread([probe = std::move(probe), answer] {
      answer->set_value(probe());
      INFLIGHT_TIMED_PROBES.fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    abort_without_thread();
  }
  if (result.wait_for(bound) != std::future_status::ready) return std::nullopt;
  return result.get();
}

void spawn_thread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    abort_without_thread();
  }
}

bool is_terminal_class(std::string_view window_class) {
  static constexpr auto kTerminals = std::to_array<std::string_view>({
      "alacritty", "blackbox", "com.raggesilver.blackbox", "cool-retro-term", "foot", "footclient", "guake",
      "kgx", "kitty", "konsole", "org.gnome.console", "org.wezfurlong.wezterm", "ptyxis", "rxvt", "sakura",
      "st", "st-256color", "tabby", "termite", "tilda", "tilix", "urxvt", "uxterm", "wezterm", "xterm", "yakuake",
  });
  std::size_t start = 0;
  while (start < window_class.size()) {
    auto end = window_class.find(' ', start);
    if (end == std::string_view::npos) end = window_class.size();
    const auto name = window_class.substr(start, end - start);
    if (name.find("terminal") != std::string_view::npos) return true;
    for (const auto terminal : kTerminals) {
      if (name == terminal) return true;
    }
    start = end + 1;
  }
  return false;
}

platform::KeyChord copy_chord(bool terminal) { return {terminal, 'c'}; }
platform::KeyChord paste_chord(bool terminal) { return {terminal, 'v'}; }
platform::KeyChord unnamed_copy_chord() { return {false, platform::kInsertKey}; }

FallbackResultKind judge_copy_read_with_keyboard(const std::optional<std::string>& copied,
                                                 const std::optional<std::string>& highlighted) {
  if (!copied || copied->empty()) return FallbackResultKind::NoChange;
  if (!highlighted || highlighted->empty()) return FallbackResultKind::Unconfirmed;
  return *copied == *highlighted ? FallbackResultKind::Success : FallbackResultKind::NoChange;
}

CaptureResult capture_with_diag(CaptureContext& context) {
  const auto start = Clock::now();
  CaptureResult result;
  CaptureDiag& diag = result.diag;
  diag.ax_trusted = context.ax_trusted;
  const auto frontmost = FRONTMOST.get();
  // While the hotkey's key is down, its key grab keeps the focus from the application, which
  // then reports no focused element. Its modifiers may still be held.
  context.keys.wait_for_shortcut_release(kShortcutReleaseBound);

  const auto answer = probe_frontmost(context, frontmost);
  diag.ax_result = ax_result_of(answer);
  if (diag.ax_result == AxResultKind::Found) result.text = answer->text;
  if (diag.ax_result != AxResultKind::Found && diag.ax_result != AxResultKind::Empty) {
    if (const auto refusal = fallback_refusal(context, frontmost)) {
      diag.fallback_result = *refusal;
    } else {
      diag.fallback_attempted = true;
      const platform::WindowId window = frontmost ? frontmost->window : 0;
      diag.fallback_result = context.highlighted_text_with_keyboard
                                 ? copy_then_read_with_keyboard(context, result)
                                 : copy_through_clipboard(context, window, result);
    }
  }
  if (!diag.fallback_attempted) context.keys_done();
  diag.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  LAST_CAPTURE_DIAG.set(diag);
  return result;
}

void guard_against_late_copy(platform::Clipboard& clipboard, const PendingCopy& pending,
                             const std::function<bool()>& superseded) {
  const auto count = clipboard.wait_for_change(pending.count, kLateCopyGuard);
  if (count == pending.count || superseded() || !clipboard.owned_by_client_of(pending.source)) return;
  if (pending.presses && pending.presses->pressed()) return;
  clipboard.restore(pending.saved, count);
}

CaptureResult capture_without_desktop() {
  CaptureResult result;
  result.diag.fallback_result = FallbackResultKind::SkippedNotTrusted;
  LAST_CAPTURE_DIAG.set(result.diag);
  return result;
}

Json selection_ready_payload(const CaptureResult& result, std::uint64_t gen) {
  return Json{{"axTrusted", result.diag.ax_trusted},
              {"gen", gen},
              {"selection", result.text ? Json(*result.text) : Json(nullptr)}};
}

}  // namespace quillet
