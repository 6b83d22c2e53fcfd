#include "fileio/Automation.h"

#include <charconv>
#include <mutex>

#include "fileio/FileSystemObject.h"
#include "files/AsciiText.h"

namespace fileio {
namespace {

std::mutex factory_mutex;

AutomationFactory& Factory() {
  static AutomationFactory factory;  // empty: the host's
  return factory;
}

}  // namespace

AutomationObjectPtr CreateAutomationObject(const Text& programmatic_id) {
  AutomationFactory factory;
  {
    std::lock_guard lock(factory_mutex);
    factory = Factory();
  }
  AutomationObjectPtr object = factory ? factory(programmatic_id) : CreateHostAutomationObject(programmatic_id);
  if (!object) throw PlatformError(0, "cannot create " + programmatic_id);
  return object;
}

AutomationFactory SetAutomationFactory(AutomationFactory factory) {
  std::lock_guard lock(factory_mutex);
  std::swap(Factory(), factory);
  return factory;
}

Text AutomationText(const AutomationResult& result) {
  struct {
    Text operator()(std::monostate) const { return ""; }
    Text operator()(const Text& text) const { return text; }
    Text operator()(std::int32_t number) const { return std::to_string(number); }
    Text operator()(Truth truth) const { return truth != 0 ? "True" : "False"; }
  } convert;
  return std::visit(convert, result);
}

std::int32_t AutomationInt32(const AutomationResult& result) {
  struct {
    std::int32_t operator()(std::monostate) const { return 0; }
    std::int32_t operator()(const Text& text) const {
      std::int32_t number = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw PlatformError(0, "not a 32-bit integer: " + text);
      }
      return number;
    }
    std::int32_t operator()(std::int32_t number) const { return number; }
    std::int32_t operator()(Truth truth) const { return truth != 0 ? -1 : 0; }
  } convert;
  return std::visit(convert, result);
}

bool SameNameIgnoringCase(const Text& a, const Text& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (files::AsciiLower(a[i]) != files::AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace fileio
