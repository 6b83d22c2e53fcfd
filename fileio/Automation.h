// A small automation layer: objects created by a programmatic identifier ("WScript.Shell",
// "WScript.Network") whose members are called by name.
//
// Contract:
// - CreateAutomationObject makes a new object on every call; nothing is cached or shared, and the
//   caller owns (and so releases) what it gets.
// - Invoke looks the member up by its name at the time of the call (names compare without regard
//   to ASCII case, as the platform's automation does) and calls it with the arguments in the order
//   given.
// - Errors are reported as the lower file API reports them (files/FileAccess.h): nothing throws
//   but std::bad_alloc; an unknown object, a missing member, wrong arguments or a failing call set
//   the call's std::error_code& (cleared on success), and what it returns is then empty (no
//   object; no result). Codes are the host's in std::system_category(): an HRESULT on Windows,
//   an errno value on POSIX.
// - The factory is replaceable (SetAutomationFactory), so a test can see what is created and what
//   each member is called with. Creating and replacing are safe from several threads at once.
//
// Portable; the host's objects are built by CreateHostAutomationObject in the platform layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

#include "fileio/Values.h"

namespace fileio {

// An argument left out, so that the member's own default applies.
struct Omitted {
  friend bool operator==(Omitted, Omitted) = default;
};

using AutomationArgument = std::variant<Omitted, Text, std::int32_t, Truth>;
using AutomationArguments = std::vector<AutomationArgument>;

// What a member returns; std::monostate when it returns nothing.
using AutomationResult = std::variant<std::monostate, Text, std::int32_t, Truth>;

class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
  virtual AutomationResult Invoke(const Text& member, const AutomationArguments& arguments, std::error_code& error) = 0;
};
using AutomationObjectPtr = std::unique_ptr<AutomationObject>;

// Makes a new object for a programmatic identifier; for an unknown one sets `error` and returns
// none.
using AutomationFactory = std::function<AutomationObjectPtr(const Text& programmatic_id, std::error_code& error)>;

AutomationObjectPtr CreateAutomationObject(const Text& programmatic_id, std::error_code& error);

// Replaces the factory that CreateAutomationObject uses and returns the one it replaces. An empty
// function restores the host's.
AutomationFactory SetAutomationFactory(AutomationFactory factory);

// The host's objects (platform layer).
AutomationObjectPtr CreateHostAutomationObject(const Text& programmatic_id, std::error_code& error);

// A result as text: a number in decimal, a truth value as "True" or "False", nothing as "".
Text AutomationText(const AutomationResult& result);

// A result as a signed 32-bit integer: a truth value as -1 or 0, nothing as 0, a text when it is
// a decimal integer that fits; no value otherwise.
std::optional<std::int32_t> AutomationInt32(const AutomationResult& result);

// True when the two names (of members, objects, folders) are the same without regard to ASCII case.
bool SameNameIgnoringCase(const Text& a, const Text& b);

}  // namespace fileio
