// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/manifest.hpp"
#include "updates/version.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(ReleaseVersion, OrdersReleasesAndPreReleases) {
  struct Case {
    const char* older;
    const char* newer;
  };
  const Case cases[] = {
      {"0.6.0", "0.7.0"},        {"0.6.0", "0.6.1"},         {"0.9.9", "1.0.0"},
      {"0.6.9", "0.6.10"},       {"1.0.0-beta", "1.0.0"},    {"1.0.0-alpha", "1.0.0-beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"}, {"1.0.0-beta", "1.0.0-beta.1"}, {"1.0.0-1", "1.0.0-alpha"},
      {"0.6", "0.6.1"},          {"v0.6.0", "0.6.1"},        {"2", "10"},
  };
  for (const auto& [older, newer] : cases) {
    const auto a = ReleaseVersion::parse(older), b = ReleaseVersion::parse(newer);
    ASSERT_TRUE(a && b) << older << " / " << newer;
    EXPECT_LT(compare(*a, *b), 0) << older << " < " << newer;
    EXPECT_GT(compare(*b, *a), 0) << newer << " > " << older;
  }
  for (const auto& [a, b] : {std::pair{"0.6.0", "0.6.0"}, {"0.6", "0.6.0"}, {"1.0.0+build.5", "1.0.0"}, {"v1.2.3", "1.2.3"}}) {
    EXPECT_EQ(compare(*ReleaseVersion::parse(a), *ReleaseVersion::parse(b)), 0) << a << " = " << b;
  }
}

TEST(ReleaseVersion, RefusesWhatIsNotAReleaseNumber) {
  for (const char* text : {"", "dev", "1.2.3.4", "1..2", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-beta..1", "-1.0.0", "1.2.3-bé"}) {
    EXPECT_FALSE(ReleaseVersion::parse(text)) << text;
  }
}

TEST(UpdateManifest, ReadsVersionNotesDateAndDownloads) {
  const auto manifest = parse_manifest(R"({
    "version": "0.7.0", "date": "2026-12-01T12:00:00Z", "notes": "## Added\n- Updates",
    "platforms": {
      "linux-x86_64": {"url": "https://example.org/q-x86_64.tar.gz", "signature": "untrusted comment: a\nRUQ\n"},
      "linux-aarch64": {"url": "http://example.org/q-aarch64.tar.gz", "signature": "untrusted comment: b\nRUQ\n"}
    }})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest.value().version, "0.7.0");
  EXPECT_EQ(manifest.value().date, "2026-12-01T12:00:00Z");
  EXPECT_EQ(manifest.value().notes, "## Added\n- Updates");
  ASSERT_EQ(manifest.value().platforms.size(), 2u);
  EXPECT_EQ(manifest.value().platforms.at("linux-aarch64").url, "http://example.org/q-aarch64.tar.gz");

  const auto bare = parse_manifest(R"({"version": "1.0.0", "notes": null, "platforms": {}})");
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_FALSE(bare.value().date);
  EXPECT_FALSE(bare.value().notes);
}

TEST(UpdateManifest, NamesWhatIsWrong) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"<html>404</html>", "not JSON"},
      {"[]", "not a JSON object"},
      {R"({"platforms": {}})", "no valid \"version\""},
      {R"({"version": "latest", "platforms": {}})", "no valid \"version\""},
      {R"({"version": "1.0.0"})", "no \"platforms\""},
      {R"({"version": "1.0.0", "notes": 5, "platforms": {}})", "\"notes\" is not text"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "file:///etc/passwd", "signature": "s"}}})",
       "\"linux-x86_64\" entry has no http(s) \"url\""},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://e.org/a"}}})",
       "\"linux-x86_64\" entry has no \"signature\""},
  };
  for (const auto& [text, message] : cases) {
    const auto manifest = parse_manifest(text);
    ASSERT_FALSE(manifest.ok()) << text;
    EXPECT_NE(manifest.error().find(message), std::string::npos) << text << " -> " << manifest.error();
  }
}

}  // namespace
}  // namespace quillet
