// Module1's start-up part (see Module1.h for where the rest of the module lives).
#include "app/Module1.h"

#include <memory>

#include "convert/Conversion.h"
#include "ui/Forms.h"

namespace app {

std::vector<std::string> ArgList;
std::int32_t ArgCount = 0;

bool TakeMenuOption() {
  if (ArgCount == 0 || ArgList[0] != kMenuOption) return false;
  ArgList.erase(ArgList.begin());
  --ArgCount;
  return true;
}

bool ChooseFolder(ui::WindowSystem& windows) {
  std::string folder = windows.ChooseFolder(ui::kCaption);
  if (folder.empty()) return false;
  ArgList.assign(1, std::move(folder));
  ArgCount = 1;
  return true;
}

void Main(ui::WindowSystem& windows) {
  // Asked whatever the count, also when there are several arguments.
  const bool folder = convert::FileIO().FolderExists(ArgList[0]) != 0;
  if (folder && ArgCount == 1) windows.ShowModeless(std::make_unique<ui::Form2>(ArgList));
  else windows.ShowModeless(std::make_unique<ui::Form1>(ArgList));
}

}  // namespace app
