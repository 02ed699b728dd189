/*
 * Tests unpack_archive end to end: each test writes archive bytes to a temporary folder, unpacks
 * them into work/dest, and checks the count, the files, modes and links made, or the error text.
 * The archives come either from hand-made tar records, which can hold names and types no archiver
 * would write, or from GNU tar run over a real tree. After each hostile case the tests also check
 * that nothing appeared beside the destination or at the absolute paths the archives aim at.
 */
#include "platform/updater/unpack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/updater/test_util.h"

namespace tamvo::updater {
namespace {

namespace fs = std::filesystem;
using testing::TarRecord;
using testing::TempDir;

class UnpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The destination is nested in work so that anything written next to it shows up in
    // outside_dest; the archive file itself lies outside work.
    dest_ = dir_ / "work/dest";
    fs::create_directories(dest_);
  }

  Expected<std::size_t> unpack(const std::string& archive_bytes, const EntryHook& hook = {}) {
    // The same file name is used on every call and overwritten each time; the descriptor is closed
    // after the unpack.
    testing::write_file(dir_ / "archive.tar.gz", archive_bytes);
    int fd = open((dir_ / "archive.tar.gz").c_str(), O_RDONLY);
    auto result = unpack_archive(fd, dest_, hook);
    close(fd);
    return result;
  }

  // Everything below the work folder, other than the destination itself.
  std::vector<std::string> outside_dest() {
    std::vector<std::string> out;
    // The iterator does not follow folder links, so a link made in dest is not walked into.
    for (auto& e : fs::recursive_directory_iterator(dir_ / "work")) {
      auto p = e.path().string();
      // Compared with a trailing slash so that a sibling such as dest2 is not taken as part of
      // dest.
      if (p != dest_ && !p.starts_with(dest_ + "/")) out.push_back(p);
    }
    return out;
  }

  TempDir dir_;
  std::string dest_;
};

TEST_F(UnpackTest, WritesTheTreeWithModesAndInsideLinks) {
  std::vector<std::string> seen;
  // Archive modes count only for their exec bits: 0700 and 0711 give 0755, 04777 & ~0111 (04666)
  // and 0600 give 0644, folders become 0755, and helpers, which has no entry of its own, is made
  // too.
  auto count = unpack(testing::gzip(testing::make_tar({
                          TarRecord('5', "./", "", "", 0700),
                          TarRecord('0', "./tamvo", "#!/bin/sh\necho 0.7.0\n", "", 0700),
                          TarRecord('0', "./data", "plain", "", 04777 & ~0111),
                          TarRecord('0', "./helpers/tool", "t", "", 0711),
                          TarRecord('5', "./web-extension/", "", "", 0700),
                          TarRecord('0', "./web-extension/lib.so", "so", "", 0600),
                          TarRecord('2', "./helpers/current", "", "../tamvo"),
                          TarRecord('2', "./dangling", "", "not/there"),
                      })),
                      [&](std::string_view p) { seen.emplace_back(p); });
  ASSERT_TRUE(count) << count.error();
  // Five written entries plus two links; the root and the implicit helpers folder are not counted.
  EXPECT_EQ(*count, 7u);
  EXPECT_EQ(seen.size(), 7u);
  auto mode = [&](const std::string& p) { return fs::status(dest_ + "/" + p).permissions(); };
  using P = fs::perms;
  EXPECT_EQ(mode("tamvo"), P(0755));
  EXPECT_EQ(mode("data"), P(0644));
  EXPECT_EQ(mode("helpers/tool"), P(0755));
  EXPECT_EQ(mode("helpers"), P(0755));
  EXPECT_EQ(mode("web-extension"), P(0755));
  EXPECT_EQ(mode("web-extension/lib.so"), P(0644));
  EXPECT_EQ(fs::read_symlink(dest_ + "/helpers/current"), "../tamvo");
  // Running the link shows that its relative target reaches the top-level tamvo.
  auto ran = testing::run_shell(dest_ + "/helpers/current");
  EXPECT_EQ(ran.output, "0.7.0\n");
  // A dangling target that stays inside the tree is accepted.
  EXPECT_TRUE(fs::is_symlink(dest_ + "/dangling"));
  EXPECT_TRUE(outside_dest().empty());
}

TEST_F(UnpackTest, UnpacksWhatGnuTarMakesOfATree) {
  const std::string tree = dir_ / "tree";
  // A 150-byte folder name does not fit the 100-byte name field, so GNU tar has to write long-name
  // records, which the reader must join.
  fs::create_directories(tree + "/helpers/" + std::string(150, 'n'));
  testing::write_file(tree + "/tamvo", "#!/bin/sh\necho new\n", 0755);
  // 100000 bytes span many tar blocks and more than one read buffer.
  testing::write_file(tree + "/helpers/" + std::string(150, 'n') + "/x", std::string(100000, 'x'));
  ASSERT_EQ(symlink("../tamvo", (tree + "/helpers/run").c_str()), 0);
  auto tarred = testing::run_shell("tar -czf " + testing::shell_quote(dir_ / "t.tar.gz") + " -C " +
                                   testing::shell_quote(tree) + " .");
  ASSERT_EQ(tarred.status, 0) << tarred.output;
  auto count = unpack(testing::read_file(dir_ / "t.tar.gz"));
  ASSERT_TRUE(count) << count.error();
  // --no-dereference compares links by their targets instead of following them.
  auto diff = testing::run_shell("diff -r --no-dereference " + testing::shell_quote(tree) + " " +
                                 testing::shell_quote(dest_));
  EXPECT_EQ(diff.status, 0) << diff.output;
}

