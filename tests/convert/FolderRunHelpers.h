// What the folder-run tests of both platforms share: a tree's file contents, and a parallel
// Encode walk of it that records every outcome.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "convert/Conversion.h"
#include "convert/FolderRun.h"
#include "tests/convert/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace testing_support {

// Every regular file below `top` (links left out), by its relative path.
inline std::map<std::string, Bytes> Contents(const std::string& top) {
  std::map<std::string, Bytes> contents;
  for (const auto& relative : ListTree(top)) {
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(top + "/" + relative)))
      contents[relative] = ReadFile(top + "/" + relative);
  }
  return contents;
}

// Walks `top` in Encode with `workers` workers; the outcomes, in the order they were told.
inline std::vector<convert::FileOutcome> RunParallel(const std::string& top, unsigned workers) {
  RecordingObserver observer;
  convert::ConversionEnvironment environment;
  environment.observer = &observer;
  {
    convert::FolderRun run(convert::Direction::Encode, {workers}, environment);
    run.Add(top);
    run.Finish();
  }
  return observer.outcomes;
}

}  // namespace testing_support
