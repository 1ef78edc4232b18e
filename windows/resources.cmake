# The Windows program's resources (windows/car.rc.in): the icon, drawn by
# the sprite tool built for the build machine (CAR_ICON_TOOL; windows/build.sh
# builds it), the version information from project(VERSION) and the
# copyright line of LICENSE, and the application manifest.
set(CAR_ICON_TOOL "" CACHE FILEPATH "make_sprite built for the build machine, to draw the icon")
if(NOT CAR_ICON_TOOL)
  message(FATAL_ERROR "CAR_ICON_TOOL must name make_sprite built for this machine "
                      "(windows/build.sh builds it)")
endif()
enable_language(RC)

set(CAR_ICO ${CMAKE_BINARY_DIR}/resources/car.ico)
add_custom_command(OUTPUT ${CAR_ICO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources
  COMMAND ${CAR_ICON_TOOL} --ico ${CAR_ICO}
  DEPENDS ${CAR_ICON_TOOL}
  COMMENT "Drawing the Windows program's icon")

# Windows wants four numbers in the binary version fields.
set(CAR_VERSION_NUMBERS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(CAR_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE CAR_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
set(CAR_MANIFEST ${CMAKE_BINARY_DIR}/resources/car.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/car.manifest.in ${CAR_MANIFEST} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/car.rc.in ${CMAKE_BINARY_DIR}/resources/car.rc @ONLY)

target_sources(car PRIVATE ${CMAKE_BINARY_DIR}/resources/car.rc)
# The compiled resources hold the icon and the manifest: remade when they change.
set_source_files_properties(${CMAKE_BINARY_DIR}/resources/car.rc PROPERTIES
  OBJECT_DEPENDS "${CAR_ICO};${CAR_MANIFEST}")
