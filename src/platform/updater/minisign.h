#pragma once
// Minisign public keys and signatures, and their verification.
//
// A public key is "Ed", an 8-byte key id and a 32-byte Ed25519 key. A
// signature file holds an untrusted comment, the signature line ("Ed": the
// file itself is signed; "ED": its BLAKE2b-512 hash is), the trusted comment
// and the global signature over the signature and the trusted comment.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tamvo::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm { Legacy, Prehashed };

struct MinisignSignature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

/// Reads a public key: its base64 line, the text of a .pub file, or that text in base64.
Expected<MinisignPublicKey> parse_public_key(std::string_view text);

/// Reads the text of a signature file.
Expected<MinisignSignature> parse_signature(std::string_view text);

/// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_text(const KeyId& id);

/// Verifies `data` against the signature and key; the trusted comment when it holds.
Expected<std::string> verify_bytes(std::string_view data, const MinisignSignature& sig, const MinisignPublicKey& key);

/// Verifies the whole file behind `fd` (read from its start, offset untouched) likewise.
Expected<std::string> verify_file(int fd, const MinisignSignature& sig, const MinisignPublicKey& key);

}  // namespace tamvo::updater
