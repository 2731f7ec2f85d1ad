# The Windows build (cross-built with mingw-w64, see cmake/mingw-w64-x86_64.cmake).
enable_language(RC)
# Resource scripts are UTF-8 (the version block's Japanese strings).
string(APPEND CMAKE_RC_FLAGS " -c 65001")
include_directories(${CMAKE_SOURCE_DIR})
# Windows 10's API level: per-monitor DPI awareness, layered child-free top-level windows.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)
# GetProcAddress's FARPROC is INT_PTR (*)() there, not the generic void (*)() GCC exempts:
# every lookup of an entry point casts it, as Windows code must.
add_compile_options(-Wno-cast-function-type)

# platform/windows.h is the system's <windows.h> here: the platform is Windows itself.
add_library(platform INTERFACE)
target_include_directories(platform INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(platform INTERFACE user32 gdi32 comctl32 msimg32)

add_subdirectory(vcl/win32)
add_subdirectory(view)
add_subdirectory(ui)

if(MAGNIFIER_TESTS)
  enable_testing()
  add_subdirectory(tests/win32)
endif()
