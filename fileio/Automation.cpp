#include "fileio/Automation.h"

#include <charconv>
#include <mutex>

#include "files/AsciiText.h"

namespace fileio {
namespace {

std::mutex factory_mutex;

AutomationFactory& Factory() {
  static AutomationFactory factory;  // empty: the host's
  return factory;
}

}  // namespace

AutomationObjectPtr CreateAutomationObject(const Text& programmatic_id, std::error_code& error) {
  AutomationFactory factory;
  {
    std::lock_guard lock(factory_mutex);
    factory = Factory();
  }
  return factory ? factory(programmatic_id, error) : CreateHostAutomationObject(programmatic_id, error);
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

std::optional<std::int32_t> AutomationInt32(const AutomationResult& result) {
  struct {
    std::optional<std::int32_t> operator()(std::monostate) const { return 0; }
    std::optional<std::int32_t> operator()(const Text& text) const {
      std::int32_t number = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
      return number;
    }
    std::optional<std::int32_t> operator()(std::int32_t number) const { return number; }
    std::optional<std::int32_t> operator()(Truth truth) const { return truth != 0 ? -1 : 0; }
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
