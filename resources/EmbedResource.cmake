# Turns a binary Qt resource file into a C++ source that defines its bytes:
#   cmake -DINPUT=<file.rcc> -DOUTPUT=<file.cpp> -P EmbedResource.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
if(length EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
# 32 bytes a line.
string(REGEX REPLACE "(................................................................)" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from the compiled resources; do not edit.\n"
  "#include \"resources/RespakEntry.h\"\n\n"
  "namespace corvane::respak {\n\n"
  "extern const unsigned char kResourceData[] = {\n${bytes}\n};\n\n"
  "} // namespace corvane::respak\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
