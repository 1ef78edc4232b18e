// Esc, the one key that ends the program. Each press is remembered from the
// moment the library's input thread reports it until the frame loop next
// looks, so a press and its release handled together are never lost; the
// library's own Ctrl+Alt+End, which would end the program by SIGTERM (on
// Windows by abort), is turned off.
#ifndef APP_END_KEY_H
#define APP_END_KEY_H

// Starts remembering Esc presses and turns the three-finger combination
// off. Call once the keyboard is installed.
void watch_end_key();

// Whether Esc was pressed since the last call, or is down now. Takes the
// remembered press, so each press answers once.
bool end_key_pressed();

#endif
