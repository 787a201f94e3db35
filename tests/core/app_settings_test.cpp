// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app_settings.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(OpenableUrls, OnlyProviderSourceAndAccessibilityPages) {
  const std::string source(kSourcePageUrl);
  const std::pair<std::string, bool> cases[] = {
      {"https://openrouter.ai/keys", true},
      {"https://aistudio.google.com/app/apikey", true},
      {"https://ollama.com/download", true},
      {"https://lmstudio.ai", true},
      {"https://lmstudio.ai/", true},
      {source, true},
      {source + "/releases", true},
      {source + "/releases/latest", true},
      {"settings:accessibility", true},
      // Other hosts, however close.
      {"https://quillet.dev/", false},
      {"https://gist.github.com/someone/abc", false},
      {"https://www.openrouter.ai/keys", false},
      {"https://openrouter.ai.evil.example/", false},
      {"https://evilopenrouter.ai/", false},
      {"https://openrouter.ai@evil.example/", false},
      {"https://openrouter.ai:8443/", false},
      {"http://openrouter.ai/keys", false},
      // Not under the project's own page.
      {"https://github.com/someone/else", false},
      {source + "-fork", false},
      {source + "/../../someone/else", false},
      {source + "/%2e%2e/%2e%2e/someone/else", false},
      {source + "/releases\\..\\..", false},
      {"https://ollama.com/download\nhttps://evil.example", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"settings:accessibility2", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_openable_url(url), allowed) << url;
  EXPECT_TRUE(is_openable_url(kSourcePageUrl)) << "the source page is a build setting and always allowed";
}

TEST(WindowSpecs, AuxiliaryLabelsPickTheirPage) {
  EXPECT_EQ(aux_window_spec("settings").page, "settings.html");
  EXPECT_EQ(aux_window_spec("settings").minimum, (std::pair{760, 560}));
  EXPECT_EQ(aux_window_spec("update").title, "Quillet Update");
  const auto other = aux_window_spec("anything");
  EXPECT_EQ(other.page, "wizard.html");
  EXPECT_EQ(other.label, "anything");
  EXPECT_EQ(other.width, 820);
}

}  // namespace
}  // namespace quillet