TEST_F(UnpackTest, RefusesHostileArchives) {
  struct Case {
    std::string what;
    std::vector<TarRecord> records;
    std::string error;
  };
  const std::string pax_abs = testing::pax_record("path", "/tmp/tamvo-unpack-escape");
  // Checked whole, this target stays inside; cut at its NUL, as the system
  // would make the link, it climbs out of the tree.
  const std::string pax_nul_link = testing::pax_record("linkpath", std::string("../../..\0/x", 11));
  // Each case names the error substring it expects; the pax and long-name records replace the name
  // or target of the entry after them, which is why the plain names fine and x appear.
  const Case cases[] = {
      {"absolute path", {TarRecord('0', "/tmp/tamvo-unpack-escape", "x")}, "absolute path"},
      {"climbing path", {TarRecord('0', "../escape", "x")}, "climbs out"},
      {"climbing deeper", {TarRecord('5', "a/"), TarRecord('0', "a/../../escape", "x")}, "climbs out"},
      {"climbing folder", {TarRecord('5', "../escape/")}, "climbs out"},
      {"pax absolute path", {TarRecord('x', "pax", pax_abs), TarRecord('0', "fine", "x")}, "absolute path"},
      {"GNU long climbing name",
       {TarRecord('L', "././@LongLink", "../" + std::string(120, 'x')), TarRecord('0', "fine", "x")},
       "climbs out"},
      {"link to an absolute path", {TarRecord('2', "l", "", "/etc")}, "points outside"},
      {"link up", {TarRecord('2', "l", "", "../escape")}, "points outside"},
      {"link up from a folder", {TarRecord('2', "a/b/l", "", "../../../escape")}, "points outside"},
      {"link out through another link",
       {TarRecord('2', "a", "", "."), TarRecord('2', "e", "", "a/../escape")},
       "points outside"},
      {"link to a link out", {TarRecord('2', "b", "", "/tmp"), TarRecord('2', "e", "", "b/x")}, "points outside"},
      {"link loop", {TarRecord('2', "a", "", "b"), TarRecord('2', "b", "", "a")}, "points outside"},
      {"link target with a NUL byte", {TarRecord('x', "pax", pax_nul_link), TarRecord('2', "a/b/l", "", "x")},
       "NUL byte"},
      {"write through an inside link", {TarRecord('2', "l", "", "sub"), TarRecord('0', "l/x", "x")},
       "lies inside the link `l`"},
      {"write through an outside link", {TarRecord('2', "l", "", "/tmp"), TarRecord('0', "l/escape", "x")},
       "lies inside the link `l`"},
      {"link over a folder", {TarRecord('0', "d/x", "x"), TarRecord('2', "d", "", "/tmp")}, "appears twice"},
      {"file twice", {TarRecord('0', "f", "1"), TarRecord('0', "f", "2")}, "appears twice"},
      {"file below a file", {TarRecord('0', "f", "1"), TarRecord('0', "f/g", "2")}, "lies inside the file"},
      {"hard link", {TarRecord('0', "f", "1"), TarRecord('1', "h", "", "f")}, "tar type '1'"},
      {"character device", {TarRecord('3', "dev", "")}, "tar type '3'"},
      {"fifo", {TarRecord('6', "fifo", "")}, "tar type '6'"},
      {"root as a file", {TarRecord('0', "./", "x")}, "top entry is not a folder"},
      {"link without target", {TarRecord('2', "l", "", "")}, "has no target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh destination for each case, so nothing left by an earlier case can cause an unrelated
    // duplicate or creation error.
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    auto result = unpack(testing::gzip(testing::make_tar(c.records)));
    // ASSERT stops the whole test at the first case that unpacks.
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    EXPECT_TRUE(outside_dest().empty());
    // symlink_status is used so that a dangling link left at these paths would still be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status("/tmp/tamvo-unpack-escape")));
    EXPECT_FALSE(fs::exists(fs::symlink_status("/tmp/escape")));
    EXPECT_FALSE(fs::exists(fs::symlink_status("/etc/escape")));
  }
}

TEST_F(UnpackTest, TruncatedArchiveFails) {
  auto archive = testing::gzip(testing::make_tar({TarRecord('0', "tamvo", std::string(100000, 'x'))}));
  // Halving the gzip bytes ends the stream inside the 100000-byte file; the expected text is the
  // one unpack.cc gives when fewer bytes arrive than the header declares.
  auto result = unpack(archive.substr(0, archive.size() / 2));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cannot unpack the update: the archive is truncated");
}

TEST_F(UnpackTest, FullDiskIsAnErrorNotACrash) {
  // A file-size limit in a child stands in for a full disk: writes past it fail.
  auto archive = testing::gzip(testing::make_tar({TarRecord('0', "big", std::string(1 << 20, 'x'))}));
  testing::write_file(dir_ / "archive.tar.gz", archive);
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  // The limit is set in a child process, so the test runner's own writes are not affected.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Ignored so that going past the limit makes write fail with EFBIG instead of killing the
    // child with SIGXFSZ.
    signal(SIGXFSZ, SIG_IGN);
    // 64 KiB, far below the 1 MiB file, so a write fails well before the end.
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    int fd = open((dir_ / "archive.tar.gz").c_str(), O_RDONLY);
    auto result = unpack_archive(fd, dest_);
    // Only text crosses back to the parent: ok, or the error.
    std::string text = result ? "ok" : result.error();
    (void)!write(pipefd[1], text.data(), text.size());
    // _exit skips the test framework's exit handlers in the forked copy.
    _exit(0);
  }
  // The parent closes its write end, so read sees end of file once the child exits.
  close(pipefd[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  // The prefix comes from os_fail in write_file; the rest is strerror's text, which is not
  // checked.
  EXPECT_TRUE(text.starts_with("cannot unpack the update: cannot write `big`: ")) << text;
}

}  // namespace
}  // namespace tamvo::updater
