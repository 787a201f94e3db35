// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace quillet {

// Either a value or the failing layer's message.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  static Result failure(std::string message) { return Result(Failure{std::move(message)}); }

  bool ok() const { return std::holds_alternative<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  T& value() { return std::get<T>(state_); }
  const std::string& error() const { return std::get<Failure>(state_).message; }

 private:
  struct Failure {
    std::string message;
  };
  explicit Result(Failure failure) : state_(std::move(failure)) {}
  std::variant<T, Failure> state_;
};

struct Done {};
using Status = Result<Done>;

// Replaces `path` with `text` all-or-nothing: `text` must parse as JSON; it is written
// byte for byte to a new temporary sibling only this user can read, which is then renamed
// over the target (a symbolic link there is replaced, never followed).
Status write_json_atomic(const std::filesystem::path& path, std::string_view text);

// Creates `folder` when missing and makes it private (0700). A folder that belongs to another
// user, or that other users may write to, is refused: files there could be swapped or read.
Status ensure_private_folder(const std::filesystem::path& folder);

// The file's text, or `default_text` when the file does not exist.
Result<std::string> read_json_or_empty(const std::filesystem::path& path, std::string_view default_text);

// "invalid json: " and the parser's message, for text the parser refused (bad syntax, or a
// number it cannot hold).
std::string invalid_json_message(const std::exception& error);

// Name of a temporary file of process `pid`; `token` makes it unpredictable.
std::filesystem::path temporary_path_for(const std::filesystem::path& path, long pid, std::string_view token);

}  // namespace quillet
