// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// A release number: MAJOR.MINOR.PATCH (missing parts count as 0), an optional pre-release
// after "-" and build data after "+" that ordering ignores. A leading "v" is allowed.
struct ReleaseVersion {
  std::vector<unsigned long long> numbers;  // always three
  std::vector<std::string> prerelease;      // dot-separated identifiers; empty for a release

  static std::optional<ReleaseVersion> parse(std::string_view text);
};

// Negative, zero or positive as `a` is older than, the same as or newer than `b`.
int compare(const ReleaseVersion& a, const ReleaseVersion& b);

}  // namespace quillet
