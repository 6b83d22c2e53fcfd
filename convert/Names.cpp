#include "convert/Names.h"

namespace convert {

namespace {

constexpr char kPrefix = '!';

}  // namespace

bool IsPrefixed(const std::string& name) { return name.size() > 1 && name[0] == kPrefix; }

std::string ToggledName(const std::string& name) { return IsPrefixed(name) ? name.substr(1) : kPrefix + name; }

}  // namespace convert
