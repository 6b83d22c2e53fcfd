#include "WindowSystem.h"

#include "ConversionEnvironment.h"

namespace ui {

WindowSystem::WindowSystem() {
  convert::Environment().let_messages_through = [this] { LetPendingMessagesThrough(); };
}

WindowSystem::~WindowSystem() { convert::Environment().let_messages_through = nullptr; }

}  // namespace ui
