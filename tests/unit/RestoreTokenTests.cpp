// The kept screen-share permission: where it lives, its modes, atomic replacement, and files
// that cannot be a token.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/portal/RestoreToken.h"

namespace {

using platform::portal::TokenRead;

// Tests where the token file is kept and how it is written, read, replaced and dropped, using real
// files in a temporary folder. SetUp makes the folder and saves XDG_STATE_HOME and HOME, tests may
// then change both, and TearDown puts them back and removes the folder. Reads give one of three
// answers: no token, a valid one, or a file that cannot be one. The environment belongs to the
// whole process, so without the restore a change would reach later tests.
class RestoreTokenTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string base = std::string(MAGNIFIER_BINARY_DIR) + "/token-test.XXXXXX";
    // mkdtemp replaces the X's inside base itself, so m_dir can only be copied afterwards.
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    m_dir = base;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // Copied into strings because later setenv calls may invalidate what getenv returned. The
    // optional keeps an unset variable apart from one set to nothing.
    m_savedState = state ? std::optional<std::string>(state) : std::nullopt;
    m_savedHome = home ? std::optional<std::string>(home) : std::nullopt;
  }
  void TearDown() override {
    restore("XDG_STATE_HOME", m_savedState);
    restore("HOME", m_savedHome);
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // Keeps only the permission and special bits. A path that cannot be read gives -1, which matches
  // no expected mode.
  static int modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
  std::string m_dir;
  std::optional<std::string> m_savedState, m_savedHome;
};

TEST_F(RestoreTokenTest, PathFollowsTheStateFolderOrHome) {
  setenv("XDG_STATE_HOME", (m_dir + "/state").c_str(), 1);
  setenv("HOME", (m_dir + "/home").c_str(), 1);
  EXPECT_EQ(platform::portal::restoreTokenPath(), m_dir + "/state/magnifier/restore-token");
  setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored
  EXPECT_EQ(platform::portal::restoreTokenPath(),
            m_dir + "/home/.local/state/magnifier/restore-token");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(platform::portal::restoreTokenPath(),
            m_dir + "/home/.local/state/magnifier/restore-token");
  unsetenv("HOME");
  EXPECT_EQ(platform::portal::restoreTokenPath(), "");
}

TEST_F(RestoreTokenTest, WrittenPrivatelyReadBackAndReplaced) {
  std::string path = m_dir + "/state/magnifier/restore-token";
  std::string token;
  EXPECT_EQ(platform::portal::readRestoreToken(path, token), TokenRead::None);
  // Neither state nor magnifier exists yet under the temporary folder, so the write has to create
  // them.
  ASSERT_TRUE(platform::portal::writeRestoreToken(path, "8606e63f-ceac-4853-82ba-6bbb437efff2"));
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(modeOf(m_dir + "/state/magnifier"), 0700);
  EXPECT_EQ(platform::portal::readRestoreToken(path, token), TokenRead::Valid);
  EXPECT_EQ(token, "8606e63f-ceac-4853-82ba-6bbb437efff2");

  ASSERT_TRUE(platform::portal::writeRestoreToken(path, "second"));
  EXPECT_EQ(platform::portal::readRestoreToken(path, token), TokenRead::Valid);
  EXPECT_EQ(token, "second");
  // Checked again because a replaced file could have come back with other permissions.
  EXPECT_EQ(modeOf(path), 0600);
  // No temporary file is left beside it.
  EXPECT_EQ(std::system(("test $(ls -A '" + m_dir + "/state/magnifier' | wc -l) -eq 1").c_str()),
            0);

  // A token that could not be sent as one is not written; the old one stays.
  EXPECT_FALSE(platform::portal::writeRestoreToken(path, "two words"));
  EXPECT_EQ(platform::portal::readRestoreToken(path, token), TokenRead::Valid);
  EXPECT_EQ(token, "second");

  platform::portal::dropRestoreToken(path);
  // After the drop the answer is the same as before the first write: none, not corrupt.
  EXPECT_EQ(platform::portal::readRestoreToken(path, token), TokenRead::None);
}

TEST_F(RestoreTokenTest, FilesThatCannotBeATokenReadAsCorrupt) {
  std::string path = m_dir + "/restore-token";
  // The first entry's length of 12 takes in the literal's closing NUL after its 11 characters. The
  // others fail for a space, for length or for a second line, or hold no token at all.
  const std::string contents[] = {
      std::string("\x01\x02\xff garbage", 12),
      "",
      "\n",
      "a b\n",
      std::string(600, 'a'),
      "token\nsecond line\n",
  };
  for (const std::string& c : contents) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c;
    // Starts with other text to show that a corrupt read does not leave the caller's old value in
    // place.
    std::string token = "left over";
    EXPECT_EQ(platform::portal::readRestoreToken(path, token), TokenRead::Corrupt) << c;
    EXPECT_EQ(token, "");
  }
  // The file must go first, since mkdir fails on a name that exists.
  unlink(path.c_str());
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);  // a folder in its place
  std::string token;
  EXPECT_EQ(platform::portal::readRestoreToken(path, token), TokenRead::Corrupt);
}

}  // namespace
