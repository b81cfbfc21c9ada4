// The paper account's daemon and its write journal, as an operator meets them: a start whose
// journal cannot be opened ends with 1 and says why on the terminal; an account id as long as
// its column takes has a journal and its lock; a journal damaged at start keeps what it cannot
// read beside it and logs an error line; a file-size limit makes the journal fail, not the
// daemon end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/store/write_journal.h"
#include "tests/e2e/live_rig.h"

namespace {

using live::LiveTest;
using live::g_started;
using live::kStepSeconds;
using live::readAll;
using live::waitFor;

class JournalTest : public LiveTest {
 protected:
  // The paper account of the account id (a base of its own), on the price daemon's offer and
  // bar blocks, running the kill tests' strategy (JavaScript), its base written.
  void paperAccount(const std::string& account) {
    virtual_.account = account;
    virtual_.script = "kill_e2e_paper";
    virtual_.language = "js";
    virtual_.gap = "0.0500";
    virtual_.shm = "<b shared=\"read\" name=\"" + offerBlock_ + "\">offer</b>"
                   "<b shared=\"read\">pricebar</b>";
    ASSERT_NO_FATAL_FAILURE(writeBase(virtual_));
  }

  // The paper account's journal.
  std::string journalPath() const {
    return CWriteJournal::pathFor(virtual_.env->dir(), virtual_.account);
  }

  // Starts the paper account and waits until its strategy runs.
  void startPaper() {
    ASSERT_NO_FATAL_FAILURE(startDaemon(virtual_));
    ASSERT_TRUE(waitFor([&] { return logged(virtual_, "kill_e2e_paper up"); }))
        << virtual_.run.err << virtual_.env->log();
  }

  // Stops the paper account: it ends with 0.
  void stopPaper() {
    stopDaemon(virtual_);
    EXPECT_EQ(0, virtual_.run.code) << virtual_.run.err << virtual_.env->log();
  }

  // Makes the paper account's journal with what fill appends.
  void makeJournal(const std::function<void(CWriteJournal*)>& fill) {
    CWriteJournal journal(journalPath());
    std::string why;
    ASSERT_EQ(CWriteJournal::OPENED, journal.open(&why)) << why;
    fill(&journal);
  }

  // The files beside the journal in its folder.
  std::vector<std::string> filesBesideJournal() const {
    std::vector<std::string> files;
    const std::filesystem::path journal(journalPath());
    for (const auto& entry : std::filesystem::directory_iterator(journal.parent_path())) {
      if (entry.path() != journal) files.push_back(entry.path().string());
    }
    return files;
  }
};

// A start whose journal cannot be opened does not run without it: exit status 1, and standard
// error names the file and the reason.
TEST_F(JournalTest, AStartWhoseJournalCannotBeOpenedEndsWithOneAndSaysWhy) {
  const struct {
    const char* name;
    bool folder;  // a folder at the journal's path, else a file that is no journal
    const char* reason;
  } cases[] = {{"a folder at the journal's path", true, "Is a directory"},
               {"a file that is no journal", false, "is not a journal of this program"}};
  ASSERT_NO_FATAL_FAILURE(startPriceDaemon());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(paperAccount("live" + std::to_string(getpid()) + "jf"));
    const std::string path = journalPath();
    std::filesystem::create_directories(c.folder ? std::filesystem::path(path)
                                                 : std::filesystem::path(path).parent_path());
    if (!c.folder) std::ofstream(path) << "an operator's notes, not a journal";
    virtual_.run = virtual_.env->run({"--start", "--pass=-"}, std::string(kStartKey) + "\n", 60);
    EXPECT_EQ(1, virtual_.run.code) << virtual_.run.err << virtual_.env->log();
    // The terminal's failure line.
    bool said = false;
    std::istringstream lines(virtual_.run.err);
    for (std::string line; std::getline(lines, line);) {
      said = said || (line.compare(0, 10, "quillmar: ") == 0 &&
                      line.find(path) != std::string::npos &&
                      line.find(c.reason) != std::string::npos &&
                      line.find("does not start") != std::string::npos);
    }
    EXPECT_TRUE(said) << virtual_.run.err;
    if (!c.folder) {
      EXPECT_EQ("an operator's notes, not a journal", readAll(path));
    }
  }
  stopDaemon(plugin_);
}

