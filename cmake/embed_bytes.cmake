# Writes a C++ source that holds a file's bytes as an array, so that a program carries the file in
# itself: cmake -DINPUT=FILE -DOUTPUT=SOURCE -DNAME=IDENTIFIER -P embed_bytes.cmake
# An empty INPUT gives an empty array. The source defines NAME (the bytes, with one NUL after
# them, since C++ has no array of none) and NAME_size.
if(NOT OUTPUT OR NOT NAME)
  message(FATAL_ERROR "embed_bytes.cmake needs -DOUTPUT=SOURCE and -DNAME=IDENTIFIER")
endif()

set(hex "")
if(INPUT)
  file(READ "${INPUT}" hex HEX)
endif()
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")

set(shown "no file")
if(INPUT)
  get_filename_component(shown "${INPUT}" NAME)
endif()
file(WRITE "${OUTPUT}.part"
  "// Generated from ${shown} by cmake/embed_bytes.cmake; do not edit.\n"
  "#include <cstddef>\n"
  "\n"
  "extern const unsigned char ${NAME}[];\n"
  "extern const size_t ${NAME}_size;\n"
  "\n"
  "const unsigned char ${NAME}[] = {\n${bytes}0};\n"
  "const size_t ${NAME}_size = ${size};\n")
# A build that stops half way leaves no source that looks complete.
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
