// The names of a conversion: an output is named after its source with a leading "!" removed, or
// added, and a folder walk takes as sources the names that its direction writes the other way.
#pragma once

#include <string>

namespace convert {

// True when `name` starts with "!" and is longer than the "!" alone.
bool IsPrefixed(const std::string& name);
// The name with a leading "!" removed, or added.
std::string ToggledName(const std::string& name);

// The direction of a folder walk (ModeEncode, ModeDecode at the programs' calls): Encode writes
// "!name" as "name", Decode writes "name" as "!name".
enum class Direction { Encode, Decode };

// True when a file named `name` is a source in `direction`: prefixed to Encode, unprefixed to Decode.
inline bool IsSourceFor(Direction direction, const std::string& name) {
  return (direction == Direction::Encode) == IsPrefixed(name);
}

}  // namespace convert
