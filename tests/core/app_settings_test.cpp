#include "core/app_settings.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(OpenableUrls, OnlyProviderReleaseAndAccessibilityPages) {
  const std::pair<const char*, bool> cases[] = {
      {"https://openrouter.ai/keys", true},
      {"https://aistudio.google.com/app/apikey", true},
      {"https://ollama.com/download", true},
      {"https://lmstudio.ai", true},
      {"https://github.com/quillet-app/quillet/releases", true},
      {"settings:accessibility", true},
      {"https://github.com/someone/else", false},
      {"http://openrouter.ai/keys", false},
      {"https://openrouter.ai.evil.example/", false},
      {"https://evilopenrouter.ai/", false},
      {"https://openrouter.ai@evil.example/", false},
      {"https://openrouter.ai:8443/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"x-apple.systempreferences:com.apple.preference.security", false},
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
