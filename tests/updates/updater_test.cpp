// SPDX-License-Identifier: GPL-3.0-or-later
// The updater against releases signed by the real minisign, served on 127.0.0.1.
#include "release_fixture.hpp"
#include "local_http_server.hpp"

#include "updates/install.hpp"
#include "updates/minisign.hpp"
#include "updates/updater.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace quillet {
namespace {

namespace fs = std::filesystem;
using test::quoted;
using test::read_text;
using test::run;

std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) paths.insert(entry.path().lexically_relative(root));
  return paths;
}

class UpdaterTest : public test::ReleaseFixture {
 protected:
  void SetUp() override {
    test::ReleaseFixture::SetUp();
    server_.server().Get("/latest.json", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(manifest_, "application/json");
    });
    server_.server().Get("/release.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(read_text(served_archive_), "application/gzip");
    });
    // Two bytes a second: never stalled, never finished.
    server_.server().Get("/trickle.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/gzip", [this](std::size_t, httplib::DataSink& sink) {
        if (server_.stopping() || !sink.write("ab", 2)) return false;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return true;
      });
    });
    server_.start();
    served_archive_ = archive_;
  }

  void publish(const std::string& version, const std::string& signature, const std::string& url = "") {
    manifest_ = Json{{"version", version},
                     {"date", "2026-12-01T12:00:00Z"},
                     {"notes", "## Fixed\n- Everything"},
                     {"platforms",
                      {{current_platform(), {{"url", url.empty() ? server_.url("/release.tar.gz") : url}, {"signature", signature}}}}}}
                    .dump();
  }

  Updater updater(std::vector<std::string> urls = {}) {
    if (urls.empty()) urls = {server_.url("/latest.json")};
    return Updater(UpdateSettings{urls, public_key()}, "0.6.0", program());
  }

  AvailableUpdate found_update() {
    auto found = updater().check();
    EXPECT_TRUE(found.ok()) << found.error();
    EXPECT_TRUE(found.ok() && found.value().has_value());
    return found.ok() && found.value() ? *found.value() : AvailableUpdate{};
  }

  void expect_no_leftovers() {
    const UpdateWorkspace workspace(install_folder());
    for (const auto& path : {workspace.download, workspace.staging, workspace.previous}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path << " left behind";
    }
  }

  test::LocalHttpServer server_;
  std::string manifest_;
  fs::path served_archive_;
};

TEST_F(UpdaterTest, CheckAnswersANewerReleaseWithItsNotesAndNothingForTheSameVersion) {
  publish("0.7.0", sign(archive_));
  const AvailableUpdate update = found_update();
  EXPECT_EQ(update.version, "0.7.0");
  EXPECT_EQ(update.current_version, "0.6.0");
  EXPECT_EQ(update.notes, "## Fixed\n- Everything");
  EXPECT_EQ(update.date, "2026-12-01T12:00:00Z");

  for (const char* version : {"0.6.0", "0.5.9", "0.6.0-rc.1"}) {
    publish(version, sign(archive_));
    auto found = updater().check();
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(found.value().has_value()) << version;
  }
}

TEST_F(UpdaterTest, CheckTriesTheSecondAddressAndNamesBothFailures) {
  publish("0.7.0", sign(archive_));
  const std::string refused = test::loopback_url(test::refused_port(), "/latest.json");
  auto found = updater({refused, server_.url("/latest.json")}).check();
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found.value().has_value());

  found = updater({refused, server_.url("/missing.json")}).check();
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().find("the update information could not be fetched"), std::string::npos) << found.error();
  EXPECT_NE(found.error().find("onnect"), std::string::npos) << found.error();
  EXPECT_NE(found.error().find("HTTP 404"), std::string::npos) << found.error();

  manifest_ = R"({"version": "0.7.0", "platforms": {"linux-sparc": {"url": "https://e.org/a", "signature": "s"}}})";
  found = updater().check();
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().find("has no download for this computer"), std::string::npos) << found.error();
}

