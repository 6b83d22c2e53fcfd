// brenvoxa-bench-order [--unordered] JOBS TREE: a parallel Decode walk of TREE with a line of
// report for every file on standard output, as the command-line program writes it, in the order
// of the tree (the default) or as the files end: what the order costs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "convert/Conversion.h"
#include "convert/FolderRun.h"

namespace {

// Makes its lines as the command-line report does: on the worker's thread (Prepare), told in order.
class Lines : public convert::ConversionObserver {
 public:
  void FileDone(const convert::FileOutcome& outcome) override { Tell(outcome, Line(outcome)); }
  void Prepare(const convert::FileOutcome& outcome, std::string& prepared) const override { prepared = Line(outcome); }
  void Tell(const convert::FileOutcome&, std::string_view line) override {
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }

 private:
  static std::string Line(const convert::FileOutcome& outcome) {
    return (outcome.converted ? "converted " : "skipped ") + outcome.source + " -> " + outcome.output + "\n";
  }
  std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool unordered = argc == 4 && std::strcmp(argv[1], "--unordered") == 0;
  if (argc != 3 + (unordered ? 1 : 0)) {
    std::fprintf(stderr, "usage: %s [--unordered] JOBS TREE\n", argv[0]);
    return 2;
  }
  Lines lines;
  convert::ConversionEnvironment environment;
  environment.observer = &lines;
  convert::FolderRun::Settings settings;
  settings.workers = static_cast<unsigned>(std::atoi(argv[argc - 2]));
  settings.ordered = !unordered;
  convert::FolderRun run(convert::Direction::Decode, std::move(settings), environment);
  run.Add(argv[argc - 1]);
  run.Finish();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
