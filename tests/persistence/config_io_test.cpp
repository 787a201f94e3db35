#include "persistence/config_io.hpp"

#include "temp_config_home.hpp"

#include <gtest/gtest.h>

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

TEST(ConfigStorage, UnreadableConfigFailsReadButNotWrite) {
  TempConfigHome home;
  write_file(home.folder() / "config.json", "{\"x\":\"\xc3\x28\"}");
  EXPECT_FALSE(read_config().ok());
  EXPECT_EQ(read_hotkey(), std::nullopt);
  EXPECT_TRUE(write_config("{}").ok());
  EXPECT_EQ(read_config().value(), "{}");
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
