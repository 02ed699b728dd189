/*
 * Tests TarGzReader on archives written by the system tar command and on archives built byte by
 * byte with make_tar and gzip. read_all drives the reader the way a caller would: it calls next()
 * and then read() until read() returns 0, collecting every entry with its data. The tests cover
 * the GNU, pax and old GNU formats, metadata records and numeric field forms, concatenated gzip
 * members, truncation at every byte, corrupt input, and archives without end blocks.
 */
#include "platform/updater/tar_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "platform/updater/test_util.h"

namespace tamvo::updater {
namespace {

using testing::shell_quote;
using testing::TarRecord;
using testing::TempDir;

struct ReadEntry {
  TarEntry entry;
  std::string content;
};

// Every entry of the archive file, or the first error.
Expected<std::vector<ReadEntry>> read_all(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return Error{"cannot open " + path};
  std::vector<ReadEntry> out;
  TarGzReader reader(fd);
  for (;;) {
    auto next = reader.next();
    if (!next) {
      close(fd);
      return Error{next.error()};
    }
    if (!*next) break;
    ReadEntry e{**next, {}};
    char buf[1000];  // an odd size, so reads straddle blocks
    for (;;) {
      auto n = reader.read(buf, sizeof buf);
      if (!n) {
        close(fd);
        return Error{n.error()};
      }
      if (*n == 0) break;
      e.content.append(buf, *n);
    }
    out.push_back(std::move(e));
  }
  close(fd);
  return out;
}

// Each call overwrites the same file in `dir`, so one directory serves many cases.
Expected<std::vector<ReadEntry>> read_bytes(const TempDir& dir, const std::string& bytes) {
  testing::write_file(dir / "archive.tar.gz", bytes);
  return read_all(dir / "archive.tar.gz");
}

const ReadEntry* find(const std::vector<ReadEntry>& entries, const std::string& path) {
  for (const auto& e : entries) {
    if (e.entry.path == path) return &e;
  }
  return nullptr;
}

// The paths here are longer than the 100-byte name field and the link target is longer than the
// 100-byte link field, so each format must use its own way of storing them. The random 300000
// bytes span many blocks and input buffers.
TEST(TarGzReader, ReadsWhatGnuTarWritesInEachFormat) {
  TempDir dir;
  const std::string tree = dir / "tree";
  const std::string long_dir = std::string(120, 'd') + "/" + std::string(90, 'e');
  std::filesystem::create_directories(tree + "/" + long_dir);
  std::string big(300000, '\0');
  // The fixed seed keeps the data the same on every run.
  std::mt19937 rng(7);
  for (auto& c : big) c = static_cast<char>(rng());
  testing::write_file(tree + "/tamvo", "#!/bin/sh\necho 0.7.0\n", 0755);
  testing::write_file(tree + "/empty", "");
  testing::write_file(tree + "/big.bin", big);
  testing::write_file(tree + "/" + long_dir + "/" + std::string(100, 'f'), "deep");
  ASSERT_EQ(symlink("tamvo", (tree + "/link").c_str()), 0);
  ASSERT_EQ(symlink(std::string(150, 't').c_str(), (tree + "/longlink").c_str()), 0);

  for (const char* format : {"gnu", "pax", "oldgnu"}) {
    SCOPED_TRACE(format);
    // Needs a tar command on PATH. Archiving "." from the tree makes every path start with "./".
    auto tarred = testing::run_shell("tar --format=" + std::string(format) + " -czf " +
                                     shell_quote(dir / "a.tar.gz") + " -C " + shell_quote(tree) + " .");
    ASSERT_EQ(tarred.status, 0) << tarred.output;
    auto entries = read_all(dir / "a.tar.gz");
    ASSERT_TRUE(entries) << entries.error();

    auto* exe = find(*entries, "./tamvo");
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->entry.kind, TarEntry::Kind::File);
    EXPECT_EQ(exe->entry.mode, 0755u);
    EXPECT_EQ(exe->content, "#!/bin/sh\necho 0.7.0\n");
    ASSERT_TRUE(find(*entries, "./empty"));
    EXPECT_EQ(find(*entries, "./empty")->content, "");
    ASSERT_TRUE(find(*entries, "./big.bin"));
    EXPECT_EQ(find(*entries, "./big.bin")->content, big);
    auto* deep = find(*entries, "./" + long_dir + "/" + std::string(100, 'f'));
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->content, "deep");
    auto* link = find(*entries, "./link");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->entry.kind, TarEntry::Kind::Symlink);
    EXPECT_EQ(link->entry.link_target, "tamvo");
    ASSERT_TRUE(find(*entries, "./longlink"));
    EXPECT_EQ(find(*entries, "./longlink")->entry.link_target, std::string(150, 't'));
    // Directory entries are looked up by their name with a trailing slash.
    auto* folder = find(*entries, "./" + std::string(120, 'd') + "/");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->entry.kind, TarEntry::Kind::Directory);
  }
}

