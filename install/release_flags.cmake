# Compiler and linker flags that the shipped files depend on: no build
# folder's path in any byte, and hardening as the Debian release builds its
# packages.

# Paths as the source tree names them (./src/...), not as the folder it was
# unpacked to: in debugging information, __FILE__ and the like, so that two
# builds in different folders give the same bytes even unstripped.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
file(RELATIVE_PATH binary_in_source ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
if(binary_in_source MATCHES "^\\.\\.")
  add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endif()

# Hardening, on Linux without sanitizers (they check more): the flags come
# from the release's own policy, dpkg-buildflags, with the whole of its
# interface left to the packager: their DEB_BUILD_MAINT_OPTIONS, and
# DEB_BUILD_OPTIONS, DEB_CXXFLAGS_APPEND and the other DEB_<FLAG>_* settings,
# and dpkg's buildflags.conf files, as dpkg-buildflags reads them when
# configuring. Only when DEB_BUILD_MAINT_OPTIONS is unset is ours taken:
# every hardening feature on (hardening=+all), and stack-clash protection
# (probes that keep a large stack frame from jumping over the guard page)
# where the compiler has it and dpkg does not give it (Debian 12's dpkg gives
# it only from Debian 13 on). What dpkg-buildflags gives with no setting of
# the packager's at all, its -g -O2, which the build type sets, and its path
# mapping, set above, is left out; the same options added by a packager's
# settings (DEB_CXXFLAGS_APPEND=-O1, DEB_BUILD_OPTIONS=noopt's -O0) are kept,
# and come after the build type's, so they win. Without dpkg-buildflags, the
# set Debian 12 gives with hardening=+all: a guard on stack buffers, checked
# libc calls where sizes are known, format strings that cannot be data, the
# relocations read-only after start-up and bound at once, and stack-clash
# protection. Position-independent code is the compiler's default on Debian.
if(UNIX AND NOT CAR_SANITIZE)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  set(hardening_compile "")
  set(hardening_defines "")
  set(hardening_link "")
  if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(CAR_HARDENING_FROM "the packager's DEB_BUILD_MAINT_OPTIONS=$ENV{DEB_BUILD_MAINT_OPTIONS}")
    set(maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
  else()
    set(CAR_HARDENING_FROM "the build's default, DEB_BUILD_MAINT_OPTIONS=hardening=+all")
    set(maint_options hardening=+all)
  endif()
  if(DPKG_BUILDFLAGS)
    find_program(ENV_COMMAND env REQUIRED)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${maint_options}"
          ${DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      # The vendor's own, in an environment holding nothing of the packager's.
      execute_process(COMMAND ${ENV_COMMAND} -i "PATH=$ENV{PATH}" ${DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE vendor_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE vendor_failed)
      if(failed OR vendor_failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      separate_arguments(vendor_flags UNIX_COMMAND "${vendor_flags}")
      foreach(flag IN LISTS vendor_flags)
        if(flag MATCHES "^-(O|g)" OR flag MATCHES "^-f(file|debug|macro)-prefix-map=")
          list(FIND flags "${flag}" at)
          if(at GREATER -1)
            list(REMOVE_AT flags ${at})
          endif()
        endif()
      endforeach()
      foreach(flag IN LISTS flags)
        if(flag MATCHES "^-D(_FORTIFY_SOURCE.*)")
          list(APPEND hardening_defines ${CMAKE_MATCH_1})
        elseif(kind STREQUAL "LDFLAGS")
          list(APPEND hardening_link ${flag})
        else()
          list(APPEND hardening_compile ${flag})
        endif()
      endforeach()
    endforeach()
  else()
    set(hardening_compile -fstack-protector-strong -Wformat -Werror=format-security)
    set(hardening_defines _FORTIFY_SOURCE=2)
    set(hardening_link -Wl,-z,relro -Wl,-z,now)
  endif()
  if(NOT DEFINED ENV{DEB_BUILD_MAINT_OPTIONS} AND NOT "-fstack-clash-protection" IN_LIST hardening_compile)
    include(CheckCXXCompilerFlag)
    check_cxx_compiler_flag(-fstack-clash-protection CAR_HAS_STACK_CLASH_PROTECTION)
    if(CAR_HAS_STACK_CLASH_PROTECTION)
      list(APPEND hardening_compile -fstack-clash-protection)
    endif()
  endif()
  string(JOIN " " hardening_all ${hardening_compile} ${hardening_defines} ${hardening_link})
  message(STATUS "Hardening, from ${CAR_HARDENING_FROM}: ${hardening_all}")
  add_compile_options(${hardening_compile})
  # Checked libc calls need the optimiser: not in Debug builds.
  foreach(define IN LISTS hardening_defines)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:${define}>)
  endforeach()
  add_link_options(${hardening_link})
endif()
