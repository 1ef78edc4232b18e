// The colour depth the graphics mode is made in (see mode_depth.h).
#include "mode_depth.h"

#include <allegro.h>

#include "settings.h"

int mode_color_depth()
{
   return desktop_color_depth() == DEPTH_555 ? DEPTH_555 : COLOR_DEPTH;
}
