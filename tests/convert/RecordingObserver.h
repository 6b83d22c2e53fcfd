// An observer of the conversion that keeps every outcome it is told, for tests to look at.
#pragma once

#include <mutex>
#include <vector>

#include "convert/ConversionEnvironment.h"

namespace testing_support {

class RecordingObserver : public convert::ConversionObserver {
 public:
  void FileDone(const convert::FileOutcome& outcome) override {
    std::lock_guard lock(mutex_);
    outcomes.push_back(outcome);
  }
  std::vector<convert::FileOutcome> outcomes;

 private:
  std::mutex mutex_;
};

}  // namespace testing_support
