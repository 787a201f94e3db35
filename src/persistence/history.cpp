// SPDX-License-Identifier: GPL-3.0-or-later
#include "persistence/history.hpp"

#include "persistence/config_io.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace quillet {

namespace {

using nlohmann::json;

Result<std::string> string_field(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return Result<std::string>::failure(std::string("missing field `") + key + "`");
  if (!it->is_string()) return Result<std::string>::failure(std::string("field `") + key + "` must be a string");
  return it->get<std::string>();
}

Result<std::int64_t> timestamp_field(const json& object) {
  auto it = object.find("ts");
  if (it == object.end()) return Result<std::int64_t>::failure("missing field `ts`");
  const bool fits = it->is_number_integer() &&
                    (!it->is_number_unsigned() ||
                     it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  if (!fits) return Result<std::int64_t>::failure("field `ts` must be an integer that fits in 64 signed bits");
  return it->get<std::int64_t>();
}

Result<HistoryEntry> entry_from(const json& object) {
  if (!object.is_object()) return Result<HistoryEntry>::failure("a history entry must be a JSON object");
  HistoryEntry entry;
  for (auto [key, target] : {std::pair{"id", &entry.id}, {"templateId", &entry.templateId},
                             {"input", &entry.input}, {"output", &entry.output}}) {
    auto value = string_field(object, key);
    if (!value.ok()) return Result<HistoryEntry>::failure(value.error());
    *target = std::move(value.value());
  }
  auto ts = timestamp_field(object);
  if (!ts.ok()) return Result<HistoryEntry>::failure(ts.error());
  entry.ts = ts.value();
  return entry;
}

// The stored list, or an empty one when the text is not a valid list of entries.
std::vector<HistoryEntry> parse_history_or_empty(std::string_view text) {
  auto document = json::parse(text, nullptr, false);
  if (!document.is_array()) return {};
  std::vector<HistoryEntry> entries;
  for (const auto& element : document) {
    auto entry = entry_from(element);
    if (!entry.ok()) return {};
    entries.push_back(std::move(entry.value()));
  }
  return entries;
}

}  // namespace

Result<HistoryEntry> parse_history_entry(std::string_view text) {
  try {
    return entry_from(json::parse(text));
  } catch (const json::exception& error) {
    return Result<HistoryEntry>::failure(invalid_json_message(error));
  }
}

std::string serialize_history(const std::vector<HistoryEntry>& entries) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& entry : entries) {
    nlohmann::ordered_json object;
    object["id"] = entry.id;
    object["ts"] = entry.ts;
    object["templateId"] = entry.templateId;
    object["input"] = entry.input;
    object["output"] = entry.output;
    list.push_back(std::move(object));
  }
  // Invalid UTF-8 cannot reach here (inputs come from parsed JSON), but never throw on it.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<HistoryEntry> with_entry_added(std::vector<HistoryEntry> entries, HistoryEntry entry) {
  if (!entries.empty()) {
    const auto& newest = entries.front();
    if (newest.templateId == entry.templateId && newest.input == entry.input && newest.output == entry.output) {
      return entries;
    }
  }
  entries.insert(entries.begin(), std::move(entry));
  if (entries.size() > kHistoryLimit) entries.resize(kHistoryLimit);
  return entries;
}

Result<std::string> history_read() {
  auto path = history_path();
  if (!path.ok()) return Result<std::string>::failure(path.error());
  return read_json_or_empty(path.value(), "[]");
}

Status history_append(std::string_view entry_json) {
  auto entry = parse_history_entry(entry_json);
  if (!entry.ok()) return Status::failure("invalid entry: " + entry.error());
  auto path = history_path();
  if (!path.ok()) return Status::failure(path.error());
  auto text = read_json_or_empty(path.value(), "[]");
  if (!text.ok()) return Status::failure(text.error());
  auto entries = with_entry_added(parse_history_or_empty(text.value()), std::move(entry.value()));
  return write_json_atomic(path.value(), serialize_history(entries));
}

Status history_clear() {
  auto path = history_path();
  if (!path.ok()) return Status::failure(path.error());
  return write_json_atomic(path.value(), "[]");
}

}  // namespace quillet
