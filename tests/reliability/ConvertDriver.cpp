// A small program that runs the conversion library on the paths it is given, for the fault tests
// that need a process of their own (a private mount namespace, dropped privileges, resource
// limits): `reliability_convert [--spare N] toggle|encode|decode PATH...`. Prints one line per
// file dealt with ("converted PATH" or "skipped PATH: reason") and exits 0 once the run has
// ended; 2 for a wrong command line. --spare N first takes every free file descriptor but N, so
// that the run works with exactly N (start it under `prlimit --nofile` to keep that quick). Signals
// keep the dispositions the driver is started with: that a file-size limit makes a write fail
// (EFBIG) rather than end the process is the file layer's own doing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/Conversion.h"
#include "convert/ConversionEnvironment.h"

namespace {

class PrintingObserver : public convert::ConversionObserver {
 public:
  void FileDone(const convert::FileOutcome& outcome) override {
    if (outcome.converted) std::printf("converted %s\n", outcome.source.c_str());
    else std::printf("skipped %s: %s\n", outcome.source.c_str(), convert::Describe(outcome, outcome.output).c_str());
  }
};

}  // namespace

// Takes every free descriptor but `spare`; they stay taken until the program ends.
void KeepSpareDescriptors(int spare) {
  std::vector<int> taken;
  for (int handle; (handle = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(handle);
  for (int i = 0; i < spare && !taken.empty(); ++i) {
    ::close(taken.back());
    taken.pop_back();
  }
}

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 3 && std::strcmp(argv[1], "--spare") == 0) {
    KeepSpareDescriptors(std::atoi(argv[2]));
    first = 3;
  }
  if (argc <= first) return 2;
  std::int32_t mode;
  if (std::strcmp(argv[first], "toggle") == 0) mode = convert::ModeToggle;
  else if (std::strcmp(argv[first], "encode") == 0) mode = convert::ModeEncode;
  else if (std::strcmp(argv[first], "decode") == 0) mode = convert::ModeDecode;
  else return 2;
  PrintingObserver observer;
  convert::ConversionEnvironment environment;
  environment.observer = &observer;
  for (int i = first + 1; i < argc; ++i) convert::ProcessTarget(argv[i], mode, environment);
  std::fflush(stdout);
  return 0;
}
