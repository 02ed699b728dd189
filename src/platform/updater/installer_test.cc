/*
 * Tests install_archive on real folders in a temporary directory. Each test starts from a copy of
 * an old program tree at inst/bin and a tar.gz of a new one, and compares snapshots of whole
 * trees. Besides success, bad archives, leftovers, the lock and invalid targets, PausedInstall
 * runs the install in a separate driver process that stops at each step. A test can then SIGKILL
 * it at any step and check that the folder is whole: old before the swap, new from the swap on. A
 * file-size limit on a child makes writes fail as on a full disk.
 */
#include "platform/updater/installer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/updater/test_util.h"

namespace tamvo::updater {
namespace {

namespace fs = std::filesystem;
using testing::TarRecord;
using testing::TempDir;

// Sorted, so comparisons do not depend on the order the directory returns.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class InstallerTest : public ::testing::Test {
 protected:
  // The snapshots record the source trees, so results can be compared against them whole.
  void SetUp() override {
    testing::make_program_tree(dir_ / "old", "0.6.0");
    testing::make_program_tree(dir_ / "new", "0.7.0");
    testing::tar_tree(dir_ / "new", dir_ / "new.tar.gz");
    old_snapshot_ = testing::snapshot_tree(dir_ / "old");
    new_snapshot_ = testing::snapshot_tree(dir_ / "new");
    reset_install();
  }

