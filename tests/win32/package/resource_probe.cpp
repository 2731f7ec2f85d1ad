// Reads an executable's resources through the Windows API, as Explorer and the shell read them,
// and checks them against what the program ships:
//   resource_probe.exe PROGRAM.exe VERSION
// the version block (the fixed file and product version VERSION.0, the Japanese and English
// string tables with their values, a Translation naming both), and the main icon (the first
// icon group, named MAINICON, with 16 to 64 px images of 32 bits and a PNG one of 256 px), and
// the manifest naming the program's assembly with VERSION.0.
// Prints what it read, one line a fact, then "FAIL: ..." for each mismatch; exits 1 on any.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/windows.h"

namespace {

// Shared by the checks, which go on after a mismatch so that one run reports as many as it can;
// wmain turns it into the exit code.
int failures = 0;

void fail(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  ++failures;
}

// With length -1 the count includes the terminator, so the string is one shorter: "拡大鏡" gives n =
// 10 and 9 bytes of text. The second call writes its terminator over the string's own. A failed
// conversion (n = 0) gives an empty string.
std::string utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// The reverse of utf8, with the same allowance for the terminator, counted in wchar_t units.
std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, out.data(), n);
  return out;
}

// Returns early where a later step would have nothing to read (no block, no fixed information, no
// Translation); a wrong value is recorded and the check goes on.
void checkVersionBlock(const std::wstring& exe, const std::string& version) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  if (!size) return fail("no version block");
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) return fail("unreadable version");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  // VerQueryValueW hands back pointers into block, so block must stay alive and unresized while
  // fixed, translations and value are in use.
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || !fixed)
    return fail("no fixed file information");
  auto dotted = [](DWORD ms, DWORD ls) {
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
           std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
  };
  std::string file = dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  std::string product = dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  std::printf("fixed file=%s product=%s type=%lu\n", file.c_str(), product.c_str(),
              fixed->dwFileType);
  if (file != version + ".0") fail("file version " + file);
  if (product != version + ".0") fail("product version " + product);
  if (fixed->dwFileType != VFT_APP) fail("not an application's version block");

  struct LangCodePage {
    WORD language, codePage;
  };
  LangCodePage* translations = nullptr;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &len))
    return fail("no Translation");
  std::set<std::string> named;
  // For Translation, len is in bytes, and an entry takes 4: a len of 8 means two translations.
  for (UINT i = 0; i < len / sizeof(LangCodePage); ++i) {
    char t[16];
    // Formatted like the name of a string table, so language 0x0411 with code page 0x04B0 gives
    // "041104B0", which can be looked up below as it is.
    std::snprintf(t, sizeof t, "%04X%04X", translations[i].language, translations[i].codePage);
    std::printf("translation %s\n", t);
    named.insert(t);
  }

  struct Expected {
    const char* table;
    const char* key;
    std::string value;
  };
  const std::string copyright = "Copyright (c) 2026 The magnifier developers (MIT License)";
  const Expected expected[] = {
      {"041104B0", "ProductName", "拡大鏡"},
      {"041104B0", "FileDescription", "画面拡大鏡"},
      {"040904B0", "ProductName", "Magnifier"},
      {"040904B0", "FileDescription", "Screen Magnifier"},
  };
  const char* common[][2] = {{"CompanyName", "The magnifier developers"},
                             {"InternalName", "magnifier"},
                             {"OriginalFilename", "magnifier.exe"}};
  // The names that differ by language come first; the loop then adds to both tables the values
  // they share. The string versions are compared without the ".0" of the fixed ones.
  std::vector<Expected> all(std::begin(expected), std::end(expected));
  for (const char* table : {"041104B0", "040904B0"}) {
    if (!named.count(table)) fail(std::string("Translation does not name ") + table);
    all.push_back({table, "FileVersion", version});
    all.push_back({table, "ProductVersion", version});
    all.push_back({table, "LegalCopyright", copyright});
    for (auto& c : common) all.push_back({table, c[0], c[1]});
  }
  for (const Expected& e : all) {
    std::wstring path = wide(std::string("\\StringFileInfo\\") + e.table + "\\" + e.key);
    wchar_t* value = nullptr;
    std::string got;
    // A missing key leaves got empty, so it is reported as a mismatch and not passed over.
    if (VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &len) && value)
      got = utf8(value);
    std::printf("string %s %s=%s\n", e.table, e.key, got.c_str());
    if (got != e.value) fail(std::string(e.table) + " " + e.key + " is \"" + got + "\"");
  }
}

void checkManifest(HMODULE module, const std::string& version) {
  // An executable's own manifest is the RT_MANIFEST resource with ID 1.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), reinterpret_cast<LPCWSTR>(RT_MANIFEST));
  const char* text =
      found ? static_cast<const char*>(LockResource(LoadResource(module, found))) : nullptr;
  if (!text) return fail("no manifest");
  // Resource data has no terminator to rely on, so its length comes from SizeofResource.
  std::string manifest(text, SizeofResource(module, found));
  const std::string identity = "name=\"Magnifier\" version=\"" + version + ".0\"";
  std::printf("manifest names the program %s\n",
              manifest.find(identity) != std::string::npos ? "with the version" : "otherwise");
  if (manifest.find(identity) == std::string::npos) fail("the manifest's assembly version");
}

