/*
 * Builds a conversion environment whose message hook calls this window layer, which must outlive
 * it.
 */
#include "ui/WindowSystem.h"

namespace ui {

convert::ConversionEnvironment WindowSystem::RunEnvironment() {
  convert::ConversionEnvironment environment;
  environment.let_messages_through = [this] { LetPendingMessagesThrough(); };
  return environment;
}

}  // namespace ui
