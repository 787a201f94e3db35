// SPDX-License-Identifier: GPL-3.0-or-later
#include "persistence/atomic_io.hpp"

#include "temp_config_home.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

// The file system calls of this test binary, recorded in order: "fsync <path>" and
// "rename <from> <to>", so a test can see what reached the disk before the rename.
namespace {
// While nonzero, writes into temporary files fail with this error number, as on a full disk.
std::atomic<int> failing_writes{0};

std::mutex journal_mutex;
std::vector<std::string> journal;

std::string path_of_fd(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

void note(std::string line) {
  std::lock_guard lock(journal_mutex);
  journal.push_back(std::move(line));
}
}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  note("fsync " + path_of_fd(fd));
  return real(fd);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
  if (const int error = failing_writes.load(); error != 0 && path_of_fd(fd).ends_with(".tmp")) {
    errno = error;
    return -1;
  }
  return real(fd, data, size);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
  note(std::string("rename ") + from + " " + to);
  return real(from, to);
}

namespace quillet {
namespace {

using testing::read_file;
using testing::TempConfigHome;
using testing::write_file;

TEST(AtomicWrite, WritesTheReceivedBytesAndLeavesNoTemporaryFile) {
  TempConfigHome home;
  const auto target = home.root() / "config.json";
  const std::string indented = "{\n  \"a\": [1, 2],\n  \"b\": \"\u00e9\"\n}";
  ASSERT_TRUE(write_json_atomic(target, indented).ok());
  ASSERT_TRUE(write_json_atomic(target, indented).ok());
  EXPECT_EQ(read_file(target), indented);
  for (const auto& entry : std::filesystem::directory_iterator(home.root())) {
    EXPECT_EQ(entry.path().filename(), "config.json");
  }
}

TEST(AtomicWrite, AcceptsAnyJsonValueAndRefusesText) {
  TempConfigHome home;
  const auto target = home.root() / "config.json";
  for (const std::string json : {"[]", "42", "\"text\"", "null", "{}"}) {
    EXPECT_TRUE(write_json_atomic(target, json).ok()) << json;
  }
  write_file(target, "{\"kept\":true}");
  for (const std::string bad : {"", "{", "{\"a\":}", "nul", "{} {}"}) {
    const auto status = write_json_atomic(target, bad);
    ASSERT_FALSE(status.ok()) << bad;
    EXPECT_TRUE(status.error().starts_with("invalid json: ")) << status.error();
    EXPECT_NE(status.error().find("line"), std::string::npos) << status.error();
  }
  EXPECT_EQ(read_file(target), "{\"kept\":true}");
}

TEST(AtomicWrite, RefusesWhatTheParserRejectsAndWhatThePagesCannotReadWithTheSameMessage) {
  TempConfigHome home;
  const auto target = home.root() / "config.json";
  write_file(target, "{\"kept\":true}");
  const std::pair<std::string, std::string> cases[] = {
      {"1e400", "number overflow"},
      {"{\"a\": [-1e999]}", "number overflow"},
      {"\xEF\xBB\xBF{}", "byte-order mark"},
  };
  for (const auto& [bad, reason] : cases) {
    const auto status = write_json_atomic(target, bad);
    ASSERT_FALSE(status.ok()) << bad;
    EXPECT_TRUE(status.error().starts_with("invalid json: ")) << status.error();
    EXPECT_NE(status.error().find(reason), std::string::npos) << status.error();
    EXPECT_EQ(status.error().find("json.exception"), std::string::npos) << status.error();
  }
  EXPECT_EQ(read_file(target), "{\"kept\":true}");
}

TEST(AtomicWrite, TheNewTextIsOnDiskBeforeTheRenameAndTheRenameAfterIt) {
  TempConfigHome home;
  const auto target = home.root() / "config.json";
  {
    std::lock_guard lock(journal_mutex);
    journal.clear();
  }
  ASSERT_TRUE(write_json_atomic(target, "{\"a\":1}").ok());
  std::lock_guard lock(journal_mutex);
  ASSERT_EQ(journal.size(), 3u);
  const std::string temporary = journal[0].substr(std::string("fsync ").size());
  EXPECT_TRUE(temporary.starts_with(target.string() + ".") && temporary.ends_with(".tmp")) << journal[0];
  EXPECT_EQ(journal[1], "rename " + temporary + " " + target.string());
  EXPECT_EQ(journal[2], "fsync " + home.root().string());
}

TEST(AtomicWrite, TemporaryFilesOfKilledWritersGoAtTheNextWrite) {
  TempConfigHome home;
  const auto target = home.root() / "config.json";
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const auto stale = temporary_path_for(target, gone, "3f2a");
  const auto in_progress = temporary_path_for(target, 1, "0");  // a live process's write
  const auto other_file = temporary_path_for(home.root() / "history.json", gone, "0");
  for (const auto& path : {stale, in_progress, other_file}) write_file(path, "{\"partial");
  ASSERT_TRUE(write_json_atomic(target, "{}").ok());
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(in_progress));
  EXPECT_TRUE(std::filesystem::exists(other_file));
}

TEST(AtomicWrite, TemporaryNamesComeFromFileNamePidAndToken) {
  EXPECT_EQ(temporary_path_for("/x/config.json", 4211, "00ff"), "/x/config.json.4211.00ff.tmp");
  EXPECT_EQ(temporary_path_for("/x/history.json", 7, "1"), "/x/history.json.7.1.tmp");
  EXPECT_EQ(temporary_path_for("/x/", 7, "2"), "/x/data.json.7.2.tmp");
  EXPECT_EQ(temporary_path_for(std::string("/x/\xff\xfe"), 7, "3"), "/x/data.json.7.3.tmp");
}

// Names of the temporary files the writes of this test binary created, in order.
std::vector<std::string> temporaries_written() {
  std::lock_guard lock(journal_mutex);
  std::vector<std::string> names;
  for (const auto& line : journal) {
    if (line.starts_with("rename ")) names.push_back(line.substr(7, line.find(' ', 7) - 7));
  }
  return names;
}

TEST(AtomicWrite, TemporaryNamesCannotBeForeseen) {
  TempConfigHome home;
  const auto target = home.root() / "config.json";
  {
    std::lock_guard lock(journal_mutex);
    journal.clear();
  }
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(write_json_atomic(target, "{}").ok());
  const auto names = temporaries_written();
  ASSERT_EQ(names.size(), 3u);
  const std::string prefix = target.string() + "." + std::to_string(::getpid()) + ".";
  for (const auto& name : names) {
    ASSERT_TRUE(name.starts_with(prefix)) << name;
    EXPECT_EQ(name.size() - prefix.size(), 16u + 4u) << name;  // 16 random hex digits and ".tmp"
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
}

// Someone who can write to the folder plants links where Quillet writes: neither the link's
// target nor anything else outside the folder changes.
TEST(AtomicWrite, NeverWritesThroughALink) {
  TempConfigHome home;
  const auto victim = home.root() / "victim.txt";
  write_file(victim, "theirs");
  const auto target = home.root() / "config.json";
  std::filesystem::create_symlink(victim, target);
  ASSERT_TRUE(write_json_atomic(target, "{}").ok());
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_EQ(read_file(victim), "theirs");
}

TEST(AtomicWrite, ReadOnlyFolderFailsWithTheSystemMessageAndKeepsTheFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempConfigHome home;
  const auto target = home.root() / "config.json";
  write_file(target, "{\"old\":1}");
  std::filesystem::permissions(home.root(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const auto status = write_json_atomic(target, "{\"new\":2}");
  std::filesystem::permissions(home.root(), std::filesystem::perms::owner_all);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("Permission denied"), std::string::npos) << status.error();
  EXPECT_EQ(read_file(target), "{\"old\":1}");
}

TEST(AtomicWrite, FullDiskFailsAndKeepsTheFile) {
  TempConfigHome home;
  const auto target = home.root() / "config.json";
  write_file(target, "{\"old\":1}");
  failing_writes = ENOSPC;
  const auto status = write_json_atomic(target, "{\"new\":2}");
  failing_writes = 0;
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("No space left on device"), std::string::npos) << status.error();
  EXPECT_EQ(read_file(target), "{\"old\":1}");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.root()), {}), 1);  // no temporary left
}

