# Run by cpack after it made the package (CPACK_POST_BUILD_SCRIPTS): sets
# the mode of each member of the .deb's ar archive (debian-binary,
# control.tar.gz, data.tar.gz) to 0644, as dpkg-deb writes it. cpack takes
# the modes from its temporary files, so they would follow the builder's
# umask (0664 under umask 002). An ar member's header is 60 bytes of text:
# name 16, time 12, owner 6, group 6, mode 8, size 10, "`\n"; the members
# follow the 8-byte "!<arch>\n", each padded to an even length.
set(AR_MAGIC_BYTES 8)
set(AR_HEADER_BYTES 60)
set(AR_MODE_OFFSET 40)
set(AR_MODE_BYTES 8)
set(AR_SIZE_OFFSET 48)
set(AR_SIZE_BYTES 10)
set(DEB_MEMBER_MODE 100644)

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${deb}" deb_size)
  set(offset ${AR_MAGIC_BYTES})
  while(offset LESS deb_size)
    file(READ "${deb}" header OFFSET ${offset} LIMIT ${AR_HEADER_BYTES})
    string(SUBSTRING "${header}" ${AR_SIZE_OFFSET} ${AR_SIZE_BYTES} member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${offset}")
    endif()
    math(EXPR mode_at "${offset} + ${AR_MODE_OFFSET}")
    execute_process(COMMAND printf "%-${AR_MODE_BYTES}s" ${DEB_MEMBER_MODE}
      COMMAND dd "of=${deb}" bs=1 seek=${mode_at} conv=notrunc status=none
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${deb}: cannot set the mode of the ar member at byte ${offset}")
    endif()
    math(EXPR offset "${offset} + ${AR_HEADER_BYTES} + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
