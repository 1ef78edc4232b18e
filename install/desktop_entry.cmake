# Run when installing (from install.cmake): writes the desktop entry with
# Exec naming the installed launcher by its full path, quoted as desktop
# entries want it, and installs it.
#
# Given: CAR_DESKTOP_TEMPLATE, CAR_DESKTOP_WORK_DIR (a folder in the build
# tree), CAR_LAUNCHER_PATH, CAR_DESKTOP_DIR (both under the final prefix).

if(CAR_LAUNCHER_PATH MATCHES "\n")
  message(FATAL_ERROR "the installation prefix holds a line break, which a desktop entry cannot hold")
endif()
# An argument holding a reserved character is put in double quotes, inside
# which ", `, $ and \ are escaped by a backslash; % is doubled anywhere.
set(exec "${CAR_LAUNCHER_PATH}")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
# And the file's own escape: a backslash in a value is written twice.
string(REPLACE "\\" "\\\\" CAR_DESKTOP_EXEC "${exec}")

file(READ "${CAR_DESKTOP_TEMPLATE}" entry)
string(CONFIGURE "${entry}" entry @ONLY)
# One file for each destination, so that installs at the same time do not
# overwrite each other's.
string(MD5 key "$ENV{DESTDIR}${CAR_DESKTOP_DIR}")
file(WRITE "${CAR_DESKTOP_WORK_DIR}/${key}/car.desktop" "${entry}")
file(INSTALL DESTINATION "${CAR_DESKTOP_DIR}" TYPE FILE FILES "${CAR_DESKTOP_WORK_DIR}/${key}/car.desktop")
