// The library's keyboard start without the locale's Compose table (see
// platform.h).
//
// install_keyboard's X11 driver calls setlocale and XOpenIM, and libX11 then
// parses the locale's whole Compose table (en_US.UTF-8's has 5,726 lines,
// read one character at a time): about 80 % of the program's start. The
// program reads no text, only key states, which come from key codes, so it
// never composes a character. An empty table ("/dev/null") leaves the rest of
// the input method as it was. A table the user names is theirs to keep.
#include "platform.h"

#include <cstdlib>

namespace {

constexpr const char* COMPOSE_FILE_VARIABLE = "XCOMPOSEFILE";
constexpr const char* EMPTY_TABLE = "/dev/null";

}  // namespace

void skip_compose_table()
{
   constexpr int KEEP_THE_USERS = 0;
   setenv(COMPOSE_FILE_VARIABLE, EMPTY_TABLE, KEEP_THE_USERS);
}
