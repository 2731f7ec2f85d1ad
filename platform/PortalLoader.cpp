// The loading of the screen-cast module. It is looked for in the program's private folder
// (MAGNIFIER_MODULE_DIR, relative to the folder of the running program as installed), then
// beside the program (the build tree).
#include "platform/PortalLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/OutsideText.h"
#include "platform/portal/PortalModule.h"

namespace platform {

namespace {

std::string programDir() {
  std::vector<char> path(4096);
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  std::string exe(path.data(), static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The module's exported object, or nullptr with why set.
const portal::PortalModule* loadModule(std::string& why) {
  std::string dir = programDir();
  if (dir.empty()) {
    why = "the program's own folder is not known";
    return nullptr;
  }
  const std::string installed =
      std::filesystem::path(dir + "/" MAGNIFIER_MODULE_DIR "/" MAGNIFIER_PORTAL_MODULE_FILE)
          .lexically_normal()
          .string();
  const std::string beside = dir + "/" MAGNIFIER_PORTAL_MODULE_FILE;
  std::string path = exists(installed) ? installed : exists(beside) ? beside : std::string();
  if (path.empty()) {
    why = outsideText(installed) + " is missing";
    return nullptr;
  }
  // Never closed once used: the desktop it makes lives until the process ends.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    why = error ? outsideText(error) : outsideText(path) + " does not load";
    return nullptr;
  }
  auto* module =
      static_cast<const portal::PortalModule*>(dlsym(handle, MAGNIFIER_PORTAL_MODULE_SYMBOL));
  if (!module || !module->wrap) {
    why = outsideText(path) + " is not the magnifier's screen-cast module";
  } else if (!module->version || std::strcmp(module->version, MAGNIFIER_VERSION) != 0) {
    why = outsideText(path) + " is of version " +
          (module->version ? outsideText(module->version) : "(none)") + ", not " MAGNIFIER_VERSION;
  } else {
    return module;
  }
  dlclose(handle);
  return nullptr;
}

}  // namespace

void addPortalScreen(std::unique_ptr<Desktop>& x11) {
  std::string why;
  const portal::PortalModule* module = loadModule(why);
  if (!module) {
    std::fprintf(stderr,
                 "magnifier: the screen-cast module could not be loaded (%s); going on with X11 "
                 "alone\n",
                 why.c_str());
    return;
  }
  module->wrap(x11);
}

}  // namespace platform
