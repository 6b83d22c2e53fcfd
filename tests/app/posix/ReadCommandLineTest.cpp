// The arguments as POSIX hands them over.
#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace {

using Arguments = std::vector<std::string>;

TEST(ReadCommandLine, TakesThePlatformsArgumentsAsTheyStand) {
  // The embedded quotes and the double space would change if the arguments were joined and split
  // again. The strings are not const because argv needs writable characters.
  std::string program = "brenvoxa", quoted = "say \"hi\".txt", spaced = "a  b", option = "-style";
  char* argv[] = {program.data(), quoted.data(), spaced.data(), option.data(), nullptr};
  Arguments list;
  // The count leaves out the program name, so four entries give three.
  EXPECT_EQ(app::ReadCommandLine(4, argv, list), 3);
  EXPECT_EQ(list, (Arguments{quoted, spaced, option}));

  Arguments none;
  EXPECT_EQ(app::ReadCommandLine(1, argv, none), 0);
  EXPECT_TRUE(none.empty());
}

}  // namespace
