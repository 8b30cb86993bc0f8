# Assembles the page: inlines every stylesheet and script that ui/index.html refers to, writes
# the self-contained page, and writes a C++ source that carries its bytes.
#
#   cmake -DUI_DIR=... -DOUT_HTML=... -DOUT_CPP=... -P assemble_page.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${UI_DIR}/index.html" page)

string(REGEX MATCHALL "<link rel=\"stylesheet\" href=\"[^\"]+\">" styleTags "${page}")
foreach(tag IN LISTS styleTags)
  string(REGEX REPLACE ".*href=\"([^\"]+)\".*" "\\1" href "${tag}")
  if(NOT href MATCHES "^styles/[a-z0-9_-]+\\.css$" OR NOT EXISTS "${UI_DIR}/${href}")
    message(FATAL_ERROR "index.html refers to a stylesheet that is not in ui/styles: ${href}")
  endif()
  file(READ "${UI_DIR}/${href}" css)
  string(FIND "${css}" "</style" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${href} holds </style, which would end the inlined block early")
  endif()
  string(REPLACE "${tag}" "<style>\n${css}</style>" page "${page}")
endforeach()

string(REGEX MATCHALL "<script src=\"[^\"]+\"></script>" scriptTags "${page}")
foreach(tag IN LISTS scriptTags)
  string(REGEX REPLACE ".*src=\"([^\"]+)\".*" "\\1" src "${tag}")
  if(NOT src MATCHES "^scripts/[a-z0-9_-]+\\.js$" OR NOT EXISTS "${UI_DIR}/${src}")
    message(FATAL_ERROR "index.html refers to a script that is not in ui/scripts: ${src}")
  endif()
  file(READ "${UI_DIR}/${src}" js)
  string(TOLOWER "${js}" jsLower)
  string(FIND "${jsLower}" "</script" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${src} holds </script, which would end the inlined block early")
  endif()
  string(REPLACE "${tag}" "<script>\n${js}</script>" page "${page}")
endforeach()

# The page must be whole: nothing may still point at a file beside it.
if(page MATCHES "<link [^>]*href=\"[^\"#:]+\"" OR page MATCHES "<script [^>]*src=")
  message(FATAL_ERROR "index.html still refers to a file after assembly")
endif()

file(WRITE "${OUT_HTML}.tmp" "${page}")
file(COPY_FILE "${OUT_HTML}.tmp" "${OUT_HTML}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT_HTML}.tmp")

include(${CMAKE_CURRENT_LIST_DIR}/byte_array.cmake)
lumaro_byte_array("${OUT_HTML}" bytes byteCount)

file(WRITE "${OUT_CPP}.tmp"
"// Generated from ui/ by cmake/assemble_page.cmake; do not edit.
#include \"page/embedded_page.h\"

namespace lumaro::page {

namespace {
constexpr unsigned char kPageBytes[${byteCount} + 1] = {
${bytes}};
}  // namespace

std::string_view embeddedPage() {
  return {reinterpret_cast<const char*>(kPageBytes), ${byteCount}};
}

}  // namespace lumaro::page
")
file(COPY_FILE "${OUT_CPP}.tmp" "${OUT_CPP}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT_CPP}.tmp")
