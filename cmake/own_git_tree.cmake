# Sets _git (the git program, if any) and _own_tree (TRUE when SOURCE_DIR is the top of a git work tree of its
# own). Only the project's own repository counts: a tarball unpacked inside some other work tree has neither a
# describe nor a history of its own. Included by the version scripts run with cmake -P.
set(_own_tree FALSE)
find_program(_git git)
if(_git)
  execute_process(COMMAND ${_git} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE _top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(_rc EQUAL 0)
    file(REAL_PATH "${_top}" _top)
    file(REAL_PATH "${SOURCE_DIR}" _src)
    if(_top STREQUAL _src)
      set(_own_tree TRUE)
    endif()
  endif()
endif()
