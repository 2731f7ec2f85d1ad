# Writes a C++ source that registers PNG files as the program's main icon.
# cmake -DOUTPUT=file.cpp -DIMAGES="a.png;b.png" -P EmbedIcon.cmake
set(arrays "")
set(entries "")
set(index 0)
foreach(image ${IMAGES})
  file(READ ${image} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n  "
    bytes "${bytes}")
  string(APPEND arrays "const unsigned char kImage${index}[] = {\n  ${bytes}\n};\n")
  string(APPEND entries "    {kImage${index}, sizeof kImage${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from the icon's PNG files by data/EmbedIcon.cmake.
#include \"vcl/Resources.h\"

namespace {
${arrays}
const TMainIconRegistration kMainIcon({
${entries}});
}  // namespace
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
