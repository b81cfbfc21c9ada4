// Reference counting, position and output of the record base.
#include "core/records/tbl_base.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/logger.h"

namespace {

// A record that counts its deletions and may carry a dump text.
class Probe : public CTblBase {
 public:
  Probe(std::atomic<int>* deleted, std::string dump) : deleted_(deleted), dump_(std::move(dump)) {}
  ~Probe() override { deleted_->fetch_add(1); }
  int64_t release() override {
    int64_t n = subRef();
    if (n == 0) delete this;
    return n;
  }
  std::string toString() const override { return dump_; }

 private:
  std::atomic<int>* deleted_;
  std::string dump_;
};

// A record that overrides nothing but release.
class Bare : public CTblBase {
 public:
  int64_t release() override {
    int64_t n = subRef();
    if (n == 0) delete this;
    return n;
  }
};

TEST(TblBase, CountsReferencesAndDeletesAtZero) {
  std::atomic<int> deleted{0};
  Probe* p = new Probe(&deleted, "");
  EXPECT_EQ(-1, p->getPos());
  EXPECT_EQ(2, p->addRef());
  EXPECT_EQ(1, p->release());
  EXPECT_EQ(0, deleted.load());
  EXPECT_EQ(0, p->release());
  EXPECT_EQ(1, deleted.load());
}

TEST(TblBase, SubRefNeverDeletes) {
  std::atomic<int> deleted{0};
  Probe* p = new Probe(&deleted, "");
  EXPECT_EQ(0, p->subRef());
  EXPECT_EQ(0, deleted.load());
  delete p;
}

TEST(TblBase, CopyStartsAsANewRecord) {
  std::atomic<int> deleted{0};
  Probe* p = new Probe(&deleted, "x");
  p->setPos(5);
  p->addRef();
  Probe* copy = new Probe(*p);
  EXPECT_EQ(-1, copy->getPos());
  EXPECT_EQ(0, copy->release());
  EXPECT_EQ(1, p->release());
  EXPECT_EQ(0, p->release());
  EXPECT_EQ(2, deleted.load());
}

TEST(TblBase, BaseFormsAreEmptyAndStreamOutAddsALineEnd) {
  Bare* b = new Bare();
  EXPECT_EQ("", b->toString());
  EXPECT_EQ("", b->toXmlText());
  EXPECT_EQ("", b->toJsonText());
  EXPECT_EQ(0, b->getTime());
  std::ostringstream os;
  b->out(os);
  EXPECT_EQ("\n", os.str());
  b->release();

  std::atomic<int> deleted{0};
  Probe* p = new Probe(&deleted, "\n>>>> dump");
  os.str("");
  os << *p;
  EXPECT_EQ("\n>>>> dump\n", os.str());
  p->release();
}

// Reads every file of a folder into one text.
std::string readFolder(const std::string& dir) {
  std::string all;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return all;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::ifstream in(dir + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  closedir(d);
  return all;
}

TEST(TblBase, LoggerOutWritesAtTheLoggersLevelOrTheGivenOne) {
  char tmpl[] = "/tmp/records-logXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  std::string dir = tmpl;
  {
    CLogger logger("warn");
    ASSERT_EQ(0, logger.initLogger((dir + "/").c_str(), "rec", "daily", false));
    std::atomic<int> deleted{0};
    Probe* p = new Probe(&deleted, "dump-at-own-level");
    logger << *p;
    Probe* q = new Probe(&deleted, "dump-at-debug");
    q->out(logger, static_cast<CLogger::LoggerLevel>(3));
    Probe* r = new Probe(&deleted, "dump-at-error");
    r->out(logger, static_cast<CLogger::LoggerLevel>(0));
    p->release();
    q->release();
    r->release();
    logger.closeLogger();
  }
  std::string text = readFolder(dir);
  EXPECT_NE(std::string::npos, text.find("[WARN] ")) << text;
  EXPECT_NE(std::string::npos, text.find(" dump-at-own-level\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("dump-at-debug")) << text;
  EXPECT_NE(std::string::npos, text.find("[ERROR] ")) << text;
  EXPECT_NE(std::string::npos, text.find(" dump-at-error\n")) << text;
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(0, system(cmd.c_str()));
}

// Many holders on many threads: exactly one release reaches zero and deletes.
TEST(TblBaseConcurrency, ExactlyOneReleaseDeletes) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  for (int trial = 0; trial < 20; ++trial) {
    std::atomic<int> deleted{0};
    std::atomic<int> zeros{0};
    Probe* p = new Probe(&deleted, "");
    for (int i = 1; i < kThreads; ++i) p->addRef();  // one reference per thread
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([p, &zeros] {
        for (int r = 0; r < kRounds; ++r) {
          p->addRef();
          p->release();
        }
        if (p->release() == 0) zeros.fetch_add(1);
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(1, zeros.load());
    EXPECT_EQ(1, deleted.load());
  }
}

}  // namespace
