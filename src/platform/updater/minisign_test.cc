/*
 * Tests Minisign key and signature parsing, and verification of files and bytes signed by test key
 * pairs. The fixture makes two pairs, "main" and "other", once per suite. signed_file writes
 * content into the shared directory and signs it in either form. verify_path parses the signature
 * text and checks the file through verify_file, while other tests call verify_bytes on the same
 * content. Each verification test runs both the legacy and the prehashed form, and each failing
 * case checks which stage rejects first: the key id, the data signature or the global signature.
 */
#include "platform/updater/minisign.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/updater/base64.h"
#include "platform/updater/test_util.h"

namespace tamvo::updater {
namespace {

using testing::KeyPair;
using testing::TempDir;

class MinisignTest : public ::testing::Test {
 protected:
  // Made once and shared by every test in the suite; TearDownTestSuite deletes the key pairs
  // before the directory they were made in.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    keys_ = new KeyPair(testing::make_key_pair(dir_->path(), "main"));
    other_ = new KeyPair(testing::make_key_pair(dir_->path(), "other"));
  }
  static void TearDownTestSuite() {
    delete keys_;
    delete other_;
    delete dir_;
  }

  // Every verification here uses the key parsed from its bare base64 line.
  static MinisignPublicKey key(const KeyPair& k) {
    auto parsed = parse_public_key(k.public_key_line());
    EXPECT_TRUE(parsed) << parsed.error();
    return *parsed;
  }

  // Writes `content` to a file and signs it.
  static std::string signed_file(const std::string& name, const std::string& content, bool legacy,
                                 const KeyPair& by) {
    std::string path = *dir_ / name;
    testing::write_file(path, content);
    return testing::sign_file(by, path, legacy);
  }

  static Expected<std::string> verify_path(const std::string& path, const std::string& sig_text,
                                           const MinisignPublicKey& k) {
    auto sig = parse_signature(sig_text);
    if (!sig) return Error{sig.error()};
    // Opened read-only and closed after verify_file, whichever way verification ends.
    int fd = open(path.c_str(), O_RDONLY);
    auto result = verify_file(fd, *sig, k);
    close(fd);
    return result;
  }

