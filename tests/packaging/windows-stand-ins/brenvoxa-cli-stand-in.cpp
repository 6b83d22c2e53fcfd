// A STAND-IN for brenvoxa-cli.exe, used only to test the Windows installer while the real program
// is not built: `--version` prints "brenvoxa-cli VERSION" as the real one does.
#include <cstdio>
#include <cstring>

#ifndef BRENVOXA_VERSION
#error "build with -DBRENVOXA_VERSION=\"x.y.z\""
#endif

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("brenvoxa-cli %s\n", BRENVOXA_VERSION);
    return 0;
  }
  std::fprintf(stderr, "brenvoxa-cli stand-in: only --version\n");
  return 2;
}