TEST(AtomicWrite, FailedRenameKeepsTheTarget) {
  TempConfigHome home;
  const auto target = home.root() / "occupied";
  write_file(target / "inside", "x");  // a non-empty folder cannot be replaced by a file
  const auto status = write_json_atomic(target, "{}");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("cannot replace"), std::string::npos) << status.error();
  EXPECT_EQ(read_file(target / "inside"), "x");
}

TEST(ReadJsonOrEmpty, DefaultsOnlyWhenTheFileIsAbsent) {
  TempConfigHome home;
  const auto target = home.root() / "config.json";
  EXPECT_EQ(read_json_or_empty(target, "{}").value(), "{}");
  write_file(target, "not json at all");
  EXPECT_EQ(read_json_or_empty(target, "{}").value(), "not json at all");

  write_file(target, "{\"bad\":\"\xff\"}");
  auto not_utf8 = read_json_or_empty(target, "{}");
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_NE(not_utf8.error().find("UTF-8"), std::string::npos);

  std::filesystem::remove(target);
  std::filesystem::create_directory(target);
  EXPECT_FALSE(read_json_or_empty(target, "{}").ok());
}

// A writer killed at any moment leaves either the old or the new complete text.
TEST(AtomicWrite, KilledWriterNeverLeavesAPartialFile) {
  TempConfigHome home;
  const auto target = home.root() / "config.json";
  const std::string old_text = "{\"version\":\"old\"}";
  const std::string new_text = "{\"version\":\"new\",\"pad\":\"" + std::string(4 << 20, 'x') + "\"}";
  for (int round = 0; round < 30; ++round) {
    write_file(target, old_text);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) (void)write_json_atomic(target, new_text);
    }
    ::usleep(1000 + round * 700);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string seen = read_file(target);
    EXPECT_TRUE(seen == old_text || seen == new_text) << "round " << round << ": " << seen.size() << " bytes";
  }
}

}  // namespace
}  // namespace quillet
