// The folder tree that the EnumFile cases walk, shared by the portable and the POSIX-only cases.
#pragma once

#include "fileio/FileIOC.h"
#include "tests/support/TestSupport.h"

namespace testing_support {

class EnumFile : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    for (auto folder : {"top/sub1/deep", "top/sub2"}) MakeFolders(At(folder));
    for (auto file : {"top/a.txt", "top/sub1/b.txt", "top/sub1/deep/c.txt", "top/sub2/d.txt"}) WriteFile(At(file), "x");
  }
  fileio::FileIOC io;
};

}  // namespace testing_support