  static TempDir* dir_;
  static KeyPair* keys_;
  static KeyPair* other_;
};
TempDir* MinisignTest::dir_ = nullptr;
KeyPair* MinisignTest::keys_ = nullptr;
KeyPair* MinisignTest::other_ = nullptr;

TEST_F(MinisignTest, PublicKeyForms) {
  auto line = parse_public_key(keys_->public_key_line());
  ASSERT_TRUE(line) << line.error();
  // Each form must yield the same key and id as the bare line: the .pub text, that text in base64,
  // the line with surrounding whitespace, and the base64 text plus a newline.
  const std::string forms[] = {
      keys_->public_key_text(),
      encode_base64(keys_->public_key_text()),
      "  " + keys_->public_key_line() + "\n",
      encode_base64(keys_->public_key_text()) + "\n",
  };
  for (const auto& form : forms) {
    auto parsed = parse_public_key(form);
    ASSERT_TRUE(parsed) << form << ": " << parsed.error();
    EXPECT_EQ(parsed->key, line->key);
    EXPECT_EQ(parsed->key_id, line->key_id);
  }
  // The id as minisign prints it at the end of the .pub file's comment line.
  const std::string text = keys_->public_key_text();
  const std::string comment = text.substr(0, text.find('\n'));
  EXPECT_TRUE(comment.ends_with(" " + key_id_text(line->key_id))) << comment;
}

TEST(KeyIdText, HexOfTheLittleEndianNumberWithoutLeadingZeros) {
  // The first id has a zero top byte, so one leading zero is dropped and 15 digits remain; the
  // second keeps all 16.
  EXPECT_EQ(key_id_text(KeyId{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}), "123456789ABCDEF");
  EXPECT_EQ(key_id_text(KeyId{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}), "FEDCBA9876543210");
  EXPECT_EQ(key_id_text(KeyId{}), "0");
}

TEST_F(MinisignTest, MalformedPublicKeys) {
  // raw holds the 42 decoded key bytes; setting byte 1 turns the tag "Ed" into "EX".
  std::string raw = *decode_base64(keys_->public_key_line());
  std::string other_alg = raw;
  other_alg[1] = 'X';
  // Each case matches a substring of the error. 41 and 43 bytes fail on length. A .pub text with
  // only its comment holds no key. A base64-wrapped .pub text is recognised by its comment, and
  // then fails because its key line is not base64.
  const std::pair<std::string, std::string> cases[] = {
      {"", "the key is empty"},
      {"not base64 at all!", "not base64"},
      {encode_base64(raw.substr(0, 41)), "wrong length"},
      {encode_base64(raw + "x"), "wrong length"},
      {encode_base64(other_alg), "unsupported algorithm"},
      {"untrusted comment: minisign public key\n", "holds no key"},
      {encode_base64("untrusted comment: x\n%%%\n"), "not base64"},
  };
  for (const auto& [text, reason] : cases) {
    auto parsed = parse_public_key(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().find(reason), std::string::npos) << text << ": " << parsed.error();
    // Every key error carries this prefix, whichever path produced it.
    EXPECT_TRUE(parsed.error().starts_with("invalid Minisign public key: ")) << parsed.error();
  }
}

TEST_F(MinisignTest, BothFormsVerifyFromFileAndMemory) {
  // At 200014 bytes the prehashed check loops through several 64 KiB reads in hash_fd, and the
  // legacy check maps a file well above one page.
  const std::string content = "archive bytes\n" + std::string(200000, 'z');
  for (bool legacy : {true, false}) {
    auto sig_text = signed_file(legacy ? "a.legacy" : "a.hashed", content, legacy, *keys_);
    auto sig = parse_signature(sig_text);
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->algorithm, legacy ? SignatureAlgorithm::Legacy : SignatureAlgorithm::Prehashed);
    auto from_file = verify_path(*dir_ / (legacy ? "a.legacy" : "a.hashed"), sig_text, key(*keys_));
    ASSERT_TRUE(from_file) << from_file.error();
    // A successful verification returns the trusted comment, here one beginning "timestamp:".
    EXPECT_TRUE(from_file->starts_with("timestamp:")) << *from_file;
    // The same signature must also hold on the bytes in memory, so verify_file and verify_bytes
    // agree.
    auto from_memory = verify_bytes(content, *sig, key(*keys_));
    ASSERT_TRUE(from_memory) << from_memory.error();
  }
}

TEST_F(MinisignTest, EmptyFileVerifies) {
  for (bool legacy : {true, false}) {
    // For the legacy form the empty file takes verify_file's zero-size branch; for the prehashed
    // form it hashes no bytes. Both must verify.
    auto sig_text = signed_file("empty", "", legacy, *keys_);
    auto result = verify_path(*dir_ / "empty", sig_text, key(*keys_));
    EXPECT_TRUE(result) << result.error();
  }
}

TEST_F(MinisignTest, TamperedContentFails) {
  const std::string content(5000, 'a');
  std::string flipped = content;
  flipped[2500] = 'b';
  for (bool legacy : {true, false}) {
    auto sig = parse_signature(signed_file("t", content, legacy, *keys_));
    ASSERT_TRUE(sig);
    // A changed byte, an extra byte, a missing byte and empty input all pass the key-id check and
    // fail at the data signature.
    for (const std::string& changed : {flipped, content + "a", content.substr(0, 4999), std::string()}) {
      auto result = verify_bytes(changed, *sig, key(*keys_));
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "signature verification failed: the archive does not match its signature");
    }
  }
}

TEST_F(MinisignTest, AnotherKeysSignatureFails) {
  const std::string content = "payload";
  for (bool legacy : {true, false}) {
    auto sig = parse_signature(signed_file("o", content, legacy, *other_));
    ASSERT_TRUE(sig);
    // Signed with other_ but checked against keys_, so it is rejected at the key-id stage and the
    // message names both ids.
    auto result = verify_bytes(content, *sig, key(*keys_));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "signature verification failed: the archive is signed by another key (key id " +
                                  key_id_text(key(*other_).key_id) + ", expected " +
                                  key_id_text(key(*keys_).key_id) + ")");
    // With the key id forged to the configured key's, the signature itself must fail.
    sig->key_id = key(*keys_).key_id;
    result = verify_bytes(content, *sig, key(*keys_));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "signature verification failed: the archive does not match its signature");
  }
}