  // A fresh installed copy of the old tree at inst/bin.
  void reset_install() {
    fs::remove_all(dir_ / "inst");
    fs::create_directories(dir_ / "inst");
    // copy_symlinks copies links as links, so the installed copy matches the old snapshot.
    fs::copy(dir_ / "old", install_dir(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  std::string install_dir() const { return dir_ / "inst/bin"; }
  InstallTarget target() const { return {install_dir(), "tamvo"}; }

  Expected<bool> install(const std::string& archive, const StepHook& hook = {}) {
    int fd = open(archive.c_str(), O_RDONLY);
    auto result = install_archive(fd, target(), hook);
    close(fd);
    return result;
  }

  // Runs the installed program; the test trees' program prints its version.
  std::string installed_version() { return testing::run_shell(install_dir() + "/tamvo").output; }

  TempDir dir_;
  std::string old_snapshot_, new_snapshot_;
};

TEST_F(InstallerTest, ReplacesTheWholeTreeAndLeavesNothingBehind) {
  // A mode other than the default shows that the old folder's permissions carry over to the new
  // tree.
  fs::permissions(install_dir(), fs::perms(0750));
  std::vector<std::string> steps;
  auto done = install(dir_ / "new.tar.gz", [&](std::string_view s) { steps.emplace_back(s); });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(testing::snapshot_tree(install_dir()), new_snapshot_);
  EXPECT_EQ(installed_version(), "0.7.0\n");
  EXPECT_EQ(listing(dir_ / "inst"), std::vector<std::string>{"bin"});
  EXPECT_EQ(fs::status(install_dir()).permissions(), fs::perms(0750));
  // At least "staged", one unpack step and the four closing steps.
  ASSERT_GE(steps.size(), 6u);
  EXPECT_EQ(steps.front(), "staged");
  EXPECT_EQ(std::vector<std::string>(steps.end() - 4, steps.end()),
            (std::vector<std::string>{"unpacked", "swapped", "retired", "removed"}));
}

TEST_F(InstallerTest, CleansUpWhatAnInterruptedInstallLeft) {
  // A read-only folder inside the staging leftover exercises remove_tree's second pass.
  fs::create_directories(staging_dir(install_dir()) + "/half/done");
  testing::write_file(staging_dir(install_dir()) + "/half/done/file", "x");
  fs::permissions(staging_dir(install_dir()) + "/half", fs::perms(0500));
  fs::create_directories(retired_dir(install_dir()) + "/helpers");
  // A link to /etc in the retired leftover; the removal must delete the link and leave /etc alone.
  fs::create_symlink("/etc", retired_dir(install_dir()) + "/helpers/etc");
  auto done = install(dir_ / "new.tar.gz");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(testing::snapshot_tree(install_dir()), new_snapshot_);
  EXPECT_EQ(listing(dir_ / "inst"), std::vector<std::string>{"bin"});
  EXPECT_TRUE(fs::exists("/etc/hostname") || fs::exists("/etc/passwd"));  // the link was removed, not followed
}

TEST_F(InstallerTest, BadArchivesLeaveTheOldTreeUntouched) {
  struct Case {
    std::string what;
    std::string bytes;
    std::string error;
  };
  std::string good = testing::read_file(dir_ / "new.tar.gz");
  // The "hostile" archive adds a link to "/", which the unpack refuses. The last four archives
  // unpack but fail the program check, including when tamvo is a link or a folder.
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "the archive is truncated"},
      {"not gzip", "plain text", "not valid gzip data"},
      {"hostile", testing::gzip(testing::make_tar({TarRecord('0', "tamvo", "x", "", 0755), TarRecord('2', "l", "", "/")})),
       "points outside"},
      {"no program", testing::gzip(testing::make_tar({TarRecord('0', "other", "x", "", 0755)})),
       "the archive holds no program `tamvo`"},
      {"program not executable", testing::gzip(testing::make_tar({TarRecord('0', "tamvo", "x", "", 0644)})),
       "the archive holds no program `tamvo`"},
      {"program is a link", testing::gzip(testing::make_tar({TarRecord('0', "x", "x", "", 0755), TarRecord('2', "tamvo", "", "x")})),
       "the archive holds no program `tamvo`"},
      {"program is a folder", testing::gzip(testing::make_tar({TarRecord('5', "tamvo/")})),
       "the archive holds no program `tamvo`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::write_file(dir_ / "bad.tar.gz", c.bytes);
    auto done = install(dir_ / "bad.tar.gz");
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
    // After each failure, the installed tree and the parent's listing match the state before, so
    // no staging folder remains.
    EXPECT_EQ(testing::snapshot_tree(install_dir()), old_snapshot_);
    EXPECT_EQ(listing(dir_ / "inst"), std::vector<std::string>{"bin"});
  }
}

TEST_F(InstallerTest, OneInstallAtATime) {
  // Holds the lock that install_archive takes on the parent of inst/bin. flock locks belong to
  // open file descriptions, so the installer's own descriptor conflicts even within this process.
  int held = open((dir_ / "inst").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  auto done = install(dir_ / "new.tar.gz");
  close(held);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "cannot install the update: another update is being installed");
  EXPECT_EQ(testing::snapshot_tree(install_dir()), old_snapshot_);
}

TEST_F(InstallerTest, RefusesWhatIsNotAProgramFolder) {
  // The missing folder fails the fstatat check before the archive is read, so the -1 descriptor is
  // never used.
  auto done = install_archive(-1, {dir_ / "inst/missing", "tamvo"});
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("is not a folder"), std::string::npos) << done.error();
}

TEST(RunningProgram, IsTheFolderOfThisExecutable) {
  auto running = running_program();
  ASSERT_TRUE(running) << running.error();
  // The test binary itself is the running program.
  EXPECT_EQ(running->program_name, "updater_tests");
  EXPECT_TRUE(fs::exists(running->install_dir + "/updater_tests"));
  EXPECT_EQ(staging_dir("/opt/tamvo/bin"), "/opt/tamvo/.bin.update-new");
  // A trailing slash still gives the same sibling.
  EXPECT_EQ(retired_dir("/opt/tamvo/bin/"), "/opt/tamvo/.bin.update-old");
}

// The driver, run as a child that pauses at each step; killed with SIGKILL at one.
class PausedInstall {
 public:
  // Pipes connect the child's stdin and stdout to the test. --pause makes the driver print each
  // step and wait for a byte before going on.
  PausedInstall(const std::string& dir, const std::string& archive, const std::string& limit_file_size = {}) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      if (!limit_file_size.empty()) {
        // A write past RLIMIT_FSIZE raises SIGXFSZ, which would kill the child. With the signal
        // ignored, the write fails with EFBIG instead, which the installer must handle.
        signal(SIGXFSZ, SIG_IGN);
        rlim_t bytes = std::stoul(limit_file_size);
        rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      execl(UPDATER_TEST_DRIVER, UPDATER_TEST_DRIVER, "install", dir.c_str(), archive.c_str(), "--pause",
            static_cast<char*>(nullptr));
      // Reached only when exec fails; 127 is the status a shell uses for that.
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    to_child_ = to_child[1];
    from_child_ = fdopen(from_child[0], "r");
  }
  ~PausedInstall() {
    // Killing a still-running child keeps a failed assertion from leaving it paused.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(to_child_);
    fclose(from_child_);
  }

