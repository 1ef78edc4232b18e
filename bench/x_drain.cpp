// Emptying the graphics library's queue of X requests (see x_drain.h).
//
// The library copies each frame to the screen with a request it only queues
// on its own X connection; its presenting thread sends the queue and waits
// for the server (XSync) about every 10 ms. A round trip on a connection of
// our own does not help: the library's queued requests are not yet sent.
// Its X header exports that connection, and acquiring the screen takes the
// lock the presenting thread holds around its own XSync, so the two never
// use the connection at once.
#include "x_drain.h"

#include <allegro.h>
#include <xalleg.h>

void drain_x_queue()
{
   acquire_screen();
   XSync(_xwin.display, False);
   release_screen();
}
