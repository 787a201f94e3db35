// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/manifest.hpp"

#include "support/echo.hpp"

#include <sys/utsname.h>

namespace quillet {

namespace {

std::optional<std::string> optional_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool is_web_address(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

}  // namespace

Result<UpdateManifest> parse_manifest(std::string_view text) {
  Json json;
  try {
    json = Json::parse(text);
  } catch (const std::exception& error) {
    return Result<UpdateManifest>::failure("the update manifest is not JSON (" + library_message(error) + ")");
  }
  using Failure = Result<UpdateManifest>;
  if (!json.is_object()) return Failure::failure("the update manifest is not a JSON object");
  UpdateManifest manifest;
  const auto version = optional_text(json, "version");
  if (!version || !ReleaseVersion::parse(*version)) {
    return Failure::failure("the update manifest has no valid \"version\"");
  }
  manifest.version = *version;
  for (const char* key : {"date", "notes"}) {
    if (json.contains(key) && !json[key].is_null() && !json[key].is_string()) {
      return Failure::failure(std::string("the update manifest's \"") + key + "\" is not text");
    }
  }
  manifest.date = optional_text(json, "date");
  manifest.notes = optional_text(json, "notes");
  const auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object()) {
    return Failure::failure("the update manifest has no \"platforms\" object");
  }
  for (const auto& [name, entry] : platforms->items()) {
    const auto url = entry.is_object() ? optional_text(entry, "url") : std::nullopt;
    const auto signature = entry.is_object() ? optional_text(entry, "signature") : std::nullopt;
    if (!url || !is_web_address(*url)) {
      return Failure::failure("the update manifest's \"" + name + "\" entry has no http(s) \"url\"");
    }
    if (!signature || signature->empty()) {
      return Failure::failure("the update manifest's \"" + name + "\" entry has no \"signature\"");
    }
    manifest.platforms.emplace(name, ReleaseDownload{*url, *signature});
  }
  return manifest;
}

std::string current_platform() {
  utsname names{};
  if (::uname(&names) != 0) return "linux-unknown";
  return std::string("linux-") + names.machine;
}

}  // namespace quillet
