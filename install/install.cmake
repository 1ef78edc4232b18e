# Installation and the Debian package. Layout under the prefix, with the
# folders' defaults (Debian's for a game: policy 11.11):
#   games/car                 the launcher: changes to the data folder, runs the
#                             program (CAR_INSTALL_GAMES_BINDIR; /usr/games is on PATH)
#   lib/games/car/car         the program (CAR_INSTALL_GAMES_LIBDIR)
#   share/games/car/m/autko.bmp
#                             the car image, read relative to the working folder
#                             (CAR_INSTALL_GAMES_DATADIR)
#   share/applications/car.desktop, share/icons/hicolor/NxN/apps/car.png,
#   share/metainfo/invalid.car.car.metainfo.xml (only with CAR_HOMEPAGE)
#   share/man/man6/car.6.gz   the manual page
#   share/doc/car/copyright, share/doc/car/changelog.gz (NEWS.md, the
#                             upstream history), share/doc/car/changelog.Debian.gz
#                             (install/changelog, the Debian package's; policy 12.7)
# The share/ and doc folders are GNUInstallDirs' (CMAKE_INSTALL_DATADIR, ...).
include(GNUInstallDirs)

set(CAR_INSTALL_GAMES_BINDIR games CACHE STRING
  "the launcher's folder, relative to the installation prefix")
set(CAR_INSTALL_GAMES_LIBDIR lib/games CACHE STRING
  "the folder holding the program's folder car/, relative to the installation prefix")
set(CAR_INSTALL_GAMES_DATADIR ${CMAKE_INSTALL_DATADIR}/games CACHE STRING
  "the folder holding the data folder car/, relative to the installation prefix")
# The launcher finds the others from its own place, so they must move with
# the prefix; its shell script quotes them in double quotes.
foreach(dir CAR_INSTALL_GAMES_BINDIR CAR_INSTALL_GAMES_LIBDIR CAR_INSTALL_GAMES_DATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} (${${dir}}) must be relative to the installation prefix")
  endif()
  if("${${dir}}" MATCHES "[\"$`\\\n]")
    message(FATAL_ERROR "${dir} (${${dir}}) holds a character the launcher cannot quote")
  endif()
endforeach()
set(CAR_PROGRAM_DIR ${CAR_INSTALL_GAMES_LIBDIR}/car)
set(CAR_DATA_DIR ${CAR_INSTALL_GAMES_DATADIR}/car)

# The launcher, with the program's and the data's folders relative to its own.
file(RELATIVE_PATH CAR_LAUNCHER_TO_PROGRAM /${CAR_INSTALL_GAMES_BINDIR} /${CAR_PROGRAM_DIR})
file(RELATIVE_PATH CAR_LAUNCHER_TO_DATA /${CAR_INSTALL_GAMES_BINDIR} /${CAR_DATA_DIR})
set(CAR_LAUNCHER ${CMAKE_BINARY_DIR}/launcher/car)
configure_file(${CMAKE_CURRENT_LIST_DIR}/car.in ${CAR_LAUNCHER} @ONLY)

# The icons, drawn by the sprite tool at build time, at the sizes desktops
# ask for most.
set(CAR_ICON_SIZES 48 64 128 256)
set(CAR_ICONS)
foreach(size ${CAR_ICON_SIZES})
  set(icon ${CMAKE_BINARY_DIR}/icons/car-${size}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
    COMMAND make_sprite --icon ${icon} ${size}
    DEPENDS make_sprite
    COMMENT "Drawing the ${size} x ${size} icon")
  list(APPEND CAR_ICONS ${icon})
endforeach()
add_custom_target(icon ALL DEPENDS ${CAR_ICONS})

