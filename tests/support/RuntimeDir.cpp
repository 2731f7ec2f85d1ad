/*
 * Makes a temporary folder that lives as long as its object, and points XDG_RUNTIME_DIR at one
 * when the caller set none.
 */
#include "support/RuntimeDir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace testsupport {

RuntimeDir::RuntimeDir(const char* prefix)
    : m_path(
          (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string()) {
  if (!mkdtemp(m_path.data())) m_path.clear();  // made 0700
}

RuntimeDir::~RuntimeDir() {
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

void useOwnRuntimeDirIfUnset(const char* prefix) {
  if (std::getenv("XDG_RUNTIME_DIR")) return;
  // Static, so the folder outlives this call and later code can use it.
  static RuntimeDir dir(prefix);
  if (!dir.path().empty()) setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
}

}  // namespace testsupport
