# The build's version text: the project's version, plus `git describe --always --dirty` of the source tree
# when it is a git work tree of its own (1.0.0+37c251b-dirty), else the plain version (a source tarball).
# Run as a script at every build (cmake -P, see the top CMakeLists.txt) with SOURCE_DIR, VERSION, OUTPUT_CPP and
# OUTPUT_TXT set; both outputs are rewritten only when the text changes, so an unchanged tree rebuilds nothing.
set(_text "${VERSION}")
include(${CMAKE_CURRENT_LIST_DIR}/own_git_tree.cmake)
if(_own_tree)
  execute_process(COMMAND ${_git} -C ${SOURCE_DIR} describe --always --dirty
                  OUTPUT_VARIABLE _describe OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(_rc EQUAL 0 AND _describe MATCHES "^[0-9A-Za-z.-]+$")
    set(_text "${VERSION}+${_describe}")
  endif()
endif()
file(CONFIGURE OUTPUT ${OUTPUT_CPP} CONTENT "// Written by cmake/build_version.cmake at build time.
#include \"util/build_version.h\"

namespace util {

const char* BuildVersion() {
  return \"${_text}\";
}

}  // namespace util
" @ONLY)
file(CONFIGURE OUTPUT ${OUTPUT_TXT} CONTENT "${_text}\n" @ONLY)
