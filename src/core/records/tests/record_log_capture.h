// A real logger in a fresh folder, set as the records' logger for the scope, so tests can
// read what a record reported.
#ifndef QUILLMAR_CORE_RECORDS_TESTS_RECORD_LOG_CAPTURE_H_
#define QUILLMAR_CORE_RECORDS_TESTS_RECORD_LOG_CAPTURE_H_

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/logger.h"
#include "core/records/record_log.h"

class RecordLogCapture {
 public:
  RecordLogCapture() : logger_(new CLogger("debug")) {
    char tmpl[] = "/tmp/records-noteXXXXXX";
    if (mkdtemp(tmpl) == nullptr) ADD_FAILURE() << "mkdtemp";
    dir_ = tmpl;
    EXPECT_EQ(0, logger_->initLogger((dir_ + "/").c_str(), "rec", "daily", false));
    CRecordLog::setLogger(logger_.get());
  }
  ~RecordLogCapture() {
    CRecordLog::setLogger(nullptr);
    logger_.reset();
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }
  RecordLogCapture(const RecordLogCapture&) = delete;
  RecordLogCapture& operator=(const RecordLogCapture&) = delete;

  // Everything logged so far, all files of the folder together.
  std::string text() {
    logger_->closeLogger();
    std::string all;
    DIR* d = opendir(dir_.c_str());
    if (d == nullptr) return all;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::ifstream in(dir_ + "/" + name);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    closedir(d);
    return all;
  }

 private:
  std::unique_ptr<CLogger> logger_;
  std::string dir_;
};

#endif  // QUILLMAR_CORE_RECORDS_TESTS_RECORD_LOG_CAPTURE_H_
