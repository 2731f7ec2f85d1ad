// The restore token's file. The token grants screen sharing without asking, so the file is
// the user's alone, and it is never left half written.
#include "platform/portal/RestoreToken.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::portal {

namespace {

// Locates, reads, writes and removes the one-line file with the portal's restore token. Reading
// and writing both pass the text through plausibleToken(), so nothing is stored that a later read
// would find implausible. A new token reaches the real name only by a rename, after it is complete
// on disk. With an empty path, reading finds nothing, writing fails and dropping does nothing.
constexpr std::size_t kMaxToken = 512;

bool makeFolders(const std::string& dir) {
  // Makes each prefix in turn: /a/b gives /a at i = 2 and /a/b at i = 4. Starting at 1 skips the
  // root.
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string restoreTokenPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  // Relative values are to be ignored, as the base-directory rules say.
  if (state && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    base = std::string(home) + "/.local/state";
  }
  return base + "/magnifier/restore-token";
}

bool plausibleToken(const std::string& token) {
  if (token.empty() || token.size() > kMaxToken) return false;
  for (char c : token) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.' || c == ':' || c == '/' || c == '+' || c == '=';
    if (!ok) return false;
  }
  return true;
}

TokenRead readRestoreToken(const std::string& path, std::string& token) {
  token.clear();
  if (path.empty()) return TokenRead::None;
  // O_NOFOLLOW makes a symbolic link fail, which reads as Corrupt; O_NONBLOCK keeps a FIFO from
  // blocking the open before fstat can reject it.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? TokenRead::None : TokenRead::Corrupt;
  struct stat st;
  std::string text;
  bool ok =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(kMaxToken + 1);
  if (ok) {
    // One byte more than the largest accepted file, so one that grew after fstat still comes out
    // too long.
    char buffer[kMaxToken + 2];
    ssize_t n = read(fd, buffer, sizeof buffer);
    ok = n > 0;
    if (ok) text.assign(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (ok && !text.empty() && text.back() == '\n') text.pop_back();
  if (!ok || !plausibleToken(text)) return TokenRead::Corrupt;
  token = text;
  return TokenRead::Valid;
}

bool writeRestoreToken(const std::string& path, const std::string& token) {
  if (path.empty() || !plausibleToken(token)) return false;
  std::string dir = path.substr(0, path.rfind('/'));
  if (!makeFolders(dir)) return false;
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return false;
  // Synced before the rename, so that a crash cannot leave the real name on an empty file.
  bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, token + "\n") && fsync(fd) == 0;
  // close() stands first so that it runs even after a failure.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

void dropRestoreToken(const std::string& path) {
  if (!path.empty()) unlink(path.c_str());
}

}  // namespace platform::portal