  // The next step the child stopped at; empty once it has ended.
  std::string next_step() {
    char line[8192];
    if (!fgets(line, sizeof line, from_child_)) return {};
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // The (void)! keeps the unused result of write from raising a warning.
  void go_on() { (void)!write(to_child_, "g", 1); }
  void kill_now() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The child's exit status once it has ended by itself.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  FILE* from_child_ = nullptr;
};

// A first, uninterrupted run records the sequence of steps. Then, for each step, a new run is
// killed while paused there.
TEST_F(InstallerTest, KilledAtAnyStepLeavesAWholeRunnableTree) {
  std::vector<std::string> steps;
  {
    PausedInstall child(install_dir(), dir_ / "new.tar.gz");
    for (std::string s; !(s = child.next_step()).empty(); child.go_on()) steps.push_back(s);
    ASSERT_EQ(child.wait(), 0);
  }
  ASSERT_EQ(testing::snapshot_tree(install_dir()), new_snapshot_);
  auto swapped = std::find(steps.begin(), steps.end(), "swapped");
  ASSERT_NE(swapped, steps.end());
  // More than five unpack steps, so some kills land in the middle of unpacking.
  ASSERT_GT(std::count_if(steps.begin(), steps.end(), [](auto& s) { return s.starts_with("unpack "); }), 5);

  for (std::size_t kill_at = 0; kill_at < steps.size(); ++kill_at) {
    SCOPED_TRACE("killed at " + steps[kill_at]);
    reset_install();
    {
      PausedInstall child(install_dir(), dir_ / "new.tar.gz");
      for (std::size_t i = 0; i < kill_at; ++i) {
        ASSERT_EQ(child.next_step(), steps[i]);
        child.go_on();
      }
      ASSERT_EQ(child.next_step(), steps[kill_at]);
      child.kill_now();
    }
    // A kill at "swapped" or later finds the swap done, since that hook runs after renameat2.
    // Before it, the old tree is still in place.
    bool is_new = kill_at >= static_cast<std::size_t>(swapped - steps.begin());
    EXPECT_EQ(testing::snapshot_tree(install_dir()), is_new ? new_snapshot_ : old_snapshot_);
    EXPECT_EQ(installed_version(), is_new ? "0.7.0\n" : "0.6.0\n");

    // The next install tidies up and completes.
    PausedInstall again(install_dir(), dir_ / "new.tar.gz");
    while (!again.next_step().empty()) again.go_on();
    EXPECT_EQ(again.wait(), 0);
    EXPECT_EQ(testing::snapshot_tree(install_dir()), new_snapshot_);
    // The next install also removed the leftovers of the killed one.
    EXPECT_EQ(listing(dir_ / "inst"), std::vector<std::string>{"bin"});
  }
}

TEST_F(InstallerTest, FullDiskLeavesTheOldTree) {
  // The child may write files of at most 20000 bytes, so the install fails while unpacking.
  PausedInstall child(install_dir(), dir_ / "new.tar.gz", "20000");
  while (!child.next_step().empty()) child.go_on();
  // The driver is expected to exit with status 1 when the install fails.
  EXPECT_EQ(child.wait(), 1);
  EXPECT_EQ(testing::snapshot_tree(install_dir()), old_snapshot_);
  EXPECT_EQ(listing(dir_ / "inst"), std::vector<std::string>{"bin"});
}

}  // namespace
}  // namespace tamvo::updater
