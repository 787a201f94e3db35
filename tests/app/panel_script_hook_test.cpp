// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel_script_hook.hpp"
#include "temp_config_home.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace quillet {
namespace {

using linux_backend::PanelScriptHook;
namespace fs = std::filesystem;

// A listening Unix socket at `path`; closing it without unlinking leaves a stale one behind.
int listen_at(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(PanelScriptHook, FreesOnlyAStaleSocketAndLeavesEverythingElseAlone) {
  testing::TempConfigHome scratch;
  const fs::path root = scratch.root();

  EXPECT_TRUE(PanelScriptHook::claim_socket_path((root / "absent.sock").string()).ok());

  const fs::path notes = root / "notes.txt";
  testing::write_file(notes, "keep me");
  EXPECT_FALSE(PanelScriptHook::claim_socket_path(notes.string()).ok());
  EXPECT_EQ(testing::read_file(notes), "keep me");

  const fs::path link = root / "link.sock";
  fs::create_symlink(notes, link);
  EXPECT_FALSE(PanelScriptHook::claim_socket_path(link.string()).ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testing::read_file(notes), "keep me");

  const fs::path folder = root / "folder";
  fs::create_directory(folder);
  EXPECT_FALSE(PanelScriptHook::claim_socket_path(folder.string()).ok());
  EXPECT_TRUE(fs::is_directory(folder));

  const fs::path live = root / "live.sock";
  const int listener = listen_at(live);
  ASSERT_GE(listener, 0);
  EXPECT_FALSE(PanelScriptHook::claim_socket_path(live.string()).ok()) << "someone else listens there";
  EXPECT_TRUE(fs::exists(live));
  ::close(listener);

  // Now nobody listens: a leftover of an earlier run, which is the hook's to replace.
  EXPECT_TRUE(PanelScriptHook::claim_socket_path(live.string()).ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(live)));
}

}  // namespace
}  // namespace quillet
