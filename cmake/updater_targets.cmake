# Shared warning flags, one reason each.
add_library(updater_warnings INTERFACE)
target_compile_options(updater_warnings INTERFACE
  -Wall             # the common set
  -Wextra           # unused parameters, sign compares and the like
  -Wshadow          # shadowed members hide bugs in constructors
  -Wnon-virtual-dtor # every interface is deleted through its base
)

# updater_library(NAME SOURCES... [DEPS ...]): one static library from explicit sources.
function(updater_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE updater_warnings)
endfunction()

# updater_unit_test(NAME SOURCES... DEPS ...): one GoogleTest binary, its cases registered with CTest.
# LABELS host-only marks tests that need namespaces, a broker or other host services.
function(updater_unit_test name)
  if(NOT UPDATER_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock updater_warnings)
  set(_labels unit)
  if(ARG_LABELS)
    set(_labels ${ARG_LABELS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${_labels}" TIMEOUT 300)
endfunction()
