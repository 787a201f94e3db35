// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quillet {

struct HistoryEntry {
  std::string id;
  std::int64_t ts = 0;
  std::string templateId;
  std::string input;
  std::string output;
};

inline constexpr std::size_t kHistoryLimit = 20;

// Reads one entry from JSON text; the message says what is wrong.
Result<HistoryEntry> parse_history_entry(std::string_view json);
// Compact JSON of the list, five keys per entry in a fixed order.
std::string serialize_history(const std::vector<HistoryEntry>& entries);
// The new list after adding `entry` at the front (duplicate of the newest is dropped; capped).
std::vector<HistoryEntry> with_entry_added(std::vector<HistoryEntry> entries, HistoryEntry entry);

Result<std::string> history_read();
Status history_append(std::string_view entry_json);
Status history_clear();

}  // namespace quillet
