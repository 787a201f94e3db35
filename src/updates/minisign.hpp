// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/atomic_io.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillet {

// An Ed25519 public key as minisign writes it: an 8-byte key id and the 32-byte key.
struct SigningKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// Accepts the key line of a minisign public key file ("RW…", 56 characters) or the whole file
// (comment line and key line) encoded as one base64 string.
Result<SigningKey> parse_signing_key(std::string_view text);

// Verifies `file` against a minisign signature file's text: the algorithm ("ED": BLAKE2b-512
// prehashed, or the legacy "Ed" over the whole file), the key id, the signature, and the
// global signature that binds the trusted comment to it. Errors are sentences for the user.
Status verify_minisign(const std::filesystem::path& file, std::string_view signature_text, const SigningKey& key);

// The key id as minisign prints it (hexadecimal, little-endian number, no leading zeros).
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

}  // namespace quillet
