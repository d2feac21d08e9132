// The operating system's entry point; the program reads no command line.
#include <windows.h>

#include "platform/backend.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return platform::startProgram();
}
