// A private XDG_RUNTIME_DIR (mode 0700) for a test: without one, or with one of other
// permissions, Qt writes its own warning to the standard error and picks a folder of its own.
// The folder and what was made in it go away with the object.
#pragma once

#include <string>

namespace testsupport {

class RuntimeDir {
 public:
  explicit RuntimeDir(const char* prefix);  // the folder's name starts so, in the temp folder
  ~RuntimeDir();
  RuntimeDir(const RuntimeDir&) = delete;
  RuntimeDir& operator=(const RuntimeDir&) = delete;
  const std::string& path() const { return m_path; }  // empty when none could be made

 private:
  std::string m_path;
};

// For a test program's main: when the caller set no XDG_RUNTIME_DIR, sets it to a private
// folder that is removed when the program ends.
void useOwnRuntimeDirIfUnset(const char* prefix);

}  // namespace testsupport
