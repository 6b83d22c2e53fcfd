// Prints the console's output code page, so a test can tell that a program left it as it was.
#include <cstdio>

#include "base/windows/WindowsHeader.h"

int main() {
  std::printf("output code page %u\n", ::GetConsoleOutputCP());
  return 0;
}
