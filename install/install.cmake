# Installation and the Debian package. Layout under the prefix:
#   games/car                the launcher: changes to share/car, runs the program
#                            (games/, as Debian keeps games; /usr/games is on PATH)
#   lib/car/car              the program
#   share/car/m/autko.bmp    the car image, read relative to the working folder
#   share/applications/car.desktop, share/icons/hicolor/64x64/apps/car.png
#   share/man/man6/car.6.gz  the manual page
#   share/doc/car/copyright, share/doc/car/changelog.gz

# The icon, drawn by the sprite tool at build time.
set(CAR_ICON ${CMAKE_BINARY_DIR}/car.png)
add_custom_command(OUTPUT ${CAR_ICON}
  COMMAND make_sprite --icon ${CAR_ICON}
  DEPENDS make_sprite
  COMMENT "Drawing the icon")
add_custom_target(icon ALL DEPENDS ${CAR_ICON})

# The manual page and the changelog, compressed as Debian wants them: at the
# highest level, without the file's name and time, so that builds match.
find_program(GZIP gzip REQUIRED)
set(CAR_MAN_PAGE ${CMAKE_BINARY_DIR}/car.6)
configure_file(${CMAKE_CURRENT_LIST_DIR}/car.6 ${CAR_MAN_PAGE} @ONLY)
set(CAR_DOCS ${CMAKE_BINARY_DIR}/car.6.gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/car.6.gz
  COMMAND ${GZIP} -9 -n -f -k ${CAR_MAN_PAGE}
  DEPENDS ${CAR_MAN_PAGE})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/changelog ${CMAKE_BINARY_DIR}/changelog
  COMMAND ${GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/changelog
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(car_docs ALL DEPENDS ${CAR_DOCS})

install(TARGETS car RUNTIME DESTINATION lib/car)
install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/car DESTINATION games)
install(FILES ${PROJECT_SOURCE_DIR}/m/autko.bmp DESTINATION share/car/m)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/car.desktop DESTINATION share/applications)
install(FILES ${CAR_ICON} DESTINATION share/icons/hicolor/64x64/apps)
install(FILES ${CMAKE_BINARY_DIR}/car.6.gz DESTINATION share/man/man6)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
  DESTINATION share/doc/car)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME car)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No mailbox stands behind it: .invalid is the name kept for that.
set(CPACK_PACKAGE_CONTACT "car developers <car-developers@car.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "steer a car across the screen with the arrow keys")
set(CPACK_PACKAGE_DESCRIPTION
  "A car, seen from above, drives at a steady pace across an 800 x 600 view.\nLeft and Right turn it, Esc quits.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)   # car_VERSION_ARCH.deb
# Depends from the libraries the program links (liballegro4.4, libc6, ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
