/*
 * Tests extension_problem on a folder under a fresh temporary root that mkdtemp makes and TearDown
 * removes. The first test steps through each folder state as the current user. The second needs
 * root: it forks a child that becomes user nobody and sends its result back through a pipe, so
 * file modes apply.
 */
#include "platform/bridge/extension_check.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tamvo::bridge {
namespace {

namespace fs = std::filesystem;

class ExtensionProblem : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tamvo-extension-check-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so name holds the real path afterwards.
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path folder() {
    fs::create_directories(root_ / "web-extension");
    return root_ / "web-extension";
  }
  fs::path root_;
};

TEST_F(ExtensionProblem, NamesWhatTheFolderShows) {
  // "missing" is never made, so opendir fails and strerror supplies the reason.
  EXPECT_EQ(extension_problem((root_ / "missing").string()), "its folder cannot be read: No such file or directory");
  const fs::path dir = folder();
  // A name without ".so" is not a module.
  std::ofstream(dir / "notes.txt") << "x";
  EXPECT_EQ(extension_problem(dir.string()), "the folder holds no module (*.so)");
  // The content is not a real module, but the check only opens the file, so it reports a load or
  // start failure.
  std::ofstream(dir / "libtamvo-web-extension.so") << "x";
  EXPECT_EQ(extension_problem(dir.string()),
            "its module was not loaded or did not start in the web process (see WebKit's messages above)");
  EXPECT_EQ(extension_missing_notice("https://web.morlo.test/", dir.string()),
            "tamvo: the page https://web.morlo.test/ runs without the program's web extension (" + dir.string() +
                "), so it has no tamvo and cannot call the program: its module was not loaded or did not start "
                "in the web process (see WebKit's messages above)");
}

// What the check finds as user nobody, whom the file modes hold (root reads every file).
std::string problem_as_nobody(const fs::path& dir) {
  int out[2];
  // The pipe carries the child's text back, because after fork the two processes share no memory.
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    std::string text = "could not become nobody";
    // Groups, then gid, then uid: once root's uid is given up, the gid could no longer be changed.
    if (setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0) {
      text = extension_problem(dir.string());
    }
    (void)!write(out[1], text.data(), text.size());
    // _exit ends the child without returning into the test, so it runs neither the fixture's
    // TearDown nor static destructors.
    _exit(0);
  }
  // The parent closes its write end, so read sees end of file once the child exits.
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  waitpid(child, nullptr, 0);
  return text;
}

TEST_F(ExtensionProblem, NamesAFolderOrModuleTheUserMayNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "becoming another user takes root";
  const fs::path dir = folder();
  std::ofstream(dir / "libtamvo-web-extension.so") << "x";
  // Root and folder are readable and enterable by others, but the module is owner-only, so nobody
  // finds it yet cannot open it.
  const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(root_, readable);
  fs::permissions(dir, readable);
  fs::permissions(dir / "libtamvo-web-extension.so", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(problem_as_nobody(dir), (dir / "libtamvo-web-extension.so").string() + " cannot be read: Permission denied");
  // A folder above it that only its owner may enter, as a clone under /root or mktemp -d is.
  fs::permissions(root_, fs::perms::owner_all);
  // nobody cannot enter root_, so opendir fails before any module is looked at.
  EXPECT_EQ(problem_as_nobody(dir), "its folder cannot be read: Permission denied");
}

}  // namespace
}  // namespace tamvo::bridge
