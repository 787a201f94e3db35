// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/minisign.hpp"

#include <sodium.h>

#include <algorithm>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace quillet {

namespace {

constexpr std::size_t kSignatureBytes = 2 + 8 + crypto_sign_BYTES;
constexpr std::size_t kKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
// The legacy form needs the whole file in memory; releases are far smaller than this.
constexpr std::uintmax_t kLegacyLimit = 512u * 1024 * 1024;

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  return text;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Result<SigningKey> key_from_line(std::string_view line) {
  const auto bytes = decode_base64(trim(line));
  if (!bytes || bytes->size() != kKeyBytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return Result<SigningKey>::failure("the update-signing key is not a minisign public key");
  }
  SigningKey key;
  std::copy_n(bytes->begin() + 2, key.id.size(), key.id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

struct SignatureFile {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

constexpr const char* kMalformed = "the update's signature is incomplete or malformed, so it was not installed";

Result<SignatureFile> parse_signature(std::string_view text) {
  using Failure = Result<SignatureFile>;
  const auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return Failure::failure(kMalformed);
  }
  const auto signature = decode_base64(trim(lines[1]));
  const auto global = decode_base64(trim(lines[3]));
  if (!signature || signature->size() != kSignatureBytes || !global || global->size() != crypto_sign_BYTES) {
    return Failure::failure(kMalformed);
  }
  SignatureFile parsed;
  const std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
  if (algorithm == "ED") {
    parsed.prehashed = true;
  } else if (algorithm != "Ed") {
    return Failure::failure("the update's signature uses an algorithm Quillet does not know, so it was not installed");
  }
  std::copy_n(signature->begin() + 2, parsed.key_id.size(), parsed.key_id.begin());
  std::copy_n(signature->begin() + 10, parsed.signature.size(), parsed.signature.begin());
  parsed.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy(global->begin(), global->end(), parsed.global_signature.begin());
  return parsed;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// BLAKE2b-512 of the file (prehashed), or the file itself (legacy).
Result<std::vector<std::uint8_t>> signed_message(const std::filesystem::path& path, bool prehashed) {
  using Failure = Result<std::vector<std::uint8_t>>;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return Failure::failure("the downloaded update could not be read");
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::vector<std::uint8_t> message;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get())) {
    if (prehashed) {
      crypto_generichash_update(&state, buffer.data(), got);
    } else {
      if (message.size() + got > kLegacyLimit) return Failure::failure("the downloaded update is too large to verify");
      message.insert(message.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
  }
  if (std::ferror(file.get())) return Failure::failure("the downloaded update could not be read");
  if (prehashed) {
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
  }
  return message;
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  unsigned long long value = 0;
  for (auto it = id.rbegin(); it != id.rend(); ++it) value = (value << 8) | *it;
  char text[17];
  std::snprintf(text, sizeof text, "%llX", value);
  return text;
}

Result<SigningKey> parse_signing_key(std::string_view text) {
  if (!sodium_ready()) return Result<SigningKey>::failure("the signature library could not start");
  text = trim(text);
  if (text.starts_with("RW")) return key_from_line(text);
  // The whole public key file, base64-encoded as one string.
  const auto file = decode_base64(text);
  if (!file) return Result<SigningKey>::failure("the update-signing key is not base64 text");
  const std::string_view file_text(reinterpret_cast<const char*>(file->data()), file->size());
  const auto lines = lines_of(file_text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return Result<SigningKey>::failure("the update-signing key is not a minisign public key");
  }
  return key_from_line(lines[1]);
}

Status verify_minisign(const std::filesystem::path& file, std::string_view signature_text, const SigningKey& key) {
  if (!sodium_ready()) return Status::failure("the signature library could not start");
  const auto signature = parse_signature(signature_text);
  if (!signature.ok()) return Status::failure(signature.error());
  const SignatureFile& parsed = signature.value();
  if (parsed.key_id != key.id) {
    return Status::failure("the update was signed with another key (" + key_id_text(parsed.key_id) +
                           ", not Quillet's " + key_id_text(key.id) + "), so it was not installed");
  }
  const auto message = signed_message(file, parsed.prehashed);
  if (!message.ok()) return Status::failure(message.error());
  if (crypto_sign_verify_detached(parsed.signature.data(), message.value().data(), message.value().size(),
                                  key.key.data()) != 0) {
    return Status::failure("the downloaded update does not match its signature (damaged or altered), so it was not installed");
  }
  std::vector<std::uint8_t> global(parsed.signature.begin(), parsed.signature.end());
  global.insert(global.end(), parsed.trusted_comment.begin(), parsed.trusted_comment.end());
  if (crypto_sign_verify_detached(parsed.global_signature.data(), global.data(), global.size(), key.key.data()) != 0) {
    return Status::failure("the update's signed comment was altered, so it was not installed");
  }
  return Done{};
}

}  // namespace quillet