TEST_F(UpdaterTest, InstallsAVerifiedReleaseInPlaceReportingTheDownload) {
  for (const std::string legacy : {"", "-l"}) {
    SCOPED_TRACE(legacy.empty() ? "prehashed signature" : "legacy signature");
    make_install("0.6.0");
    publish("0.7.0", sign(archive_, "key", legacy));
    std::optional<std::uint64_t> size;
    std::uint64_t received = 0;
    std::vector<std::string> order;
    const InstallEvents events{
        [&](std::optional<std::uint64_t> length) { size = length, order.push_back("started"); },
        [&](std::uint64_t chunk) {
          received += chunk;
          if (order.back() != "chunk") order.push_back("chunk");
        },
        [&] { order.push_back("finished"); },
    };
    const auto installed = updater().download_and_install(found_update(), events);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(test::program_says(install_folder()), "Quillet 0.7.0\n");
    EXPECT_EQ(size, fs::file_size(archive_));
    EXPECT_EQ(received, fs::file_size(archive_));
    EXPECT_EQ(order, (std::vector<std::string>{"started", "chunk", "finished"}));
    // uninstall.sh still finds what the installer put outside the folder.
    EXPECT_NE(read_text(install_folder() / "installed-files").find("dev.quillet.Quillet.desktop"), std::string::npos);
    expect_no_leftovers();
  }
}

TEST_F(UpdaterTest, RefusesWhatDoesNotVerifyAndLeavesTheInstallAsItWas) {
  const fs::path flipped = root_ / "flipped.tar.gz";
  fs::copy_file(archive_, flipped);
  {
    std::fstream file(flipped, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(1000);
    const char byte = static_cast<char>(file.get());
    file.seekp(1000);
    file.put(static_cast<char>(byte ^ 0x01));
  }
  const std::string good = sign(archive_);
  std::string tampered_comment = good;
  tampered_comment.insert(tampered_comment.find("\ntrusted comment: ") + 18, "version:9.9.9 ");
  struct Case {
    const char* name;
    fs::path served;
    std::string signature;
    std::string url;
    const char* message;
  };
  const Case cases[] = {
      {"a flipped byte in the archive", flipped, good, "", "does not match its signature"},
      {"a flipped byte under a legacy signature", flipped, sign(archive_, "key", "-l"), "", "does not match its signature"},
      {"a legacy signature by another key", archive_, sign(archive_, "other", "-l"), "", "signed with another key"},
      {"a signature by another key", archive_, sign(archive_, "other"), "", "signed with another key"},
      {"a tampered trusted comment", archive_, tampered_comment, "", "signed comment was altered"},
      {"a truncated signature file", archive_, good.substr(0, good.size() / 2), "", "incomplete or malformed"},
      {"an unreachable archive", archive_, good, test::loopback_url(test::refused_port(), "/release.tar.gz"),
       "the download failed"},
      {"a missing archive", archive_, good, server_.url("/gone.tar.gz"), "HTTP 404"},
  };
  const auto before = tree_of(install_folder());
  const auto refused = [&](const std::string& installed_error, const char* message) {
    EXPECT_NE(installed_error.find(message), std::string::npos) << installed_error;
    EXPECT_EQ(tree_of(install_folder()), before);
    EXPECT_EQ(test::program_says(install_folder()), "Quillet 0.6.0\n");
    expect_no_leftovers();
  };
  for (const auto& [name, served, signature, url, message] : cases) {
    SCOPED_TRACE(name);
    served_archive_ = served;
    publish("0.7.0", signature, url);
    const auto installed = updater().download_and_install(found_update(), {});
    ASSERT_FALSE(installed.ok());
    refused(installed.error(), message);
  }
  // The manifest is not signed: an older signed release announced as a newer version is refused.
  SCOPED_TRACE("an older release under a newer number");
  served_archive_ = archive_;
  publish("0.8.0", good);
  const auto installed = updater().download_and_install(found_update(), {});
  ASSERT_FALSE(installed.ok());
  refused(installed.error(), "not the announced quillet-0.8.0-");
}

// The process's resident memory in kB: now ("VmRSS") or its peak ("VmHWM").
long memory_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

TEST_F(UpdaterTest, ALegacySignatureIsCheckedWithoutHoldingTheArchiveInMemory) {
  const fs::path large = root_ / "large.bin";
  {
    std::ofstream file(large, std::ios::binary);
    const std::string block(1024 * 1024, 'q');
    for (int i = 0; i < 64; ++i) file << block << i;
  }
  const std::string legacy = sign(large, "key", "-l");
  std::string broken = legacy;
  broken[broken.find('\n') + 20] ^= 0x01;  // a character of the signature itself
  const auto key = parse_signing_key(public_key());
  ASSERT_TRUE(key.ok()) << key.error();
  // Peak memory counted from here on.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = memory_kb("VmRSS");
  const auto verified = verify_minisign(large, legacy, key.value());
  const long peak_growth_kb = memory_kb("VmHWM") - before;
  ASSERT_TRUE(verified.ok()) << verified.error();
  EXPECT_LT(peak_growth_kb, 16 * 1024) << "a 64 MB archive was read into memory";
  EXPECT_FALSE(verify_minisign(large, broken, key.value()).ok());
}

TEST_F(UpdaterTest, ADownloadEndsAtItsDeadlineOrWhenCancelledAndInstallsNothing) {
  publish("0.7.0", sign(archive_), server_.url("/trickle.tar.gz"));
  const auto before = tree_of(install_folder());
  struct Case {
    const char* name;
    std::chrono::seconds deadline;
    bool cancel_after_first_chunk;
    const char* message;
  };
  const Case cases[] = {
      {"the deadline passes", std::chrono::seconds(3), false, "did not finish within 3 seconds"},
      {"the user cancels", std::chrono::seconds(600), true, "the download was cancelled"},
  };
  for (const auto& [name, deadline, cancel, message] : cases) {
    SCOPED_TRACE(name);
    std::atomic<bool> chunk_seen{false};
    const InstallEvents events{{}, [&](std::uint64_t) { chunk_seen = true; }, {}};
    const Updater bounded(UpdateSettings{{server_.url("/latest.json")}, public_key(), deadline}, "0.6.0", program());
    const auto installed =
        bounded.download_and_install(found_update(), events, [&] { return cancel && chunk_seen.load(); });
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find(message), std::string::npos) << installed.error();
    EXPECT_EQ(tree_of(install_folder()), before);
    expect_no_leftovers();
  }
}