// A resource name may be a number carried in the pointer itself, which must not be read as a
// string; ID 1 becomes "#1". out is the address of checkIcon's string.
BOOL CALLBACK firstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
  auto* first = reinterpret_cast<std::wstring*>(out);
  *first = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(name)) : name;
  return FALSE;  // the first one only
}

#pragma pack(push, 2)
// Packed to 2 bytes, an entry is 14 bytes, as stored in the resource. Default alignment would pad
// it to 16 and misread entries from the second on.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
// entries is declared with one element but stands for count of them, running on in the resource's
// memory.
struct GroupIconDir {
  WORD reserved, type, count;
  GroupIconEntry entries[1];
};
#pragma pack(pop)

void checkIcon(const std::wstring& exe, const std::string& version) {
  // Mapped as data, so none of the program's code runs. The pointers from LockResource lead into
  // this mapping, so FreeLibrary must come after their last use.
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return fail("cannot open the executable's resources");
  std::wstring first;
  EnumResourceNamesW(module, reinterpret_cast<LPCWSTR>(RT_GROUP_ICON), firstName,
                     reinterpret_cast<LONG_PTR>(&first));
  std::printf("first icon group=%s\n", utf8(first.c_str()).c_str());
  if (first != L"MAINICON") fail("the first icon group is not MAINICON");

  HRSRC group = FindResourceW(module, L"MAINICON", reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
  auto* dir =
      group ? static_cast<const GroupIconDir*>(LockResource(LoadResource(module, group))) : nullptr;
  if (!dir) {
    FreeLibrary(module);
    return fail("no MAINICON icon group");
  }
  std::set<int> sizes;
  for (WORD i = 0; i < dir->count; ++i) {
    const GroupIconEntry& e = dir->entries[i];
    // A byte cannot hold 256, so the format stores it as 0.
    int width = e.width ? e.width : 256;
    int height = e.height ? e.height : 256;
    // The group holds just the description of each image; the pixels are in a separate RT_ICON
    // resource found by the entry's id.
    HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(e.id), reinterpret_cast<LPCWSTR>(RT_ICON));
    const auto* bytes =
        image ? static_cast<const unsigned char*>(LockResource(LoadResource(module, image)))
              : nullptr;
    bool png = bytes && std::memcmp(bytes, "\x89PNG", 4) == 0;
    std::printf("icon %dx%d bits=%u %s\n", width, height, e.bitCount, png ? "png" : "dib");
    if (!bytes) fail("icon image " + std::to_string(e.id) + " is missing");
    if (width != height) fail("icon " + std::to_string(width) + " is not square");
    if (e.bitCount != 32) fail("icon " + std::to_string(width) + " is not 32-bit");
    // Checked both ways: the 256 px image must be PNG and a smaller one must not be.
    if (png != (width == 256))
      fail("icon " + std::to_string(width) + (png ? " is" : " is not") + " PNG-compressed");
    sizes.insert(width);
  }
  // Compared as a whole set, so a missing size and an extra one both fail, while a repeated size
  // goes unnoticed.
  if (sizes != std::set<int>{16, 24, 32, 48, 64, 256}) fail("the icon's sizes");
  checkManifest(module, version);

  // What a window class gets: the icon at the sizes the system asks for.
  for (int size : {16, 32, 48}) {
    auto icon = static_cast<HICON>(LoadImageW(module, L"MAINICON", IMAGE_ICON, size, size, 0));
    ICONINFO info{};
    // Zeroed so that a failed load prints 0x0 and fails the size test below.
    BITMAP bm{};
    // GetIconInfo makes new bitmaps that the caller owns, so both are deleted here, apart from the
    // icon itself.
    if (icon && GetIconInfo(icon, &info)) {
      GetObjectW(info.hbmColor, sizeof bm, &bm);
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
    }
    std::printf("loaded %d: %ldx%ld\n", size, bm.bmWidth, bm.bmHeight);
    if (bm.bmWidth != size || bm.bmHeight != size) fail("LoadImage at " + std::to_string(size));
    if (icon) DestroyIcon(icon);
  }
  FreeLibrary(module);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Wrong usage exits with 2, distinct from 1 for resources that differ.
  if (argc != 3) {
    std::printf("usage: resource_probe PROGRAM.exe VERSION\n");
    return 2;
  }
  // Both checks run whatever the first one finds.
  checkVersionBlock(argv[1], utf8(argv[2]));
  checkIcon(argv[1], utf8(argv[2]));
  std::printf("%s\n", failures ? "resources differ" : "resources as shipped");
  return failures ? 1 : 0;
}
