// Shutting the library down, on every way out once it is up.
#ifndef APP_SHUT_DOWN_H
#define APP_SHUT_DOWN_H

// Removes the keyboard, then shuts the library down (allegro_exit). Call it
// after the program's own bitmaps are destroyed.
void shut_down_library();

#endif
