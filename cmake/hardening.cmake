# The Debian hardening set on every target of a plain build (host and the armhf cross build): stack
# protector, FORTIFY, PIE and full RELRO, plus control-flow protection on x86-64. The sanitizer and fuzz
# build types leave it out: their run-times bring their own checks and conflict with FORTIFY's wrappers.
# scripts/check-hardening reads the result back from the product binary. UPDATER_HARDENING=OFF builds
# without it, for measuring what it costs.
option(UPDATER_HARDENING "The Debian hardening set on a plain build" ON)
if(UPDATER_HARDENING AND NOT CMAKE_BUILD_TYPE MATCHES "^(Asan|Tsan|Fuzz)$")
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)  # -fPIE, and -pie for executables
  add_compile_options(
    -fstack-protector-strong      # a canary in every function with an array or an address-taken local
    # Checked memcpy, snprintf, read and friends where the size is known; needs an optimising build, and
    # is set here only, so a toolchain default is replaced rather than redefined.
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>
  )
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    add_compile_options(-fcf-protection)  # indirect-branch tracking and shadow-stack markings
  endif()
  add_link_options(-Wl,-z,relro,-z,now)  # relocations resolved at start, then the table read-only
endif()
