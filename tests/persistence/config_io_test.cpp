// SPDX-License-Identifier: GPL-3.0-or-later
#include "persistence/config_io.hpp"

#include "temp_config_home.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <regex>

namespace quillet {
namespace {

using testing::read_file;
using testing::TempConfigHome;
using testing::write_file;

TEST(ConfigStorage, ReadsEmptyObjectBeforeTheFirstWriteAndBytesAfterIt) {
  TempConfigHome home;
  EXPECT_EQ(read_config().value(), "{}");
  const std::string indented = "{\n  \"hotkey\": \"Control+Alt+KeyQ\"\n}";
  ASSERT_TRUE(write_config(indented).ok());
  EXPECT_EQ(read_config().value(), indented);
  EXPECT_EQ(read_file(home.folder() / "config.json"), indented);
}

TEST(ConfigStorage, InvalidJsonIsRefusedAndTheStoredFileStays) {
  TempConfigHome home;
  ASSERT_TRUE(write_config("{\"a\":1}").ok());
  const auto status = write_config("");
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().starts_with("invalid json: "));
  EXPECT_EQ(read_config().value(), "{\"a\":1}");
}

TEST(ConfigStorage, FolderThatCannotBeCreatedFailsEveryCommand) {
  TempConfigHome home;
  write_file(home.folder(), "a file where the folder belongs");
  const auto read = read_config();
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().find(home.folder().string()), std::string::npos) << read.error();
  EXPECT_FALSE(write_config("{}").ok());
  EXPECT_EQ(read_hotkey(), std::nullopt);
  EXPECT_EQ(read_wizard_completed(), std::nullopt);
}

TEST(ConfigStorage, UnreadableConfigFailsReadButIsKeptAsideBeforeAWrite) {
  TempConfigHome home;
  write_file(home.folder() / "config.json", "{\"x\":\"\xc3\x28\"}");
  EXPECT_FALSE(read_config().ok());
  EXPECT_EQ(read_hotkey(), std::nullopt);
  const auto written = write_config("{}");
  ASSERT_TRUE(written.ok()) << written.error();
  ASSERT_TRUE(written.value().has_value());
  EXPECT_EQ(read_file(written.value()->path), "{\"x\":\"\xc3\x28\"}");
  EXPECT_EQ(read_config().value(), "{}");
}

struct StoredCase {
  const char* stored;  // nullptr: no file
  bool kept;
  const char* reason_contains;
};

TEST(ConfigStorage, AStoredFileThatIsNotAnObjectIsKeptWithADatedNameBeforeItIsReplaced) {
  const StoredCase cases[] = {
      {"{\n  \"hotkey\": \"Control+Alt+KeyQ\",\n}\n", true, "line 3, column 1"},
      {"[1, 2]", true, "not an object"},
      {"42", true, "not an object"},
      {"{\"glassIntensity\": 1e400}", true, "number overflow parsing '1e400'"},
      {"{\"a\": [-1e309]}", true, "number overflow parsing '-1e309'"},
      {"{\"wizardCompleted\": true}", false, ""},
      {" \n", false, ""},
      {nullptr, false, ""},
  };
  for (const auto& c : cases) {
    TempConfigHome home;
    const auto config = home.folder() / "config.json";
    if (c.stored) {
      std::filesystem::create_directories(home.folder());
      write_file(config, c.stored);
    }
    const auto written = write_config("{\"version\": 1}");
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(read_file(config), "{\"version\": 1}");
    ASSERT_EQ(written.value().has_value(), c.kept) << (c.stored ? c.stored : "no file");
    if (!c.kept) continue;
    const auto& kept = *written.value();
    EXPECT_EQ(read_file(kept.path), c.stored);
    EXPECT_EQ(kept.path.parent_path(), home.folder());
    EXPECT_TRUE(std::regex_match(kept.path.filename().string(),
                                 std::regex(R"(config\.json\.unreadable-\d{4}-\d{2}-\d{2}-\d{6})")))
        << kept.path;
    EXPECT_NE(kept.reason.find(c.reason_contains), std::string::npos) << kept.reason;
    EXPECT_EQ(kept.reason.find("json.exception"), std::string::npos) << kept.reason;
  }
}

// A number the parser cannot hold makes text unreadable like a syntax error does, and the
// answer carries the parser's own words only.
TEST(ConfigStorage, ANumberTooLargeToHoldIsInvalidJson) {
  TempConfigHome home;
  ASSERT_TRUE(write_config("{\"a\":1}").ok());
  for (const char* text : {"{\"glassIntensity\": 1e400}", "[1e309]", "-1e999"}) {
    const auto written = write_config(text);
    ASSERT_FALSE(written.ok()) << text;
    EXPECT_TRUE(written.error().starts_with("invalid json: number overflow parsing '")) << written.error();
    EXPECT_EQ(written.error().find("json.exception"), std::string::npos) << written.error();
  }
  EXPECT_EQ(read_config().value(), "{\"a\":1}");
}

TEST(ConfigStorage, KeptCopiesNeverReplaceEachOtherAndARefusedWriteKeepsNothing) {
  TempConfigHome home;
  const auto config = home.folder() / "config.json";
  std::filesystem::create_directories(home.folder());
  write_file(config, "{ first");
  EXPECT_FALSE(write_config("{ new but broken").ok());
  EXPECT_EQ(read_file(config), "{ first");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.folder()), {}), 1);

  const auto first = write_config("{}");
  write_file(config, "{ second");
  const auto second = write_config("{}");
  ASSERT_TRUE(first.ok() && first.value() && second.ok() && second.value());
  EXPECT_NE(first.value()->path, second.value()->path);
  EXPECT_EQ(read_file(first.value()->path), "{ first");
  EXPECT_EQ(read_file(second.value()->path), "{ second");
}

struct KeyCase {
  const char* document;
  std::optional<std::string> hotkey;
  std::optional<std::string> prefill;
  std::optional<std::string> position;
  std::optional<bool> wizard;
};

TEST(ConfigKeys, ReadOnlyValuesOfTheRightType) {
  const KeyCase cases[] = {
      {R"({"hotkey":"Control+Shift+KeyK","prefillFrom":"Clipboard","panelPosition":"top","wizardCompleted":true})",
       "Control+Shift+KeyK", "Clipboard", "top", true},
      {R"({"hotkey":"","prefillFrom":"off","panelPosition":3,"wizardCompleted":"true"})", "", "off", std::nullopt,
       std::nullopt},
      {R"({"hotkey":null,"wizardCompleted":false})", std::nullopt, std::nullopt, std::nullopt, false},
      {"[]", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"42", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"{ not json", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    TempConfigHome home;
    write_file(home.folder() / "config.json", c.document);
    EXPECT_EQ(read_hotkey(), c.hotkey) << c.document;
    EXPECT_EQ(read_prefill_from(), c.prefill) << c.document;
    EXPECT_EQ(read_panel_position(), c.position) << c.document;
    EXPECT_EQ(read_wizard_completed(), c.wizard) << c.document;
  }
}

TEST(ConfigKeys, MissingFileReadsNothingAndWritesNothing) {
  TempConfigHome home;
  EXPECT_EQ(read_hotkey(), std::nullopt);
  EXPECT_EQ(read_wizard_completed(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(home.folder() / "config.json"));
}

}  // namespace
}  // namespace quillet
