// CLogger's log folder: made on first use when it is missing, with its parents; a path that
// cannot become a folder fails the open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/logger.h"
#include "test_support.h"

namespace {

TEST(LoggerFolder, MissingFolderIsMadeAndUnusablePathFails) {
  struct Case {
    const char* name;
    const char* folder;  // below the scratch folder, with its trailing "/"
    int result;
  };
  const Case cases[] = {
      {"missing", "logs/", 0},
      {"missing with parents", "var/log/quillmar/", 0},
      {"existing", "present/", 0},
      {"below a plain file", "plain/logs/", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("logger-folder");
    std::filesystem::create_directories(dir.file("present"));
    std::ofstream(dir.file("plain")) << "not a folder";
    CLogger logger("info");
    const std::string folder = dir.dir() + c.folder;
    EXPECT_EQ(c.result, logger.initLogger(folder.c_str(), "quillmar", "daily", false));
    if (c.result == 0) {
      logger.info("written");
      logger.closeLogger();
      int files = 0;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++files;
      }
      EXPECT_EQ(1, files);
    }
  }
}

}  // namespace
