/*
 * Parses Minisign public keys and signature files, and verifies bytes or a file's contents with
 * libsodium's Ed25519 and BLAKE2b. Verification runs in a fixed order. The key id is compared
 * first; next comes the signature over the data, or over its 64-byte hash in the prehashed form;
 * last comes the global signature over the signature bytes plus the trusted comment. Only after
 * all three is the trusted comment returned. verify_file streams the prehashed form through pread
 * and maps the whole file for the legacy form.
 */
#include "platform/updater/minisign.h"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/panic.h"
#include "platform/updater/base64.h"

namespace tamvo::updater {
namespace {

// A key file's comment line is only skipped, so any "untrusted comment:" will
// do there; a signature file's lines must start with the exact prefixes.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kSignatureUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// A two-byte algorithm tag and an 8-byte key id, followed by a 32-byte key (42 bytes) or a 64-byte
// signature (74 bytes).
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

void ensure_sodium() {
  // The function-local static runs sodium_init once, on first use; a failure is remembered and
  // panics on every call.
  static const bool ready = sodium_init() >= 0;
  if (!ready) panic("libsodium could not be initialised");
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::strchr(" \t\r\n", s.front())) s.remove_prefix(1);
  while (!s.empty() && std::strchr(" \t\r\n", s.back())) s.remove_suffix(1);
  return s;
}

// Splits a text at line feeds; a carriage return before one is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line feed adds no empty line: "a\nb\n" gives "a" and "b", while "a\n\nb" keeps the
  // empty middle line.
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

Expected<MinisignPublicKey> key_from_line(std::string_view line) {
  auto bytes = decode_base64(trim(line));
  if (!bytes) return Error{"invalid Minisign public key: the key is not base64"};
  if (bytes->size() != kKeyBytes) return Error{"invalid Minisign public key: wrong length"};
  if (bytes->compare(0, 2, "Ed") != 0) return Error{"invalid Minisign public key: unsupported algorithm"};
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Expected<MinisignPublicKey> key_from_file_text(std::string_view text) {
  for (auto line : split_lines(text)) {
    line = trim(line);
    // Blank and comment lines are skipped; the first other line is taken as the key, and nothing
    // after it is read.
    if (line.empty() || line.starts_with(kUntrusted)) continue;
    return key_from_line(line);
  }
  return Error{"invalid Minisign public key: the key file holds no key"};
}

bool verify_detached(const std::array<std::uint8_t, 64>& sig, const unsigned char* msg, std::size_t len,
                     const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(sig.data(), msg, len, key.key.data()) == 0;
}

// The signed message of a prehashed signature: BLAKE2b-512 of the file.
Expected<std::array<unsigned char, 64>> hash_fd(int fd) {
  crypto_generichash_state state;
  // With a null key and a 64-byte output, this is the same unkeyed BLAKE2b-512 that verify_bytes
  // computes in one call, so both paths sign-check the same message.
  crypto_generichash_init(&state, nullptr, 0, 64);
  std::vector<unsigned char> buf(1 << 16);
  off_t offset = 0;
  for (;;) {
    // pread at an explicit offset reads from the start and leaves the descriptor's position alone;
    // a read interrupted by a signal is retried.
    ssize_t n = pread(fd, buf.data(), buf.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{std::string("cannot read the archive: ") + std::strerror(errno)};
    if (n == 0) break;
    crypto_generichash_update(&state, buf.data(), static_cast<std::size_t>(n));
    offset += n;
  }
  std::array<unsigned char, 64> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

// Checks the key id, the given verdict on the signature and the global signature.
Expected<std::string> finish_verification(const MinisignSignature& sig, const MinisignPublicKey& key,
                                          bool signature_holds) {
  // Tested before the global signature, so a changed archive is reported as such even when the
  // comment is intact.
  if (!signature_holds) return Error{"signature verification failed: the archive does not match its signature"};
  // The global signature covers the 64 signature bytes followed by the comment text, so changing
  // the comment breaks it, and so does pairing the comment with another signature.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (!verify_detached(sig.global_signature, global.data(), global.size(), key)) {
    return Error{"signature verification failed: the trusted comment's signature does not hold"};
  }
  return sig.trusted_comment;
}

std::optional<Error> check_key_id(const MinisignSignature& sig, const MinisignPublicKey& key) {
  // Compared before any cryptography, so a file signed with another key gets a message naming both
  // ids.
  if (sig.key_id == key.key_id) return std::nullopt;
  return Error{"signature verification failed: the archive is signed by another key (key id " +
               key_id_text(sig.key_id) + ", expected " + key_id_text(key.key_id) + ")"};
}

}  // namespace

Expected<MinisignPublicKey> parse_public_key(std::string_view text) {
  // Tries three forms in order: a .pub file's text, which starts with its comment; that text in
  // base64, recognised by the comment once decoded; and otherwise the bare key line.
  text = trim(text);
  if (text.empty()) return Error{"invalid Minisign public key: the key is empty"};
  if (text.starts_with(kUntrusted)) return key_from_file_text(text);
  auto bytes = decode_base64(text);
  if (!bytes) return Error{"invalid Minisign public key: the key is not base64"};
  if (std::string_view(*bytes).starts_with(kUntrusted)) return key_from_file_text(*bytes);
  return key_from_line(text);
}

Expected<MinisignSignature> parse_signature(std::string_view text) {
  auto lines = split_lines(text);
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  if (lines.size() != 4) return Error{"invalid Minisign signature: expected four lines"};
  if (!lines[0].starts_with(kSignatureUntrusted)) {
    return Error{"invalid Minisign signature: the first line is not an untrusted comment"};
  }
  auto sig_bytes = decode_base64(lines[1]);
  if (!sig_bytes || sig_bytes->size() != kSignatureBytes) {
    return Error{"invalid Minisign signature: malformed signature line"};
  }
  MinisignSignature sig;
  // "Ed" marks a signature over the data itself and "ED" one over its BLAKE2b-512 hash; any other
  // tag is refused.
  if (sig_bytes->compare(0, 2, "Ed") == 0) {
    sig.algorithm = SignatureAlgorithm::Legacy;
  } else if (sig_bytes->compare(0, 2, "ED") == 0) {
    sig.algorithm = SignatureAlgorithm::Prehashed;
  } else {
    return Error{"invalid Minisign signature: unsupported algorithm"};
  }
  std::memcpy(sig.key_id.data(), sig_bytes->data() + 2, 8);
  std::memcpy(sig.signature.data(), sig_bytes->data() + 10, 64);
  if (!lines[2].starts_with(kTrusted)) {
    return Error{"invalid Minisign signature: the third line is not a trusted comment"};
  }
  // Only the prefix is removed; the rest of the line, inner spaces included, is the text the
  // global signature must cover.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return Error{"invalid Minisign signature: malformed global signature"};
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

std::string key_id_text(const KeyId& id) {
  // minisign prints the id as a little-endian 64-bit number in upper-case
  // hex, without leading zeros.
  static const char digits[] = "0123456789ABCDEF";
  // The bytes are written last to first as two hex digits each, then leading zeros are stripped.
  // {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01} gives "0123456789ABCDEF" and then
  // "123456789ABCDEF"; all zeros give "0".
  std::string out;
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out.push_back(digits[*it >> 4]);
    out.push_back(digits[*it & 15]);
  }
  const auto first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

Expected<std::string> verify_bytes(std::string_view data, const MinisignSignature& sig,
                                   const MinisignPublicKey& key) {
  ensure_sodium();
  if (auto err = check_key_id(sig, key)) return *err;
  auto msg = reinterpret_cast<const unsigned char*>(data.data());
  bool holds;
  if (sig.algorithm == SignatureAlgorithm::Legacy) {
    holds = verify_detached(sig.signature, msg, data.size(), key);
  } else {
    std::array<unsigned char, 64> hash{};
    // The prehashed form's signed message is this 64-byte hash, not the data.
    crypto_generichash(hash.data(), hash.size(), msg, data.size(), nullptr, 0);
    holds = verify_detached(sig.signature, hash.data(), hash.size(), key);
  }
  return finish_verification(sig, key, holds);
}

Expected<std::string> verify_file(int fd, const MinisignSignature& sig, const MinisignPublicKey& key) {
  ensure_sodium();
  if (auto err = check_key_id(sig, key)) return *err;
  // Reading in 64 KiB chunks keeps memory flat whatever the file size.
  if (sig.algorithm == SignatureAlgorithm::Prehashed) {
    auto hash = hash_fd(fd);
    if (!hash) return Error{hash.error()};
    return finish_verification(sig, key, verify_detached(sig.signature, hash->data(), hash->size(), key));
  }
  // The legacy form signs the file itself, which Ed25519 needs whole.
  struct stat st;
  if (fstat(fd, &st) != 0) return Error{std::string("cannot read the archive: ") + std::strerror(errno)};
  // mmap refuses a zero length, so an empty file is verified as empty bytes without being mapped.
  if (st.st_size == 0) return verify_bytes({}, sig, key);
  void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return Error{std::string("cannot read the archive: ") + std::strerror(errno)};
  auto result = verify_bytes({static_cast<const char*>(map), static_cast<std::size_t>(st.st_size)}, sig, key);
  // Unmapped after verification; the result is built from the signature, not from the mapped
  // bytes.
  munmap(map, static_cast<std::size_t>(st.st_size));
  return result;
}

}  // namespace tamvo::updater
