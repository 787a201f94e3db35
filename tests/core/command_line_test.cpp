// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

struct Case {
  std::vector<const char*> args;
  LaunchRequest expected;
};

TEST(CommandLine, OptionsAreRecognisedAnywhereAndAnythingElseShowsThePanel) {
  const Case cases[] = {
      {{}, LaunchRequest::show_panel},
      {{"notes.txt"}, LaunchRequest::show_panel},
      {{"--unknown", "-x", ""}, LaunchRequest::show_panel},
      {{"--settings"}, LaunchRequest::open_settings},
      {{"file", "--settings"}, LaunchRequest::open_settings},
      {{"--version"}, LaunchRequest::print_version},
      {{"--help"}, LaunchRequest::print_help},
      {{"-h"}, LaunchRequest::print_help},
      // Printing wins over starting, whatever the order.
      {{"--settings", "--version"}, LaunchRequest::print_version},
      {{"--settings", "--help"}, LaunchRequest::print_help},
      // Near misses are not options.
      {{"--Version"}, LaunchRequest::show_panel},
      {{"--settings=1"}, LaunchRequest::show_panel},
      // After "--" everything is an argument.
      {{"--", "--version"}, LaunchRequest::show_panel},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const char* arg : c.args) joined += std::string(arg) + " ";
    EXPECT_EQ(parse_command_line(c.args), c.expected) << "arguments: " << joined;
  }
}

TEST(CommandLine, VersionAndHelpNameTheProgramAndItsOptions) {
  EXPECT_EQ(version_text(), "Quillet " QUILLET_VERSION "\n");
  const std::string help = help_text();
  for (const char* option : {"--settings", "--version", "--help"}) EXPECT_NE(help.find(option), std::string::npos);
}

}  // namespace
}  // namespace quillet
