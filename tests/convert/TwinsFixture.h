// The fixture of the suites on the runs that look at twins: a folder run as brenvoxa-cli drives
// it, a small tree with its twins, and the outcome of a source.
#pragma once

#include <functional>
#include <string>

#include "convert/Conversion.h"
#include "convert/ConversionEnvironment.h"
#include "convert/FolderRun.h"
#include "tests/convert/ConversionFixture.h"
#include "tests/support/TestSupport.h"

namespace testing_support {

class Twins : public Conversion {
 protected:
  void Walk(convert::Action action, const std::string& folder, unsigned workers = 4) {
    observer.outcomes.clear();
    environment.action = action;
    convert::FolderRun::Settings settings;
    settings.workers = workers;
    convert::FolderRun run(convert::Direction::Decode, std::move(settings), environment);
    run.Add(folder);
    run.Finish();
  }
  // Lays "t" with three sources and writes their twins.
  std::string LayTree() {
    const std::string tree = At("t");
    MakeFolders(At("t/sub"));
    WriteFile(In(tree, "a.txt"), "abc");
    WriteFile(In(tree, "sub/b.dat"), std::string(300000, 'b'));  // more than one piece of the buffer
    WriteFile(In(tree, "c.bmp"), "zz");
    Walk(convert::Action::Convert, tree);
    return tree;
  }
  // With the tree "t" holding the source "z.dat" and, at its twin's name "!z.dat", that same file
  // (made by `same_file(existing, new name)`: a link or a hard link), in bytes that negate to
  // themselves: every mode and a conversion refuse it, and nothing is written or removed.
  void ExpectTheSourceItselfIsNoTwin(const std::function<void(const std::string&, const std::string&)>& same_file) {
    const std::string tree = At("t");
    MakeFolders(tree);
    const Bytes self_negating{0x80, 0x00, 0x80};
    WriteFile(In(tree, "!z.dat"), self_negating);
    same_file(In(tree, "!z.dat"), In(tree, "z.dat"));
    const auto before = ListTree(tree);
    for (convert::Action action : {convert::Action::Convert, convert::Action::Check, convert::Action::Update,
                                   convert::Action::Clean}) {
      Walk(action, tree);
      EXPECT_EQ(Of(In(tree, "z.dat")).reason, convert::SkipReason::OutputIsSource) << static_cast<int>(action);
      EXPECT_EQ(Of(In(tree, "z.dat")).twin, convert::TwinState::None) << static_cast<int>(action);
      observer.outcomes.clear();
      convert::ProcessFile(In(tree, "z.dat"), convert::ModeToggle, environment);  // named
      EXPECT_EQ(Of(In(tree, "z.dat")).reason, convert::SkipReason::OutputIsSource) << static_cast<int>(action);
      EXPECT_EQ(ListTree(tree), before);
      EXPECT_EQ(ReadFile(In(tree, "z.dat")), self_negating);
    }
  }
  const convert::FileOutcome& Of(const std::string& source) {
    const convert::FileOutcome* outcome = OutcomeOf(source);
    EXPECT_NE(outcome, nullptr) << source;
    static const convert::FileOutcome none;
    return outcome != nullptr ? *outcome : none;
  }
  // `folder` + separator + relative, with each "/" of relative written as the platform's separator.
  static std::string In(const std::string& folder, std::string relative) {
    for (char& c : relative)
      if (c == '/') c = Separator();
    return folder + Separator() + relative;
  }
};

}  // namespace testing_support
