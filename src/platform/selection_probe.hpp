// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quillet::platform {

// What the accessibility interface says about the selection of a focused element.
struct AxSelection {
  enum class Kind { Text, Empty, Unavailable };
  Kind kind = Kind::Unavailable;
  std::string text;  // for Text: the selected text exactly as the application gave it

  static AxSelection unavailable() { return {}; }
  // Text when `selected` is not blank after trimming white space, otherwise Empty.
  static AxSelection of(std::string selected);
  // The answer of a focused text object holding `characters` characters, with `selected` its
  // first selection or nothing when it has none. A focused text object without a single
  // character is not believed: applications that build their accessibility tree lazily
  // answer that way at first, so the capture has to try another way.
  static AxSelection of_text_object(int characters, std::optional<std::string> selected);
};

// Reads the selection of the focused element of one application. May block for as long as
// that application takes to answer; callable from any thread.
class SelectionProbe {
 public:
  virtual ~SelectionProbe() = default;
  virtual AxSelection focused_selection(std::int64_t pid) = 0;
  // Selects again the text the last probe of that application found, where it found it, if
  // it is still there. Selecting text in the panel takes the desktop's primary selection
  // away from the application, and some toolkits drop their own selection when that happens.
  virtual void reselect(std::int64_t pid) = 0;

  enum class Replacement { Replaced, NotReplaceable, NotFocused };
  // Whether the text the last probe of that application found is still there, unchanged, in
  // an object whose text may be edited.
  virtual bool can_replace(std::int64_t pid) = 0;
  // Replaces that text with `text` once its object has the keyboard focus again, waiting at
  // most `bound` for it: text is never put into an object the user has left.
  virtual Replacement replace_found(std::int64_t pid, const std::string& text, std::chrono::milliseconds bound) = 0;
  // Waits at most `bound` until a window of that application is active; true when one is.
  virtual bool wait_until_active(std::int64_t pid, std::chrono::milliseconds bound) = 0;
};

}  // namespace quillet::platform
