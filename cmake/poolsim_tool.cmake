# The companion programs are each built the same way; a tool's own CMakeLists.txt names only the
# libraries it links:
#
#   poolsim_tool(<name> [PUBLIC <libraries>...] [PRIVATE <libraries>...])
#
# Every source of the calling folder but main.cpp goes into the library <name>_lib, which the
# tool's tests link (tests/CMakeLists.txt); PUBLIC libraries are passed on to them, PRIVATE ones
# are not. main.cpp alone makes the program, which lands next to poolsim at the top of the build
# directory, where the README sends users, and is installed beside it.
include_guard(GLOBAL)
include(GNUInstallDirs)

function(poolsim_tool name)
  cmake_parse_arguments(PARSE_ARGV 1 tool "" "" "PUBLIC;PRIVATE")
  if(tool_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "poolsim_tool(${name}): unexpected arguments ${tool_UNPARSED_ARGUMENTS}")
  endif()

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
  add_library(${name}_lib STATIC ${sources})
  target_include_directories(${name}_lib PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_lib PUBLIC ${tool_PUBLIC} PRIVATE ${tool_PRIVATE} poolsim_warnings)
  # One version for the whole project: a tool's --version says the same as poolsim's.
  target_compile_definitions(${name}_lib PRIVATE POOLSIM_VERSION="${PROJECT_VERSION}")

  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_lib poolsim_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
