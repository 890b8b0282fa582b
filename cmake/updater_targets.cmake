# Shared warning flags, one reason each.
set(UPDATER_WARNING_FLAGS
  -Wall             # the common set
  -Wextra           # unused parameters, sign compares and the like
  -Wshadow          # shadowed members hide bugs in constructors
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> # every interface is deleted through its base
  -Wconversion      # wire fields are fixed-width: a silent narrowing corrupts a frame
  $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion> # clang's -Wconversion adds it, g++'s not: one rule for both
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>   # C casts hide which conversion (and which const drop) is meant
  $<$<COMPILE_LANGUAGE:CXX>:-Wsuggest-override> # an override without the keyword silently stops overriding
  # g++ 12 at -O3 (the Release type) reports overlaps and overflows inside libstdc++'s own string code that
  # cannot happen (GCC bugs 105329, 105651): still shown, not errors.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<CONFIG:Release>>:-Wno-error=restrict -Wno-error=stringop-overflow>
)
add_library(updater_warnings INTERFACE)
target_compile_options(updater_warnings INTERFACE ${UPDATER_WARNING_FLAGS})

# The product (libraries, the updater executable, the tools) builds warning-free: warnings are errors.
add_library(updater_strict INTERFACE)
target_compile_options(updater_strict INTERFACE ${UPDATER_WARNING_FLAGS} -Werror)

# Test code (unit tests, test binaries, test support, benchmarks): the same warnings as errors, except
# -Wconversion, which the literals and sizes of test tables and GoogleTest's matchers trip without a fault.
add_library(updater_test_warnings INTERFACE)
target_compile_options(updater_test_warnings INTERFACE ${UPDATER_WARNING_FLAGS} -Wno-conversion -Werror)

# updater_library(NAME SOURCES... [DEPS ...]): one static library from explicit sources.
function(updater_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE updater_strict)
endfunction()

# updater_unit_test(NAME SOURCES... DEPS ...): one GoogleTest binary, its cases registered with CTest.
# LABELS host-only marks tests that need namespaces, a broker or other host services.
function(updater_unit_test name)
  if(NOT UPDATER_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock updater_test_warnings)
  set(_labels unit)
  if(ARG_LABELS)
    set(_labels ${ARG_LABELS})
  endif()
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${_labels}" TIMEOUT 300)
endfunction()
