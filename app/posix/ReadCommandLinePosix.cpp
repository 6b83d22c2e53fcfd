// POSIX: the arguments arrive split by the platform. Joining them into one text and splitting it
// again would mis-split names that hold a double quote, so they are taken as they stand.
#include "app/CommandLine.h"

namespace app {

std::int32_t ReadCommandLine(int argc, char** argv, std::vector<std::string>& list) {
  if (argc <= 1) return 0;
  list.assign(argv + 1, argv + argc);
  return static_cast<std::int32_t>(list.size());
}

}  // namespace app
