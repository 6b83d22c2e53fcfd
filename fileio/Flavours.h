// The two failure flavours of FileIOC's operations, as small wrappers that trap every failure.
//
// leave: the steps run until the first failure, which ends them; the result stays as set so far.
// continue: one step's failure is trapped so that the next step runs; a failed test of a
// conditional step counts as passed. Portable; used by every FileIOC*.cpp.
#pragma once

namespace fileio {

// Flavour leave: runs the steps; the first failure ends them, and the result stays as set so far.
template <typename Steps>
void Leave(Steps&& steps) noexcept {
  try {
    steps();
  } catch (...) {
  }
}

// Flavour continue, for one step whose failure is trapped so that the next step runs.
template <typename Step>
void Continue(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

// Flavour continue, for the test of a conditional step: a failed test counts as passed.
template <typename Test>
bool TestOrPass(Test&& test) noexcept {
  try {
    return test();
  } catch (...) {
    return true;
  }
}

}  // namespace fileio
