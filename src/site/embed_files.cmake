# Writes a C++ source that holds files as string views, for the page's own
# files that druxsite writes into every site:
#   cmake -DOUTPUT=file.cc -DNAMES="a;b" -DFILES="x.css;y.js" -P embed_files.cmake
# gives `extern const std::string_view a` with the bytes of x.css, and so on.
set(source "// Made by src/site/embed_files.cmake from src/web/; do not edit.\n#include <string_view>\n\n")
foreach(name file IN ZIP_LISTS NAMES FILES)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(([^,]*,){16})" "\\1\n  " bytes "${bytes}")
  string(APPEND source "namespace {\nconstexpr char ${name}_bytes[] = {\n  ${bytes}'\\0'};\n}  // namespace\n")
  string(APPEND source "extern const std::string_view ${name}(${name}_bytes, ${size});\n\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
