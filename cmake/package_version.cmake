# The Debian package version of the tree: VERSION+gitN.gHASH, N the number of commits up to HEAD (so a later
# commit gives a higher version and apt upgrades to it), HASH the commit's abbreviated name, ".dirty" after it
# for a tree with uncommitted changes; the plain VERSION outside a git work tree of its own (a source tarball).
# Run as a script (cmake -P) at every build, with SOURCE_DIR, VERSION and OUTPUT set; OUTPUT is rewritten only
# when the text changes. cpack reads it (cmake/package_config.cmake.in).
set(_text "${VERSION}")
include(${CMAKE_CURRENT_LIST_DIR}/own_git_tree.cmake)
if(_own_tree)
  execute_process(COMMAND ${_git} -C ${SOURCE_DIR} rev-list --count HEAD OUTPUT_VARIABLE _count
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc1)
  execute_process(COMMAND ${_git} -C ${SOURCE_DIR} rev-parse --short=7 HEAD OUTPUT_VARIABLE _hash
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc2)
  execute_process(COMMAND ${_git} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE _changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc3)
  if(_rc1 EQUAL 0 AND _rc2 EQUAL 0 AND _count MATCHES "^[0-9]+$" AND _hash MATCHES "^[0-9a-f]+$")
    set(_text "${VERSION}+git${_count}.g${_hash}")
    if(_rc3 EQUAL 0 AND NOT _changes STREQUAL "")
      string(APPEND _text ".dirty")
    endif()
  endif()
endif()
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${_text}\n" @ONLY)
