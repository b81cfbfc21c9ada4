// The script file-name check: relative names below the folder pass, escapes do not.
#include <gtest/gtest.h>

#include "common/path_check.h"

TEST(PathCheck, NamesAndEscapes) {
  const struct {
    const char* name;
    bool below;
  } cases[] = {
      {"out.txt", true},
      {"sub/out.txt", true},
      {"a..b", true},
      {"..txt", true},
      {"./out.txt", true},
      {"", false},
      {"/etc/passwd", false},
      {"\\share\\x", false},
      {"C:\\x", false},
      {"..", false},
      {"../out.txt", false},
      {"sub/../../out.txt", false},
      {"sub\\..\\..\\out.txt", false},
      {"sub/..", false},
      {"a\\..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.below, CPathCheck::staysBelow(c.name)) << c.name;
}
