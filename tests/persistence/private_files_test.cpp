// SPDX-License-Identifier: GPL-3.0-or-later
// The settings, the history and what is kept of them are for the user's eyes only.
#include "persistence/config_io.hpp"
#include "persistence/history.hpp"

#include "temp_config_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace quillet {
namespace {

using testing::TempConfigHome;
using testing::write_file;

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

const char* const kEntry = R"({"id":"1","ts":1,"templateId":"fix","input":"secret in","output":"secret out"})";

struct WriteCase {
  const char* what;
  std::function<bool()> write;
  const char* file;
};

std::vector<WriteCase> write_cases() {
  return {
      {"a settings write", [] { return write_config("{}").ok(); }, "config.json"},
      {"a history append", [] { return history_append(kEntry).ok(); }, "history.json"},
      {"a history clear", [] { return history_clear().ok(); }, "history.json"},
  };
}

TEST(PrivateFiles, NewFilesAndTheFolderAreTheUsersAlone) {
  for (const auto& c : write_cases()) {
    TempConfigHome home;
    ::umask(022);
    ASSERT_TRUE(c.write()) << c.what;
    EXPECT_EQ(mode_of(home.folder()), 0700u) << c.what;
    EXPECT_EQ(mode_of(home.folder() / c.file), 0600u) << c.what;
  }
}

TEST(PrivateFiles, FilesAndFoldersOfEarlierVersionsAreTightenedAtTheNextWrite) {
  for (const auto& c : write_cases()) {
    for (const mode_t folder_mode : {0755, 0775}) {
      TempConfigHome home;
      write_file(home.folder() / c.file, c.file == std::string("config.json") ? "{}" : "[]");
      ::chmod(home.folder().c_str(), folder_mode);
      ::chmod((home.folder() / c.file).c_str(), 0644);
      ASSERT_TRUE(c.write()) << c.what;
      EXPECT_EQ(mode_of(home.folder()), 0700u) << c.what;
      EXPECT_EQ(mode_of(home.folder() / c.file), 0600u) << c.what;
    }
  }
}

TEST(PrivateFiles, AKeptUnreadableConfigIsTheUsersAlone) {
  TempConfigHome home;
  write_file(home.folder() / "config.json", "{\"primary\": \"the user's\",}");
  ::chmod((home.folder() / "config.json").c_str(), 0644);
  const auto written = write_config("{}");
  ASSERT_TRUE(written.ok()) << written.error();
  ASSERT_TRUE(written.value().has_value());
  EXPECT_EQ(mode_of(written.value()->path), 0600u);
  EXPECT_EQ(mode_of(home.folder() / "config.json"), 0600u);
}

struct FolderCase {
  const char* what;
  std::function<void(const std::filesystem::path&)> arrange;
  const char* sentence;
};

TEST(PrivateFiles, AFolderOthersControlIsRefusedWithASentence) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const FolderCase cases[] = {
      {"owned by another user", [](const auto& folder) { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); },
       " belongs to another user, so Quillet keeps no settings or history there"},
      {"writable by everyone", [](const auto& folder) { ::chmod(folder.c_str(), 0777); },
       " can be changed by other users, so Quillet keeps no settings or history there"},
      {"writable by everyone, sticky", [](const auto& folder) { ::chmod(folder.c_str(), 01777); },
       " can be changed by other users, so Quillet keeps no settings or history there"},
  };
  for (const auto& c : cases) {
    TempConfigHome home;
    std::filesystem::create_directories(home.folder());
    c.arrange(home.folder());
    const auto read = read_config();
    ASSERT_FALSE(read.ok()) << c.what;
    EXPECT_EQ(read.error(), "the folder " + home.folder().string() + c.sentence +
                                (std::string(c.what).starts_with("owned") ? "; point XDG_CONFIG_HOME at a folder of your own"
                                                                          : "; make it private with chmod 700"))
        << c.what;
    EXPECT_FALSE(write_config("{}").ok()) << c.what;
    EXPECT_FALSE(history_append(kEntry).ok()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(home.folder() / "config.json")) << c.what;
    EXPECT_FALSE(std::filesystem::exists(home.folder() / "history.json")) << c.what;
  }
}

}  // namespace
}  // namespace quillet