// An account id of 43 two-byte characters (the column takes 64) has a journal, under a name
// the file system takes, and its lock: a second daemon of the account does not start.
TEST_F(JournalTest, AnAccountIdOfManyTwoByteCharactersHasItsJournalAndLock) {
  std::string account;
  for (int i = 0; i < 43; ++i) account += "\xC3\xA9";
  ASSERT_NO_FATAL_FAILURE(startPriceDaemon());
  ASSERT_NO_FATAL_FAILURE(paperAccount(account));
  ASSERT_NO_FATAL_FAILURE(startPaper());
  std::error_code error;
  EXPECT_TRUE(std::filesystem::is_regular_file(journalPath(), error)) << journalPath() << ": "
                                                                       << error.message();

  ProgramEnv::Run second =
      virtual_.env->run({"--start", "--pass=-"}, std::string(kStartKey) + "\n", 60);
  EXPECT_EQ(1, second.code) << second.err << virtual_.env->log();
  EXPECT_NE(std::string::npos, second.err.find(journalPath() + " is in use by another running "
                                                               "daemon of the account"))
      << second.err;
  stopPaper();
  stopDaemon(plugin_);
}

// A journal whose first entry is damaged (a flipped bit) at start: the daemon starts, an error
// line names the journal, the offset and the kept file, which holds exactly the bytes after
// the header.
TEST_F(JournalTest, ADamagedJournalAtStartIsKeptBesideItAndLogged) {
  ASSERT_NO_FATAL_FAILURE(startPriceDaemon());
  ASSERT_NO_FATAL_FAILURE(paperAccount("live" + std::to_string(getpid()) + "jd"));
  const std::string path = journalPath();
  ASSERT_NO_FATAL_FAILURE(makeJournal([](CWriteJournal* journal) {
    for (uint64_t n = 1; n <= 3; ++n) ASSERT_TRUE(journal->append(n, std::string(30, 'w')));
  }));
  std::string bytes = readAll(path);
  bytes[CWriteJournal::kHeaderSize + 20] ^= 0x01;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  ASSERT_NO_FATAL_FAILURE(startPaper());
  const std::vector<std::string> kept = filesBesideJournal();
  ASSERT_EQ(1u, kept.size());
  EXPECT_EQ(bytes.substr(CWriteJournal::kHeaderSize), readAll(kept[0]));
  const std::string log = virtual_.env->log();
  bool named = false;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    named = named || (line.find("[ERROR]") != std::string::npos &&
                      line.find(path + " cannot be read from byte 8 on") != std::string::npos &&
                      line.find("kept in " + kept[0]) != std::string::npos);
  }
  EXPECT_TRUE(named) << log;
  stopPaper();
  stopDaemon(plugin_);
}

// Under a file-size limit the journal has reached, the daemon runs on: the append past it fails
// (SIGXFSZ is ignored), the journal's error line says so, and the strategy's calls return once
// the database has their writes.
TEST_F(JournalTest, ADaemonUnderAFileSizeLimitKeepsRunning) {
  // Well above what the log reaches in the test.
  const uint64_t limit = 8u << 20;
  ASSERT_NO_FATAL_FAILURE(startPriceDaemon());
  ASSERT_NO_FATAL_FAILURE(paperAccount("live" + std::to_string(getpid()) + "jl"));
  const std::string path = journalPath();
  // Entries all written, up to 8 bytes short of the limit: any next entry passes it.
  ASSERT_NO_FATAL_FAILURE(makeJournal([&](CWriteJournal* journal) {
    const uint64_t entryHead = 17;  // length, checksum, type and number
    const uint64_t target = limit - 8 - entryHead;  // before the done mark
    uint64_t number = 0;
    for (uint64_t size = CWriteJournal::kHeaderSize; size < target;) {
      const uint64_t payload = std::min<uint64_t>(65536, target - size - entryHead);
      ASSERT_TRUE(journal->append(++number, std::string(payload, 'p')));
      size += entryHead + payload;
    }
    journal->markDone(number);
  }));
  ASSERT_EQ(limit - 8, std::filesystem::file_size(path));

  // The daemon inherits the limit from this process, which writes nothing meanwhile.
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  struct rlimit small = {limit, saved.rlim_max};
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  startDaemon(virtual_);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  ASSERT_GT(virtual_.run.pid, 0);

  // Whether the daemon has ended, leaving it to be waited for.
  const auto ended = [&] {
    siginfo_t info = {};
    return waitid(P_PID, virtual_.run.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == virtual_.run.pid;
  };
  EXPECT_TRUE(waitFor([&] { return logged(virtual_, "kill_e2e_paper done") || ended(); }))
      << virtual_.env->log();
  ASSERT_FALSE(ended()) << virtual_.env->log();
  EXPECT_TRUE(logged(virtual_, "the journal " + path + " cannot be written (File too large)"))
      << virtual_.env->log();
  EXPECT_LE(std::filesystem::file_size(path), limit);
  const std::string status = readAll("/proc/" + std::to_string(virtual_.run.pid) + "/status");
  const size_t at = status.find("SigIgn:");
  ASSERT_NE(std::string::npos, at) << status;
  const unsigned long long ignored = std::stoull(status.substr(at + 7), nullptr, 16);
  EXPECT_TRUE(ignored & (1ull << (SIGXFSZ - 1))) << status.substr(at, 30);
  stopPaper();
  stopDaemon(plugin_);
}

}  // namespace
