# Writes the help file IN as a C++ source OUT defining
# hinv::app::BuiltInHelp(): the bytes as an array, so that no character of
# the text can end a literal early.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
       "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}
  "// Made by cmake/embed_help.cmake from HINV_1.HLP; do not edit.\n"
  "#include \"app/builtin_help.h\"\n\n"
  "namespace hinv::app {\nnamespace {\n"
  "const unsigned char kHelp[] = {\n${bytes}0};\n"
  "}  // namespace\n\n"
  "std::string_view BuiltInHelp() {\n"
  "  return {reinterpret_cast<const char*>(kHelp), ${size}};\n}\n\n"
  "}  // namespace hinv::app\n")
