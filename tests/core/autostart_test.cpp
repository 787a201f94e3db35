// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/autostart.hpp"

#include "temp_config_home.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(Autostart, EnableWritesAnEntryThatStartsTheProgramAndDisableRemovesIt) {
  testing::TempConfigHome home;
  EXPECT_FALSE(autostart_enabled());
  ASSERT_TRUE(enable_autostart("/opt/my apps/quillet").ok());
  EXPECT_TRUE(autostart_enabled());
  const auto entry = testing::read_file(home.root() / "autostart" / "dev.quillet.Quillet.desktop");
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=\"/opt/my apps/quillet\"\n"), std::string::npos) << entry;
  ASSERT_TRUE(disable_autostart().ok());
  EXPECT_FALSE(autostart_enabled());
  EXPECT_TRUE(disable_autostart().ok()) << "disabling twice is harmless";
}

TEST(Autostart, ExecQuotesCharactersTheDesktopEntryFormatReserves) {
  testing::TempConfigHome home;
  ASSERT_TRUE(enable_autostart("/tmp/a\"b$c").ok());
  const auto entry = testing::read_file(home.root() / "autostart" / "dev.quillet.Quillet.desktop");
  EXPECT_NE(entry.find("Exec=\"/tmp/a\\\\\"b\\\\$c\""), std::string::npos) << entry;
}

TEST(Autostart, AnEntryTheUserSwitchedOffCountsAsOff) {
  testing::TempConfigHome home;
  testing::write_file(home.root() / "autostart" / "dev.quillet.Quillet.desktop",
                      "[Desktop Entry]\nType=Application\nExec=quillet\nHidden=true\n");
  EXPECT_FALSE(autostart_enabled());
}

}  // namespace
}  // namespace quillet
