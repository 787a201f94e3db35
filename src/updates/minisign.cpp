// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/minisign.hpp"

#include <sodium.h>

#include <algorithm>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace quillet {

namespace {

constexpr std::size_t kSignatureBytes = 2 + 8 + crypto_sign_BYTES;
constexpr std::size_t kKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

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

// Reads `path` piece by piece into `take`, so a file of any size needs one buffer of memory.
template <typename Take>
Status read_in_pieces(const std::filesystem::path& path, Take take) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return Status::failure("the downloaded update could not be read");
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get())) take(buffer.data(), got);
  if (std::ferror(file.get())) return Status::failure("the downloaded update could not be read");
  return Done{};
}

// The prehashed form signs the file's BLAKE2b-512.
Result<std::vector<std::uint8_t>> blake2b_of(const std::filesystem::path& path) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  auto read = read_in_pieces(path, [&](const std::uint8_t* bytes, std::size_t length) {
    crypto_generichash_update(&state, bytes, length);
  });
  if (!read.ok()) return Result<std::vector<std::uint8_t>>::failure(read.error());
  std::vector<std::uint8_t> digest(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

bool is_canonical_scalar(const std::uint8_t* scalar) {
  std::array<std::uint8_t, crypto_core_ed25519_NONREDUCEDSCALARBYTES> wide{};
  std::copy_n(scalar, crypto_core_ed25519_SCALARBYTES, wide.begin());
  std::array<std::uint8_t, crypto_core_ed25519_SCALARBYTES> reduced{};
  crypto_core_ed25519_scalar_reduce(reduced.data(), wide.data());
  return std::equal(reduced.begin(), reduced.end(), scalar);
}

// The legacy form is Ed25519 over the whole file. Its one pass over the message is the hash
// k = SHA-512(R || A || M), so the file is hashed as it is read and the check [S]B = R + [k]A
// is made from libsodium's group operations, instead of holding the file in memory for
// crypto_sign_verify_detached. R and A must be proper points and S canonical, as there.
Result<bool> legacy_signature_holds(const std::filesystem::path& path, const std::uint8_t* signature,
                                    const std::uint8_t* public_key) {
  const std::uint8_t* r = signature;
  const std::uint8_t* s = signature + 32;
  if (!is_canonical_scalar(s) || !crypto_core_ed25519_is_valid_point(r) ||
      !crypto_core_ed25519_is_valid_point(public_key)) {
    return false;
  }
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, r, 32);
  crypto_hash_sha512_update(&state, public_key, crypto_sign_PUBLICKEYBYTES);
  auto read = read_in_pieces(path, [&](const std::uint8_t* bytes, std::size_t length) {
    crypto_hash_sha512_update(&state, bytes, length);
  });
  if (!read.ok()) return Result<bool>::failure(read.error());
  std::array<std::uint8_t, crypto_hash_sha512_BYTES> digest{};
  crypto_hash_sha512_final(&state, digest.data());
  std::array<std::uint8_t, crypto_core_ed25519_SCALARBYTES> k{};
  crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
  std::array<std::uint8_t, crypto_core_ed25519_BYTES> s_base{};
  std::array<std::uint8_t, crypto_core_ed25519_BYTES> k_key{};
  std::array<std::uint8_t, crypto_core_ed25519_BYTES> expected{};
  if (crypto_scalarmult_ed25519_base_noclamp(s_base.data(), s) != 0 ||
      crypto_scalarmult_ed25519_noclamp(k_key.data(), k.data(), public_key) != 0 ||
      crypto_core_ed25519_add(expected.data(), r, k_key.data()) != 0) {
    return false;
  }
  return sodium_memcmp(s_base.data(), expected.data(), expected.size()) == 0;
}

Result<bool> signature_holds(const std::filesystem::path& path, const SignatureFile& parsed, const SigningKey& key) {
  if (!parsed.prehashed) return legacy_signature_holds(path, parsed.signature.data(), key.key.data());
  const auto digest = blake2b_of(path);
  if (!digest.ok()) return Result<bool>::failure(digest.error());
  return crypto_sign_verify_detached(parsed.signature.data(), digest.value().data(), digest.value().size(),
                                     key.key.data()) == 0;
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
  const auto holds = signature_holds(file, parsed, key);
  if (!holds.ok()) return Status::failure(holds.error());
  if (!holds.value()) {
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