TEST_F(UpdaterTest, OnlyAPerUserInstallReplacesItselfAndNothingIsFetchedOtherwise) {
  publish("0.7.0", sign(archive_));
  const AvailableUpdate update = found_update();
  int requests = 0;
  server_.server().set_logger([&](const httplib::Request& request, const httplib::Response&) {
    if (request.path == "/release.tar.gz") ++requests;
  });
  const fs::path dev_build = root_ / "build";
  test::write_text(dev_build / "bin/quillet", "#!/bin/sh\n", fs::perms::owner_all);
  struct Case {
    fs::path program;
    const char* message;
  };
  const Case cases[] = {
      {"/usr/bin/quillet", "installed by your system's package manager — update it there"},
      {"/opt/quillet/bin/quillet", "installed by your system's package manager — update it there"},
      {dev_build / "bin/quillet", "not installed from the per-user archive"},
  };
  for (const auto& [program, message] : cases) {
    const auto installed = Updater(UpdateSettings{{server_.url("/latest.json")}, public_key()}, "0.6.0", program)
                               .download_and_install(update, {});
    ASSERT_FALSE(installed.ok()) << program;
    EXPECT_NE(installed.error().find(message), std::string::npos) << installed.error();
  }
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(test::program_says(dev_build), "");
}

TEST_F(UpdaterTest, AKillDuringExtractionLeavesTheOldVersionAndTheNextTryCleansUp) {
  const UpdateWorkspace workspace(install_folder());
  const fs::path fifo = root_ / "archive.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Reads the archive as the parent feeds it, so the parent decides when the kill lands.
    const auto extracted = extract_release_archive(fifo, workspace.staging);
    std::_Exit(extracted.ok() ? 0 : 1);
  }
  const std::string bytes = read_text(archive_);
  const int feed = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  ASSERT_EQ(::write(feed, bytes.data(), bytes.size() / 2), static_cast<ssize_t>(bytes.size() / 2));
  // The program and part of the large file are written; the rest never comes.
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(workspace.staging / "share/quillet/blob"); }));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(feed);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(fs::exists(workspace.staging)) << "the kill landed before extraction began";

  EXPECT_EQ(test::program_says(install_folder()), "Quillet 0.6.0\n");
  publish("0.7.0", sign(archive_));
  const auto installed = updater().download_and_install(found_update(), {});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(test::program_says(install_folder()), "Quillet 0.7.0\n");
  expect_no_leftovers();
}

