// The developer command in a child process, since it ends V8 for the whole process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/tests/test_support.h"
#include "core/js/v8_test_command.h"

namespace {

TEST(TestV8CommandDeathTest, RunsTheFilesInOrderAndStopsAtAnUnreadableOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir("testv8");
  std::ofstream(dir.file("one")) << "var said = 'one';";
  std::ofstream(dir.file("two")) << "throw said + '-two';";
  EXPECT_EXIT(
      {
        std::exit(test_v8(dir.dir(), "", "missing\ttwo") == -1 ? 3 : 0);
      },
      testing::ExitedWithCode(3), "^Error reading 'missing'\n$");
  EXPECT_EXIT(
      {
        std::exit(test_v8(dir.dir(), "", "one\ttwo") == 0 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "one-two");
}

}  // namespace
