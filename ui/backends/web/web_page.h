// The page's files, compiled into the program from ui/backends/web/page/ and Debian's Chart.js,
// so that the page needs nothing from another host and nothing beside the program.
#pragma once

#include <string_view>

namespace poolsim::ui {

struct PageFile {
  std::string_view name;  // as the page asks for it: "index.html", "poolsim.js"
  std::string_view type;  // its Content-Type
  std::string_view contents;
};

// Null for a name that is no file of the page.
const PageFile* FindPageFile(std::string_view name);

}  // namespace poolsim::ui