TEST_F(UpdaterTest, ASwapInterruptedBetweenTwoRenamesIsPutBack) {
  const UpdateWorkspace workspace(install_folder());
  fs::rename(install_folder(), workspace.previous);
  ASSERT_TRUE(workspace.clear_leftovers().ok());
  EXPECT_EQ(test::program_says(install_folder()), "Quillet 0.6.0\n");
}

// Extraction is sound on its own, whatever the signature says: archives made with Python's
// tarfile, which writes whatever it is told.
TEST_F(UpdaterTest, ExtractionRefusesPathsAndLinksThatLeaveTheFolder) {
  struct Case {
    const char* name;
    const char* entries;  // Python: a list of (name, kind, link target)
    const char* message;
  };
  const Case cases[] = {
      {"a parent path", R"([("q/bin/quillet", "file", ""), ("q/../escaped", "file", "")])", "outside its folder"},
      {"an absolute path", R"([("/tmp/quillet-escaped", "file", "")])", "outside its folder"},
      {"a second top folder", R"([("q/bin/quillet", "file", ""), ("other/x", "file", "")])", "outside its folder"},
      {"a link out", R"([("q/bin/quillet", "file", ""), ("q/out", "symlink", "../../..")])", "points out of its folder"},
      {"an absolute link", R"([("q/etc", "symlink", "/etc")])", "points out of its folder"},
      {"a link chain out",
       R"([("q/a/b/up", "symlink", "../.."), ("q/a/b/far", "symlink", "up/..")])", "points out of its folder"},
      {"a write through a link", R"([("q/here", "symlink", "."), ("q/here/x", "file", "")])", "through a link"},
      {"a hard link", R"([("q/bin/quillet", "file", ""), ("q/bin/again", "hardlink", "q/bin/quillet")])", "hard link"},
      {"a device", R"([("q/dev", "chr", "")])", "not a file, folder or link"},
  };
  for (const auto& [name, entries, message] : cases) {
    SCOPED_TRACE(name);
    const fs::path archive = root_ / "crafted.tar.gz";
    const std::string script = std::string(R"PY(
import io, sys, tarfile
kinds = {"file": tarfile.REGTYPE, "symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE, "chr": tarfile.CHRTYPE}
with tarfile.open(sys.argv[1], "w:gz") as out:
    for name, kind, target in )PY") + entries + R"PY(:
        info = tarfile.TarInfo(name)
        info.type = kinds[kind]
        info.linkname = target
        data = b"#!/bin/sh\n" if kind == "file" else b""
        info.size = len(data)
        info.mode = 0o755
        out.addfile(info, io.BytesIO(data))
)PY";
    test::write_text(root_ / "craft.py", script);
    ASSERT_EQ(run("python3 " + quoted(root_ / "craft.py") + " " + quoted(archive)), 0);
    const fs::path target = root_ / "extracted";
    const auto extracted = extract_release_archive(archive, target);
    ASSERT_FALSE(extracted.ok());
    EXPECT_NE(extracted.error().find(message), std::string::npos) << extracted.error();
    EXPECT_FALSE(fs::exists("/tmp/quillet-escaped"));
    EXPECT_FALSE(fs::exists(root_ / "escaped"));
    fs::remove_all(target);
  }
}

TEST(SigningKey, ReadsTheKeyLineOrTheWholeKeyFileInBase64) {
  const std::string line = "RWQYd7I6oAmtAHeJiXecIguLJprVYI4f9T89McHkhQtIVy+aPk/4enM6";
  const auto from_line = parse_signing_key(line);
  ASSERT_TRUE(from_line.ok()) << from_line.error();
  EXPECT_EQ(key_id_text(from_line.value().id), "AD09A03AB27718");
  // base64 of "untrusted comment: minisign public key AD09A03AB27718\n" + line + "\n"
  const auto from_file = parse_signing_key(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQUQwOUEwM0FCMjc3MTgKUldRWWQ3STZvQW10QUhlSmlYZWNJZ3VMSnB"
      "yVllJNGY5VDg5TWNIa2hRdElWeSthUGsvNGVuTTYK");
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  EXPECT_EQ(from_file.value().key, from_line.value().key);
  for (const char* bad : {"", "RWQYd7I6", "not base64!", "aGVsbG8K"}) EXPECT_FALSE(parse_signing_key(bad).ok()) << bad;
}

}  // namespace
}  // namespace quillet
