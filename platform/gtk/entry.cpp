// The operating system's entry point; the program reads no command line.
#include "platform/backend.h"

int main() {
  return platform::startProgram();
}
