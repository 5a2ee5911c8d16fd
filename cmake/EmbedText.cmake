# Turns a text file into a C++ source that defines it as a string constant, with CR LF line ends
# whatever the checkout did to them. Run at build time:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DFUNCTION=<name> -DHEADER=<include> -P EmbedText.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPLACE "0x0d,0x0a," "0x0a," bytes "${bytes}")
string(REPLACE "0x0a," "0x0d,0x0a," bytes "${bytes}")
# One source line per line of text.
string(REPLACE "0x0d,0x0a," "0x0d,0x0a,\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${INPUT}; edit that file instead.\n"
"#include \"${HEADER}\"\n\n"
"namespace ${NAMESPACE} {\nnamespace {\n"
"constexpr unsigned char kText[] = {\n    ${bytes}0x00};\n"
"}  // namespace\n\n"
"std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(kText), sizeof kText - 1}; }\n\n"
"}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
