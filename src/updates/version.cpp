// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/version.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quillet {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
  });
}

std::optional<unsigned long long> number_of(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Numeric identifiers order below alphanumeric ones; numbers by value, text by bytes.
int compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_number = all_digits(a), b_number = all_digits(b);
  if (a_number && b_number) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  if (a_number != b_number) return a_number ? -1 : 1;
  return a.compare(b);
}

}  // namespace

std::optional<ReleaseVersion> ReleaseVersion::parse(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  text = text.substr(0, text.find('+'));
  const auto dash = text.find('-');
  const std::string_view core = text.substr(0, dash);
  ReleaseVersion version;
  const auto parts = split(core, '.');
  if (parts.size() > 3) return std::nullopt;
  for (const auto part : parts) {
    const auto number = number_of(part);
    if (!number) return std::nullopt;
    version.numbers.push_back(*number);
  }
  version.numbers.resize(3, 0);
  if (dash != std::string_view::npos) {
    for (const auto identifier : split(text.substr(dash + 1), '.')) {
      if (!valid_identifier(identifier)) return std::nullopt;
      version.prerelease.emplace_back(identifier);
    }
  }
  return version;
}

int compare(const ReleaseVersion& a, const ReleaseVersion& b) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (a.numbers[i] != b.numbers[i]) return a.numbers[i] < b.numbers[i] ? -1 : 1;
  }
  // A pre-release comes before its release.
  if (a.prerelease.empty() != b.prerelease.empty()) return a.prerelease.empty() ? 1 : -1;
  const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int order = compare_identifiers(a.prerelease[i], b.prerelease[i]);
    if (order != 0) return order < 0 ? -1 : 1;
  }
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace quillet