TEST(TarGzReader, HeaderRecordsAndFieldForms) {
  TempDir dir;
  std::string base256_size(12, '\0');
  base256_size[0] = static_cast<char>(0x80);
  base256_size[11] = 3;
  // The pax record applies to the symlink after it, overriding that header's own name and target.
  // The trailing NUL in the 'L' data is cut off by field_text.
  auto tar = testing::make_tar({
      {'x', "pax", testing::pax_record("path", "from/pax") + testing::pax_record("linkpath", "pax-target")},
      {'2', "ignored", "", "ignored-target"},
      {'L', "././@LongLink", "long/name\0"},
      {'0', "short", "data", "", 0100755},
      {'g', "global", testing::pax_record("comment", "x")},
      {'5', "folder/", "", "", 0700},
      {'0', "old-style-dir/", "", "", 0755},
      {'3', "device", ""},
  });
  auto entries = read_bytes(dir, testing::gzip(tar));
  ASSERT_TRUE(entries) << entries.error();
  // Eight records give five entries, because the 'x', 'L' and 'g' records are consumed as
  // metadata.
  ASSERT_EQ(entries->size(), 5u);
  EXPECT_EQ((*entries)[0].entry.path, "from/pax");
  EXPECT_EQ((*entries)[0].entry.link_target, "pax-target");
  EXPECT_EQ((*entries)[0].entry.kind, TarEntry::Kind::Symlink);
  EXPECT_EQ((*entries)[1].entry.path, "long/name");
  EXPECT_EQ((*entries)[1].content, "data");
  // The file-type bits of 0100755 are masked away.
  EXPECT_EQ((*entries)[1].entry.mode, 0755u);
  EXPECT_EQ((*entries)[2].entry.kind, TarEntry::Kind::Directory);
  EXPECT_EQ((*entries)[3].entry.kind, TarEntry::Kind::File);  // type '0' is a file whatever its name
  EXPECT_EQ((*entries)[4].entry.kind, TarEntry::Kind::Other);
  EXPECT_EQ((*entries)[4].entry.type_flag, '3');

  // A POSIX prefix field, and a base-256 size.
  std::string raw = testing::make_tar({{'0', "file", "xyz"}});
  // The header is patched by hand, so its checksum is recomputed: the field is blanked to spaces,
  // all 512 bytes are summed, and six octal digits plus a NUL are written back.
  raw.replace(345, 6, "prefix");
  // The base-256 size has first byte 0x80 and last byte 3, giving a size of 3 to match "xyz".
  raw.replace(124, 12, base256_size);
  raw.replace(148, 8, "        ");
  unsigned sum = 0;
  for (int i = 0; i < 512; ++i) sum += static_cast<unsigned char>(raw[i]);
  char chk[8];
  std::snprintf(chk, sizeof chk, "%06o", sum);
  raw.replace(148, 7, std::string(chk, 7));
  entries = read_bytes(dir, testing::gzip(raw));
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].entry.path, "prefix/file");
  EXPECT_EQ((*entries)[0].content, "xyz");
}

TEST(TarGzReader, SeveralGzipMembersReadAsOne) {
  TempDir dir;
  auto tar = testing::make_tar({{'0', "a", std::string(3000, 'a')}, {'0', "b", "bee"}});
  // The cut at byte 1000 falls inside the first file's data, so a gzip member boundary lands
  // mid-entry.
  auto entries = read_bytes(dir, testing::gzip(tar.substr(0, 1000)) + testing::gzip(tar.substr(1000)));
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].content, std::string(3000, 'a'));
  EXPECT_EQ((*entries)[1].content, "bee");
}

TEST(TarGzReader, EveryTruncationIsAnError) {
  TempDir dir;
  auto archive = testing::gzip(testing::make_tar({{'0', "a", std::string(2000, 'x')}, {'5', "d/"}, {'0', "d/b", "b"}}));
  // Every proper prefix, from the empty file up to one byte short of the trailer, must fail with
  // the same message rather than yield a partial archive.
  for (std::size_t len = 0; len < archive.size(); ++len) {
    auto entries = read_bytes(dir, archive.substr(0, len));
    ASSERT_FALSE(entries) << "cut at " << len;
    EXPECT_EQ(entries.error(), "the archive is truncated") << "cut at " << len;
  }
}

TEST(TarGzReader, CorruptInputIsAnError) {
  TempDir dir;
  auto tar = testing::make_tar({{'0', "a", "hello"}});
  std::string bad_sum = tar;
  // Changes a name byte without updating the checksum.
  bad_sum[0] = 'b';
  std::string bad_size = testing::make_tar({{'0', "a", "hello"}});
  // Puts non-octal text in the size field.
  bad_size.replace(124, 12, "zzzzzzzzzzz");
  std::string garbage(5000, '\0');
  std::mt19937 rng(3);
  // Random bytes from a fixed seed. The cases expect them to fail as gzip data when raw, and to
  // fail the first header's checksum when gzipped.
  for (auto& c : garbage) c = static_cast<char>(rng());
  // The 2 MiB name exceeds the 1 MiB limit on metadata records.
  std::string huge_name = testing::make_tar({{'L', "././@LongLink", std::string(2 << 20, 'n')}});
  const std::pair<std::string, std::string> cases[] = {
      {testing::gzip(bad_sum), "corrupt tar header: checksum mismatch"},
      {testing::gzip(bad_size), "corrupt tar header"},
      {tar, "the archive is not valid gzip data"},
      {garbage, "the archive is not valid gzip data"},
      {testing::gzip(garbage), "corrupt tar header: checksum mismatch"},
      {testing::gzip(huge_name), "corrupt tar header: oversized name or pax record"},
      {testing::gzip(testing::make_tar({{'x', "pax", "12 path=x\n"}})), "corrupt pax header"},
      {testing::gzip(testing::make_tar({{'x', "pax", "9 pathx\n"}})), "corrupt pax header"},
  };
  for (const auto& [bytes, error] : cases) {
    auto entries = read_bytes(dir, bytes);
    ASSERT_FALSE(entries) << error;
    EXPECT_TRUE(entries.error().starts_with(error)) << entries.error();
  }
}

TEST(TarGzReader, EndsWithoutEndBlocksAtARecordBoundary) {
  TempDir dir;
  // Passing false builds the archive without end-of-archive blocks. It ends at a block and gzip
  // member boundary with nothing pending, so the reader accepts it.
  auto entries = read_bytes(dir, testing::gzip(testing::make_tar({{'0', "a", "x"}}, false)));
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(entries->size(), 1u);
}

}  // namespace
}  // namespace tamvo::updater
