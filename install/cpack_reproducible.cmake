# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): when
# SOURCE_DATE_EPOCH is unset, sets it as tools/source_date_epoch.sh does (the
# time a source tarball carries, else the last commit's), so that the
# package's member and entry times are the source's and not the clock's. A
# value the user has set is kept. CPACK_CAR_SOURCE_DIR is the source folder.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "")
  set(epoch_file "${CPACK_CAR_SOURCE_DIR}/.source-date-epoch")
  if(EXISTS "${epoch_file}")
    file(STRINGS "${epoch_file}" epoch LIMIT_COUNT 1)
  else()
    execute_process(COMMAND git -C "${CPACK_CAR_SOURCE_DIR}" log -1 --format=%ct
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  else()
    message(WARNING "no git checkout and no .source-date-epoch: the package's times follow the clock")
  endif()
endif()
