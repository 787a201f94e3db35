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
// byte for byte to a temporary sibling which is then renamed over the target.
Status write_json_atomic(const std::filesystem::path& path, std::string_view text);

// The file's text, or `default_text` when the file does not exist.
Result<std::string> read_json_or_empty(const std::filesystem::path& path, std::string_view default_text);

// The JSON parser's message without the library's internal prefix.
std::string parser_message(const std::exception& error);

// Name of the temporary file for the `counter`-th write of process `pid`.
std::filesystem::path temporary_path_for(const std::filesystem::path& path, long pid, unsigned long long counter);

}  // namespace quillet
