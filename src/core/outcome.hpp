// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace quillet {

using Json = nlohmann::json;

// The result of one command: a JSON value, or the failing layer's message.
struct Outcome {
  bool ok = true;
  Json value;
  std::string error;

  static Outcome success(Json value = nullptr) { return {true, std::move(value), {}}; }
  static Outcome failure(std::string message) { return {false, nullptr, std::move(message)}; }
};

}  // namespace quillet
