#include "TreeSnapshot.h"

#include <filesystem>

#include "TestSupport.h"

namespace fs = std::filesystem;
using testing_support::Bytes;

namespace tree_snapshot {

Snapshot TakeSnapshot(const std::string& folder) {
  Snapshot snapshot;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    auto relative = it->path().lexically_relative(folder).string();  // fs::relative would resolve links
    if (it->is_symlink()) {
      snapshot[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      Bytes content = testing_support::ReadFile(it->path().string());
      snapshot[relative] = std::string(content.begin(), content.end());
    }
  }
  return snapshot;
}

void ExpectOnlyOutputs(const Snapshot& before, const Snapshot& after, const Outputs& outputs) {
  Snapshot expected = before;
  for (const auto& [output, source] : outputs) {
    ASSERT_TRUE(before.count(source)) << "no source " << source;
    const auto& content = before.at(source);
    Bytes negated = testing_support::Negated(Bytes(content.begin(), content.end()));
    expected[output] = std::string(negated.begin(), negated.end());
  }
  for (const auto& [name, content] : after) {
    auto found = expected.find(name);
    if (found == expected.end()) {
      ADD_FAILURE() << "unexpected " << name;
    } else {
      EXPECT_TRUE(found->second == content) << (outputs.count(name) ? "not the negation of its source: " : "changed: ") << name;
    }
  }
  for (const auto& [name, content] : expected) EXPECT_TRUE(after.count(name)) << "missing " << name;
}

}  // namespace tree_snapshot
