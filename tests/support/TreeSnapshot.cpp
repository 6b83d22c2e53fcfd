/*
 * Records a folder tree as a map from relative path to content and compares two such maps, one
 * taken before a run and one after. The expected state is built from the first map and the
 * outputs, then checked against the second in both directions.
 */
#include "tests/support/TreeSnapshot.h"

#include <filesystem>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testing_support::Bytes;

namespace tree_snapshot {

Snapshot TakeSnapshot(const std::string& folder) {
  Snapshot snapshot;
  const fs::path top = testing_support::PathOf(folder);
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
    // fs::relative would resolve links.
    auto relative = testing_support::TextOf(fs::path(it->path().lexically_relative(top).generic_u8string()));
    // Must come before is_regular_file, which follows links and would record a link to a file as
    // that file's content.
    if (it->is_symlink()) {
      snapshot[relative] = "-> " + testing_support::TextOf(fs::read_symlink(it->path()));
    } else if (it->is_regular_file()) {
      Bytes content = testing_support::ReadFile(testing_support::TextOf(it->path()));
      snapshot[relative] = std::string(content.begin(), content.end());
    }
  }
  return snapshot;
}

void ExpectOnlyOutputs(const Snapshot& before, const Snapshot& after, const Outputs& outputs) {
  Snapshot expected = before;
  for (const auto& [output, source] : outputs) {
    // Returns here on a wrong name, before at() would throw.
    ASSERT_TRUE(before.count(source)) << "no source " << source;
    // Read from the first snapshot, not from expected, so an output that replaces another's source
    // does not alter what is negated.
    const auto& content = before.at(source);
    Bytes negated = testing_support::Negated(Bytes(content.begin(), content.end()));
    expected[output] = std::string(negated.begin(), negated.end());
  }
  for (const auto& [name, content] : after) {
    auto found = expected.find(name);
    if (found == expected.end()) {
      ADD_FAILURE() << "unexpected " << name;
    } else {
      EXPECT_TRUE(found->second == content)
          << (outputs.count(name) ? "not the negation of its source: " : "changed: ") << name;
    }
  }
  // The loop above walks only what exists now, so lost files need this second pass.
  for (const auto& [name, content] : expected) EXPECT_TRUE(after.count(name)) << "missing " << name;
}

}  // namespace tree_snapshot
