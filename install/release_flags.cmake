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
# from the release's own policy, dpkg-buildflags with every hardening
# feature on (hardening=+all), less its optimisation and debugging flags
# (-O2 -g), which the build type sets, and less its path mapping, set
# above. Without dpkg-buildflags, the set Debian 12 gives: a guard on stack
# buffers, checked libc calls where sizes are known, format strings that
# cannot be data, the relocations read-only after start-up and bound at
# once. Position-independent code is the compiler's default on Debian.
# Stack-clash protection (probes that keep a large stack frame from jumping
# over the guard page) is added where the compiler has it and the policy
# does not give it (Debian 12's dpkg gives it only from Debian 13 on).
if(UNIX AND NOT CAR_SANITIZE)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  set(hardening_compile "")
  set(hardening_defines "")
  set(hardening_link "")
  if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
          ${DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      foreach(flag IN LISTS flags)
        if(flag MATCHES "^-(O|g)" OR flag MATCHES "^-f(file|debug|macro)-prefix-map=")
          continue()
        elseif(flag MATCHES "^-D(.*)")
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
  if(NOT "-fstack-clash-protection" IN_LIST hardening_compile)
    include(CheckCXXCompilerFlag)
    check_cxx_compiler_flag(-fstack-clash-protection CAR_HAS_STACK_CLASH_PROTECTION)
    if(CAR_HAS_STACK_CLASH_PROTECTION)
      list(APPEND hardening_compile -fstack-clash-protection)
    endif()
  endif()
  string(JOIN " " hardening_all ${hardening_compile} ${hardening_defines} ${hardening_link})
  message(STATUS "Hardening: ${hardening_all}")
  add_compile_options(${hardening_compile})
  # Checked libc calls need the optimiser: not in Debug builds.
  foreach(define IN LISTS hardening_defines)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:${define}>)
  endforeach()
  add_link_options(${hardening_link})
endif()
