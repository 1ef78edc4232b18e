// A Windows console tool for the checks under Wine: it runs in the same Wine
// prefix as car.exe and does to the program's windows what a user would.
//
//   window_tool box TIMEOUT_MS     waits for the message box titled "car",
//                                  prints its text, presses its OK button
//   window_tool close TIMEOUT_MS   waits for the program's window and asks it
//                                  to close, as its close button does
//
// Exit status 0 when done, 1 when no such window appeared in time, 2 on bad
// arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* DIALOG_CLASS = "#32770";   // the class of every message box
constexpr const char* BOX_TITLE = "car";
constexpr const char* PROGRAM_CLASS = "AllegroWindow";   // the library's window class
constexpr int POLL_MS = 50;
constexpr int TEXT_SIZE = 4096;

struct static_texts {
   std::string longest;
};

BOOL CALLBACK collect_static(HWND child, LPARAM param)
{
   char cls[64];
   char text[TEXT_SIZE];
   if (GetClassNameA(child, cls, sizeof cls) && _stricmp(cls, "Static") == 0 &&
       GetWindowTextA(child, text, sizeof text) > 0) {
      auto* found = reinterpret_cast<static_texts*>(param);
      if (std::strlen(text) > found->longest.size())
         found->longest = text;
   }
   return TRUE;
}

HWND wait_for_window(const char* cls, const char* title, int timeout_ms)
{
   const DWORD start = GetTickCount();
   for (;;) {
      if (HWND w = FindWindowA(cls, title))
         return w;
      if (static_cast<int>(GetTickCount() - start) >= timeout_ms)
         return nullptr;
      Sleep(POLL_MS);
   }
}

int read_and_close_box(int timeout_ms)
{
   const HWND box = wait_for_window(DIALOG_CLASS, BOX_TITLE, timeout_ms);
   if (!box)
      return 1;
   // The box's text is its one static control with text (the icon has none).
   static_texts found;
   EnumChildWindows(box, collect_static, reinterpret_cast<LPARAM>(&found));
   std::printf("%s\n", found.longest.c_str());
   std::fflush(stdout);
   PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
   return 0;
}

int close_program_window(int timeout_ms)
{
   const HWND w = wait_for_window(PROGRAM_CLASS, nullptr, timeout_ms);
   if (!w)
      return 1;
   PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
   return 0;
}

}  // namespace

int main(int argc, char** argv)
{
   if (argc != 3)
      return 2;
   const int timeout_ms = std::atoi(argv[2]);
   if (std::strcmp(argv[1], "box") == 0)
      return read_and_close_box(timeout_ms);
   if (std::strcmp(argv[1], "close") == 0)
      return close_program_window(timeout_ms);
   return 2;
}
