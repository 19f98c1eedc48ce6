# Wraps a file into a C++ source defining one char array with its bytes, so
# that the server's stylesheet and script are compiled into the binary. Each
# byte is a \xNN escape of a string literal, any byte value being a char.
# cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=NAME -P embed.cmake
file(READ "${INPUT}" content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" content "${content}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\nextern const char ${SYMBOL}[];\nextern const size_t ${SYMBOL}SIZE;\nconst char ${SYMBOL}[] = \"${content}\";\nconst size_t ${SYMBOL}SIZE = sizeof ${SYMBOL} - 1;\n")
