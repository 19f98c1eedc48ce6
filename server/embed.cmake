# Wraps the server's asset files into one C++ source: a table of each
# file's name and bytes, so that the pages' templates, scripts, stylesheet
# and icons are compiled into the binary. Each byte is a \xNN escape of a
# string literal, any byte value being a char.
# cmake -DFOLDER=dir -DFILES="a.js;b.html" -DOUTPUT=file.cpp -P embed.cmake
set(entries "")
set(arrays "")
set(n 0)
foreach(name IN LISTS FILES)
  file(READ "${FOLDER}/${name}" content HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" content "${content}")
  string(APPEND arrays "const char FILE${n}[] = \"${content}\";\n")
  string(APPEND entries "    {\"${name}\", FILE${n}, sizeof FILE${n} - 1},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Generated from the files of ${FOLDER}; do not edit.\n#include \"server/pages.h\"\n\nnamespace {\n${arrays}\nconst embeddedfile FILES[] = {\n${entries}};\n\n}  // namespace\n\nstd::span<const embeddedfile> embeddedfiles() {\n    return FILES;\n}\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
