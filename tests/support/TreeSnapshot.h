// A record of a folder tree's files and links, and the check that a run changed nothing but its
// outputs: every source byte-identical, every output exactly the negation of its source.
#pragma once

#include <map>
#include <string>

namespace tree_snapshot {

// Relative path -> content for a regular file, "-> target" for a link. Links are not followed.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& folder);

// Output -> source, both relative.
using Outputs = std::map<std::string, std::string>;

// Checks that `after` is `before` with `outputs` added or replaced, each output holding exactly
// the negation of its source as `before` has it, and nothing else added, changed or gone.
void ExpectOnlyOutputs(const Snapshot& before, const Snapshot& after, const Outputs& outputs);

}  // namespace tree_snapshot
