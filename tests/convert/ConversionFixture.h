// The fixture of the conversion suites: a fresh temporary folder and a recording observer.
#pragma once

#include <string>

#include "convert/ConversionEnvironment.h"
#include "tests/convert/RecordingObserver.h"
#include "tests/support/TestSupport.h"

namespace testing_support {

class Conversion : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    environment.observer = &observer;
  }
  const convert::FileOutcome* OutcomeOf(const std::string& source) const {
    for (const auto& outcome : observer.outcomes)
      if (outcome.source == source) return &outcome;
    return nullptr;
  }
  RecordingObserver observer;
  convert::ConversionEnvironment environment;
};

}  // namespace testing_support
