// SPDX-License-Identifier: GPL-3.0-or-later
#include "ipc_client.hpp"
#include "temp_config_home.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quillet {
namespace {

using testing::IpcClient;
using testing::TempConfigHome;

std::string deep(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Requests a careless or hostile client could send, written out.
std::vector<std::string> hand_written_requests() {
  return {
      "{",
      "[]",
      "null",
      "\"read_config\"",
      "{\"id\":1,\"cmd\":5}",
      "{\"id\":2,\"cmd\":\"read_config\",\"args\":1e400}",
      "{\"id\":1e400,\"cmd\":\"read_config\"}",
      "{\"id\":3,\"cmd\":\"write_config\",\"args\":{\"json\":1e400}}",
      "{\"id\":4,\"cmd\":\"write_config\",\"args\":{\"json\":\"1e400\"}}",
      deep(200'000),
      "{\"id\":5,\"cmd\":\"read_config\",\"args\":{\"x\":" + deep(200'000) + "}}",
      "{\"id\":6,\"cmd\":\"approve_command\",\"args\":{\"command\":\"\xff\xfe\"}}",
      "\xff\xfe\xfd{}",
      "{\"id\":7,\"cmd\":\"read_config\",\"args\":{\"x\":\"" + std::string(8 << 20, 'a') + "\"}}",
      "{\"id\":8,\"cmd\":\"run_command_step\",\"args\":{\"command\":[],\"stdin\":{},\"token\":null}}",
      "{\"id\":9,\"cmd\":\"cancel_request\",\"args\":{\"id\":\"\\ud800\"}}",
      "{\"id\":10,\"cmd\":\"history_append\",\"args\":{\"entryJson\":\"{\\\"ts\\\":1e400}\"}}",
      // Deep text inside a string argument is the file layer's to judge.
      "{\"id\":11,\"cmd\":\"write_config\",\"args\":{\"json\":\"" + deep(200'000) + "\"}}",
      "{\"id\":12,\"cmd\":\"history_append\",\"args\":{\"entryJson\":\"" + deep(200'000) + "\"}}",
  };
}

// Valid requests with random damage: bytes replaced, cut, doubled, brackets and huge numbers
// spliced in. A fixed seed keeps failures reproducible.
std::vector<std::string> damaged_requests(std::size_t count) {
  const std::vector<std::string> seeds = {
      R"({"id":"a","cmd":"read_config","args":{}})",
      R"({"id":"b","cmd":"write_config","args":{"json":"{\"a\": [1, 2, {\"b\": null}]}"}})",
      R"({"id":"c","cmd":"history_append","args":{"entryJson":"{\"id\":\"x\",\"ts\":1,\"templateId\":\"t\",\"input\":\"i\",\"output\":\"o\"}"}})",
      R"({"id":"d","cmd":"approve_command","args":{"command":"echo hi"}})",
      R"({"id":"e","cmd":"run_command_step","args":{"command":"echo hi","stdin":"","token":"00"}})",
      R"({"id":"f","cmd":"ax_trusted","args":{"prompt":false}})",
      R"({"id":"g","cmd":"last_capture_diag","args":{}})",
  };
  const std::vector<std::string> splices = {"[[[[[[[[", "]]]]", "1e400", "-1e999", "\xff", "\xc3", "\"", "\\", "{}", ","};
  std::mt19937 random(20261216);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::vector<std::string> lines;
  while (lines.size() < count) {
    std::string line = seeds[pick(seeds.size())];
    for (std::size_t edits = 1 + pick(4); edits > 0 && !line.empty(); --edits) {
      const std::size_t at = pick(line.size());
      switch (pick(4)) {
        case 0: line[at] = static_cast<char>(pick(256)); break;
        case 1: line.erase(at, 1 + pick(8)); break;
        case 2: line.insert(at, splices[pick(splices.size())]); break;
        default: line.insert(at, line.substr(at, pick(line.size() - at) + 1)); break;
      }
    }
    for (char& c : line) {
      if (c == '\n') c = ' ';  // one request per line
    }
    if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(std::move(line));
  }
  return lines;
}

TEST(IpcFuzz, EveryRequestIsAnsweredAndTheToolLivesOn) {
  TempConfigHome home;
  IpcClient ipc;
  std::vector<std::string> lines = hand_written_requests();
  for (auto& line : damaged_requests(400)) lines.push_back(std::move(line));
  for (const auto& line : lines) {
    ipc.send_line(line);
    const auto answer = ipc.next();
    ASSERT_TRUE(answer.has_value()) << "no answer to: " << line.substr(0, 120);
    EXPECT_TRUE(answer->contains("ok") || answer->contains("err")) << answer->dump();
  }
  EXPECT_EQ(ipc.call("install_lock_acquire")["ok"], true);
  ipc.close_input();
  EXPECT_EQ(ipc.wait(), 0);
}

}  // namespace
}  // namespace quillet
