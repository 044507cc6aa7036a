# Writes the C++ source that holds the web page's files (ui/backends/web/web_page.h), run at build
# time by the rule in the top-level CMakeLists.txt whenever one of the files changes:
#
#   cmake -DOUTPUT=file.cpp -DFILES="name=path|..." -P embed_web_page.cmake
#
# Each file becomes a character array of its bytes, so any content is safe to embed.
function(content_type name result)
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(name MATCHES "\\.png$")
    set(type "image/png")
  else()
    set(type "application/octet-stream")
  endif()
  set(${result} "${type}" PARENT_SCOPE)
endfunction()

set(arrays "")
set(entries "")
set(index 0)
string(REPLACE "|" ";" FILES "${FILES}")
foreach(pair IN LISTS FILES)
  string(FIND "${pair}" "=" equals)
  string(SUBSTRING "${pair}" 0 ${equals} name)
  math(EXPR after "${equals} + 1")
  string(SUBSTRING "${pair}" ${after} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char file${index}[] = {${bytes}0};\n")
  content_type("${name}" type)
  string(APPEND entries "    {\"${name}\", \"${type}\", {reinterpret_cast<const char*>(file${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.new"
"// Made by cmake/embed_web_page.cmake from the page's files: edit those, not this.
#include \"ui/backends/web/web_page.h\"

#include <array>

namespace poolsim::ui {
namespace {

${arrays}
const std::array<PageFile, ${index}> files{{
${entries}}};

}  // namespace

const PageFile* FindPageFile(std::string_view name) {
  for (const PageFile& file : files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

}  // namespace poolsim::ui
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