TEST_F(MinisignTest, TrustedCommentIsCovered) {
  const std::string content = "payload";
  for (bool legacy : {true, false}) {
    auto text = signed_file("c", content, legacy, *keys_);
    // Inserting text right after the prefix changes only the trusted comment: the data signature
    // still holds, and the global signature is what fails.
    auto at = text.find("\ntrusted comment: ") + std::string("\ntrusted comment: ").size();
    text.insert(at, "version:9.9.9 ");
    auto sig = parse_signature(text);
    ASSERT_TRUE(sig) << sig.error();
    auto result = verify_bytes(content, *sig, key(*keys_));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "signature verification failed: the trusted comment's signature does not hold");
  }
}

TEST_F(MinisignTest, SignatureFileShapes) {
  auto text = signed_file("s", "x", false, *keys_);
  // Carriage returns and trailing blank lines are tolerated.
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // The trailing "\r\n\n" is dropped as blank lines. The CRLF text still verifies because the
  // carriage returns are stripped before decoding.
  EXPECT_TRUE(parse_signature(crlf + "\r\n\n"));
  EXPECT_TRUE(verify_bytes("x", *parse_signature(crlf), key(*keys_)));

  auto lines = [&] {
    std::vector<std::string> out;
    size_t start = 0;
    // Splits on line feeds; the signature text ends with one, so no empty last piece is kept and
    // four lines remain.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      out.push_back(text.substr(start, nl - start));
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 4u);
  auto join = [](std::initializer_list<std::string> parts) {
    std::string s;
    for (const auto& p : parts) s += p + "\n";
    return s;
  };
  std::string bad_alg = *decode_base64(lines[1]);
  // Replacing the first tag byte makes the tag neither "Ed" nor "ED".
  bad_alg[0] = 'X';
  // Each case breaks one line of a valid file: a missing line, comment prefixes lacking the space
  // or differing in case, a signature line that will not decode or is too short, a wrong tag, a
  // wrong trusted prefix, and a global signature that decodes to 3 bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"", "expected four lines"},
      {join({lines[0], lines[1], lines[2]}), "expected four lines"},
      {join({"comment: x", lines[1], lines[2], lines[3]}), "not an untrusted comment"},
      {join({"untrusted comment:x", lines[1], lines[2], lines[3]}), "not an untrusted comment"},
      {join({"Untrusted comment: x", lines[1], lines[2], lines[3]}), "not an untrusted comment"},
      {join({lines[0], "@@@", lines[2], lines[3]}), "malformed signature line"},
      {join({lines[0], lines[1].substr(0, 40), lines[2], lines[3]}), "malformed signature line"},
      {join({lines[0], encode_base64(bad_alg), lines[2], lines[3]}), "unsupported algorithm"},
      {join({lines[0], lines[1], "trusted: x", lines[3]}), "not a trusted comment"},
      {join({lines[0], lines[1], "trusted comment:x", lines[3]}), "not a trusted comment"},
      {join({lines[0], lines[1], lines[2], "AAAA"}), "malformed global signature"},
  };
  for (const auto& [sig_text, reason] : cases) {
    auto parsed = parse_signature(sig_text);
    ASSERT_FALSE(parsed) << sig_text;
    EXPECT_NE(parsed.error().find(reason), std::string::npos) << parsed.error();
  }
}

TEST(Base64, RoundTripsAndRejects) {
  for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
    // The round trips cover every length remainder modulo 3, plus the bytes 0 and 0xFF.
    EXPECT_EQ(decode_base64(encode_base64(s)), s);
  }
  // Decoding is expected to skip line feeds and accept missing padding, but to reject a lone fifth
  // character and characters outside the alphabet.
  EXPECT_EQ(decode_base64("YWJj\nZA=="), "abcd");
  EXPECT_EQ(decode_base64("YWJjZA"), "abcd");
  EXPECT_FALSE(decode_base64("YWJjZ"));
  EXPECT_FALSE(decode_base64("YW*j"));
}

}  // namespace
}  // namespace tamvo::updater
