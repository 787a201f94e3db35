// SPDX-License-Identifier: GPL-3.0-or-later
#include "persistence/history.hpp"

#include "persistence/config_io.hpp"
#include "temp_config_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillet {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::TempConfigHome;
using testing::write_file;

std::string entry(const std::string& id, const std::string& input, const std::string& output = "out",
                  const std::string& template_id = "t") {
  return json{{"id", id}, {"ts", 1700000000000}, {"templateId", template_id}, {"input", input}, {"output", output}}
      .dump();
}

json stored(const TempConfigHome& home) { return json::parse(read_file(home.folder() / "history.json")); }

TEST(History, FreshInstallationReadsAnEmptyListAndFirstAppendCreatesTheFile) {
  TempConfigHome home;
  EXPECT_EQ(history_read().value(), "[]");
  ASSERT_TRUE(history_append(entry("1", "a")).ok());
  EXPECT_EQ(read_file(home.folder() / "history.json"),
            R"([{"id":"1","ts":1700000000000,"templateId":"t","input":"a","output":"out"}])");
}

TEST(History, KeepsTheTwentyNewestNewestFirst) {
  TempConfigHome home;
  for (int i = 1; i <= 21; ++i) ASSERT_TRUE(history_append(entry(std::to_string(i), "in" + std::to_string(i))).ok());
  const json list = stored(home);
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front()["id"], "21");
  EXPECT_EQ(list.back()["id"], "2");
}

TEST(History, DropsOnlyADuplicateOfTheNewestEntry) {
  TempConfigHome home;
  ASSERT_TRUE(history_append(entry("1", "a")).ok());
  ASSERT_TRUE(history_append(entry("2", "b")).ok());
  ASSERT_TRUE(history_append(entry("3", "b")).ok());  // same as newest: dropped
  EXPECT_EQ(stored(home).size(), 2u);
  EXPECT_EQ(stored(home)[0]["id"], "2");
  ASSERT_TRUE(history_append(entry("4", "a")).ok());  // same as second-newest: added
  EXPECT_EQ(stored(home).size(), 3u);
  EXPECT_EQ(stored(home)[0]["id"], "4");
  ASSERT_TRUE(history_append(entry("5", "a", "other output")).ok());
  EXPECT_EQ(stored(home)[0]["id"], "5");
}

TEST(History, StoresExactlyFiveKeysAndDropsExtraOnes) {
  TempConfigHome home;
  json with_extra = json::parse(entry("1", "a"));
  with_extra["pinned"] = true;
  ASSERT_TRUE(history_append(with_extra.dump()).ok());
  EXPECT_EQ(stored(home)[0].size(), 5u);
  EXPECT_FALSE(stored(home)[0].contains("pinned"));
}

TEST(History, InvalidEntriesAreRefusedWithThePrefixAndChangeNothing) {
  TempConfigHome home;
  ASSERT_TRUE(history_append(entry("1", "a")).ok());
  const std::string before = read_file(home.folder() / "history.json");
  json no_template = json::parse(entry("2", "b"));
  no_template.erase("templateId");
  json fractional = json::parse(entry("2", "b"));
  fractional["ts"] = 1.5;
  json string_ts = json::parse(entry("2", "b"));
  string_ts["ts"] = "1700000000000";
  json too_big = json::parse(entry("2", "b"));
  too_big["ts"] = 18446744073709551615ULL;
  json numeric_input = json::parse(entry("2", "b"));
  numeric_input["input"] = 5;
  const std::string overflowing = R"({"id":"2","ts":1e400,"templateId":"fix","input":"b","output":"B"})";
  for (const std::string bad :
       {no_template.dump(), fractional.dump(), string_ts.dump(), too_big.dump(), numeric_input.dump(),
        std::string("[]"), std::string("not json"), std::string(""), overflowing}) {
    const auto status = history_append(bad);
    ASSERT_FALSE(status.ok()) << bad;
    EXPECT_TRUE(status.error().starts_with("invalid entry: ")) << status.error();
    EXPECT_EQ(status.error().find("json.exception"), std::string::npos) << status.error();
  }
  EXPECT_EQ(history_append(overflowing).error(), "invalid entry: invalid json: number overflow parsing '1e400'");
  EXPECT_EQ(read_file(home.folder() / "history.json"), before);
}

TEST(History, ContentThatIsNotAListIsReplacedOnTheNextAppend) {
  for (const std::string old : {"{}", "[{\"id\":1}]", "garbage", "[1,2,3]", "[1e400]"}) {
    TempConfigHome home;
    write_file(home.folder() / "history.json", old);
    EXPECT_EQ(history_read().value(), old);
    ASSERT_TRUE(history_append(entry("1", "a")).ok());
    EXPECT_EQ(stored(home).size(), 1u) << old;
  }
}

TEST(History, UnreadableFileFailsTheAppendAndIsKept) {
  TempConfigHome home;
  write_file(home.folder() / "history.json", "[\"\xff\"]");
  EXPECT_FALSE(history_read().ok());
  EXPECT_FALSE(history_append(entry("1", "a")).ok());
  EXPECT_EQ(read_file(home.folder() / "history.json"), "[\"\xff\"]");
}

TEST(History, ClearWritesAnEmptyList) {
  TempConfigHome home;
  ASSERT_TRUE(history_clear().ok());
  EXPECT_EQ(read_file(home.folder() / "history.json"), "[]");
  ASSERT_TRUE(history_append(entry("1", "a")).ok());
  ASSERT_TRUE(history_clear().ok());
  EXPECT_EQ(history_read().value(), "[]");
}

}  // namespace
}  // namespace quillet
