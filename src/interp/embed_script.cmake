# Turns the field script into a C++ source holding it as one NUL-terminated text.
# Usage: cmake -DIN=script.kav -DOUT=field_script.cpp -P embed_script.cmake
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chars "${hex}")
file(WRITE "${OUT}.tmp"
  "// Generated from the field script at build time; edit the .kav file instead.\n"
  "#include \"interp/input.h\"\n\n"
  "const char kav_field_script[] = {${chars} 0};\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