# The Debian package's version, from the Debian changelog's first entry:
# this version and a Debian revision ("1.0.0-1"). With a revision the
# package is not a native one, so its changelogs are two, as policy 12.7
# names them: the upstream history (NEWS.md) as changelog.gz, the Debian
# changelog as changelog.Debian.gz.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog CAR_CHANGELOG_TITLE LIMIT_COUNT 1)
if(NOT CAR_CHANGELOG_TITLE MATCHES "^car \\(([^ )]*)-([0-9A-Za-z.+~]+)\\) ")
  message(FATAL_ERROR "install/changelog: its first line does not start \"car (VERSION-REVISION) \"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "install/changelog's first entry is for ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
endif()
set(CAR_DEBIAN_REVISION ${CMAKE_MATCH_2})
set(CAR_DEBIAN_VERSION ${PROJECT_VERSION}-${CAR_DEBIAN_REVISION})

# The manual page and the changelogs, compressed as Debian wants them: at
# the highest level, without the file's name and time, so that builds match.
find_program(GZIP gzip REQUIRED)
set(CAR_MAN_PAGE ${CMAKE_BINARY_DIR}/car.6)
configure_file(${CMAKE_CURRENT_LIST_DIR}/car.6 ${CAR_MAN_PAGE} @ONLY)
set(CAR_DOCS ${CMAKE_BINARY_DIR}/car.6.gz ${CMAKE_BINARY_DIR}/changelog.gz
             ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/car.6.gz
  COMMAND ${GZIP} -9 -n -f -k ${CAR_MAN_PAGE}
  DEPENDS ${CAR_MAN_PAGE})
foreach(changelog "changelog|${PROJECT_SOURCE_DIR}/NEWS.md"
                  "changelog.Debian|${CMAKE_CURRENT_LIST_DIR}/changelog")
  string(REPLACE "|" ";" changelog "${changelog}")
  list(GET changelog 0 name)
  list(GET changelog 1 from)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${from} ${CMAKE_BINARY_DIR}/${name}
    COMMAND ${GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/${name}
    DEPENDS ${from})
endforeach()
add_custom_target(car_docs ALL DEPENDS ${CAR_DOCS})

# The AppStream metainfo, with the latest release's version and date from
# the changelog's first entry (its trailer line holds an RFC 2822 date). It
# must give the project's web address (appstreamcli 1.0 warns without one),
# and the project has none yet: it is installed only when one is given.
set(CAR_HOMEPAGE "" CACHE STRING
  "the project's public web address (https://...); the AppStream metainfo, which needs it, is installed only with it")
# Reverse domain-name form of car.invalid, the Maintainer's domain: .invalid
# is reserved for names no one owns, so the ID claims no one's domain.
set(CAR_APPSTREAM_ID invalid.car.car)
set(CAR_METAINFO_INSTALLED "")
if(CAR_HOMEPAGE)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog CAR_CHANGELOG_TRAILER REGEX "^ -- " LIMIT_COUNT 1)
  if(NOT CAR_CHANGELOG_TRAILER MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "install/changelog: no date in its first entry's trailer line")
  endif()
  set(release_day ${CMAKE_MATCH_1})
  set(release_year ${CMAKE_MATCH_3})
  set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND month_names ${CMAKE_MATCH_2} release_month)
  math(EXPR release_month "${release_month} + 1")
  foreach(part release_month release_day)
    string(LENGTH "${${part}}" digits)
    if(digits EQUAL 1)
      set(${part} 0${${part}})
    endif()
  endforeach()
  set(CAR_RELEASE_DATE ${release_year}-${release_month}-${release_day})
  # The address as XML text.
  string(REPLACE "&" "&amp;" CAR_HOMEPAGE_XML "${CAR_HOMEPAGE}")
  string(REPLACE "<" "&lt;" CAR_HOMEPAGE_XML "${CAR_HOMEPAGE_XML}")
  set(CAR_METAINFO ${CMAKE_BINARY_DIR}/${CAR_APPSTREAM_ID}.metainfo.xml)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/car.metainfo.xml.in ${CAR_METAINFO} @ONLY)
  set(CAR_METAINFO_INSTALLED ${CMAKE_INSTALL_DATADIR}/metainfo/${CAR_APPSTREAM_ID}.metainfo.xml)
  install(FILES ${CAR_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

install(TARGETS car RUNTIME DESTINATION ${CAR_PROGRAM_DIR})
# As Debian's dh_strip does: the installed program without the compilers'
# version strings (its .comment section).
install(CODE "
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CAR_PROGRAM_DIR}/car\" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"cannot remove the program's .comment section\")
  endif()")
install(PROGRAMS ${CAR_LAUNCHER} DESTINATION ${CAR_INSTALL_GAMES_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/m/autko.bmp DESTINATION ${CAR_DATA_DIR}/m)
foreach(size ${CAR_ICON_SIZES})
  install(FILES ${CMAKE_BINARY_DIR}/icons/car-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME car.png)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/car.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
  ${CMAKE_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The desktop entry names the launcher by its full path, known only when
# installing (cmake --install --prefix, or cpack's /usr): written then.
install(CODE "
  set(CAR_DESKTOP_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/car.desktop.in\")
  set(CAR_DESKTOP_WORK_DIR \"${CMAKE_BINARY_DIR}/desktop-entry\")
  set(CAR_LAUNCHER_PATH \"\${CMAKE_INSTALL_PREFIX}/${CAR_INSTALL_GAMES_BINDIR}/car\")
  set(CAR_DESKTOP_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake\")")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME car)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The revision given whole: cpack drops a CPACK_DEBIAN_PACKAGE_RELEASE of 0.
set(CPACK_DEBIAN_PACKAGE_VERSION ${CAR_DEBIAN_VERSION})
# No mailbox stands behind it: .invalid is the name kept for that.
set(CAR_MAINTAINER "car developers <car-developers@car.invalid>" CACHE STRING
  "the Debian package's Maintainer, \"Name <address>\"; a packager sets a real one")
set(CPACK_PACKAGE_CONTACT "${CAR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "steer a car across the screen with the arrow keys")
set(CPACK_PACKAGE_DESCRIPTION
  "A car, seen from above, drives at a steady pace across an 800 x 600 view.\nLeft and Right turn it, Esc quits.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)   # car_VERSION-REVISION_ARCH.deb
# Depends from the libraries the program links, as dpkg-shlibdeps names
# their packages on the release it runs on (Allegro's, libc6, ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The same bytes from every build of one source: the times from
# SOURCE_DATE_EPOCH, set from the source when unset, and the ar members'
# modes whatever the umask.
set(CPACK_CAR_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_reproducible.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_member_modes.cmake)
include(CPack)
