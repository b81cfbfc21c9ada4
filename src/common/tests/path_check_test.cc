// The script file-name checks: relative names below the folder pass, escapes do not, and a
// file opened below a folder never lands outside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/path_check.h"
#include "common/tests/test_support.h"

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

// Opening a script's file below a folder: links that lead out of it, a link or a special file
// in place of the file, and names that escape are refused; what stays inside is written.
TEST(PathCheck, OpenBelowRefusesWhatLeadsOutside) {
  ScratchDir dir("path-check-open");
  namespace fs = std::filesystem;
  linkTmpOutside(dir.dir());
  fs::create_directories(dir.file("tmp/sub"));
  fs::create_directory_symlink(dir.file("tmp/sub"), dir.file("tmp/inner"));
  fs::create_symlink("../outside", dir.file("tmp/sub/up"));
  ASSERT_EQ(0, mkfifo(dir.file("tmp/fifo").c_str(), 0600));
  // The folder itself may be a link: what counts is where it resolves to.
  fs::create_directory_symlink(dir.file("tmp"), dir.file("tmplink"));

  const struct {
    const char* folder;
    const char* name;
    const char* lands;  // the file written, below the scratch folder; null when refused
  } cases[] = {
      {"tmp/", "plain.txt", "tmp/plain.txt"},
      {"tmp/", "sub/deep.txt", "tmp/sub/deep.txt"},
      {"tmp/", "inner/via-inner.txt", "tmp/sub/via-inner.txt"},
      {"tmplink/", "through-link.txt", "tmp/through-link.txt"},
      {"tmp/", "linkdir/x.txt", nullptr},
      {"tmp/", "f.txt", nullptr},
      {"tmp/", "sub/up/y.txt", nullptr},
      {"tmp/", "fifo", nullptr},
      {"tmp/", "sub", nullptr},
      {"tmp/", "missing/z.txt", nullptr},
      {"tmp/", "../outside/w.txt", nullptr},
      {"tmp/", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* file = CPathCheck::openBelow(dir.file(c.folder) + "/", c.name, false);
    EXPECT_EQ(c.lands != nullptr, file != nullptr);
    if (file == nullptr) continue;
    fputs("one", file);
    fclose(file);
    // Appending keeps what is there.
    file = CPathCheck::openBelow(dir.file(c.folder) + "/", c.name, true);
    ASSERT_NE(nullptr, file);
    fputs("two", file);
    fclose(file);
    std::ifstream in(dir.file(c.lands));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("onetwo", text);
  }
  EXPECT_TRUE(outsideUntouched(dir.dir()));
  EXPECT_FALSE(fs::exists(dir.file("outside/y.txt")));
  EXPECT_FALSE(fs::exists(dir.file("outside/w.txt")));
}
