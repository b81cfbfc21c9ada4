// The write queue's journal against a real server: a process killed the moment its last call
// returns loses none of its writes once a new queue on the same journal has written what the
// journal holds, whether the database answered at once, slowly, not at all, or the journal
// could not be written; a torn last entry is left out, any other damage kept beside the journal
// and reported; one process at a time uses a journal; every account id has a file name of its
// own within the limit; a save with a hung host ends by its deadline and leaves its writes to
// the next start.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/records/tbl_account.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/job_bytes.h"
#include "core/store/trade_rows.h"
#include "core/store/unwritten_trades.h"
#include "core/store/write_journal.h"
#include "db_test_support.h"
#include "mysql/tests/db_fault_proxy.h"

namespace {

using Clock = std::chrono::steady_clock;

const long kTime = 1709615229;  // 2024/03/05 14:07:09 in Tokyo

// A scratch folder of the test's own, made afresh.
std::string scratch(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(QUILLMAR_BINARY_DIR) / "test-scratch" /
                                    (name + "." + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

std::unique_ptr<CWriteJournal> openJournal(const std::string& path) {
  std::unique_ptr<CWriteJournal> journal(new CWriteJournal(path));
  std::string why;
  EXPECT_EQ(CWriteJournal::OPENED, journal->open(&why)) << why;
  return journal;
}

// A bought trade of the account.
CTblTrade* tradeOf(const std::string& tradeId, const std::string& accountId) {
  return boughtTrade(tradeId, accountId, kTime);
}

// What the writing process queues: every kind of write, each leaving rows to count.
void queueEveryKind(CFxData* store, const std::string& account) {
  CWriteQueue* queue = store->getWriteQueue();
  CTradeRows* rows = store->getTradeRows();
  for (const char* id : {"O1", "O2", "O3"}) queue->addStatement(orderInsert(id, account));
  std::vector<std::unique_ptr<CTblTrade, void (*)(CTblTrade*)>> trades;
  for (const char* id : {"T1", "T2", "T3"}) {
    trades.emplace_back(tradeOf(id, account), [](CTblTrade* t) { t->release(); });
    rows->insertRow(*trades.back());
  }
  // The first trade closed.
  std::unique_ptr<CTblTrade, void (*)(CTblTrade*)> closed(new CTblTrade(*trades[0]),
                                                          [](CTblTrade* t) { t->release(); });
  closed->setLoginId("user1");
  closed->setClose(1.2);
  closed->setPL(1000);
  closed->setCloseTime(kTime + 600);
  CTradeRows::fillCloseOrderId(closed.get());
  rows->writeRow(*closed, CTradeRows::closingColumns(*closed));
  CTblAccount balance;
  balance.setAccountID(account.c_str());
  balance.setBalance(9996);
  queue->addRecord(balance);
  queue->addTransaction({orderInsert("O4", account), orderInsert("O5", account)});
  // Two contexts of the second trade's opening order.
  std::vector<CTblTsContext*> contexts;
  for (const char* cls : {"open", "close"}) {
    CTblTsContext* context = new CTblTsContext();
    context->getIndicator().Class = cls;
    context->getIndicator().Title = std::string("rsi,") + cls + account;
    context->getIndicator().values = {1.5, 2.5};
    context->setTradeMethodName("cross");
    contexts.push_back(context);
  }
  store->addTsContextList("OT2", contexts, true);
  store->saveTsContext(trades[1].get(), true);
}

// How the host behaves while the child writes.
enum class Host { kAnswering, kSlow, kHung };

struct KillCase {
  const char* name;
  Host host;
  bool journalWritable;
};

class WriteJournalTest : public DbTest {
 protected:
  // Checks that the account's rows are those queueEveryKind writes, each there once.
  void expectEveryRowOnce(const std::string& account) {
    const std::string acc = "`AccountID`=" + CTextEscape::sqlQuoted(account);
    for (const char* id : {"O1", "O2", "O3", "O4", "O5"}) {
      EXPECT_EQ(1u, countRows("Order", acc + " AND `OrderID`='" + id + "'")) << id;
    }
    for (const char* id : {"T1", "T2", "T3"}) {
      EXPECT_EQ(1u, countRows("Trade", acc + " AND `TradeID`='" + id + "'")) << id;
    }
    EXPECT_EQ(1u, countRows("Trade", acc + " AND `TradeID`='T1' AND `Close`=1.2 AND "
                                           "`CloseOrderID`='0'"));
    EXPECT_EQ(1u, countRows("Account", acc + " AND `Balance`=9996"));
    EXPECT_EQ(2u, countRows("TsContext", acc + " AND `TradeID`='T2'"));
  }

  // A store on the test server (directly) with the journal, its earlier writes replayed and
  // written: false when they could not all be written in a minute.
  bool replay(const std::string& journalPath, CFxData** out) {
    CFxData* store = new CFxData(log_.logger(), mysql_.get());
    store->getWriteQueue()->setJournal(openJournal(journalPath));
    store->getWriteQueue()->replayJournal();
    const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    while (store->getWriteQueue()->settle(end) != 0 && Clock::now() < end) {
    }
    *out = store;
    return store->getWriteQueue()->size() == 0;
  }
};

// The writing process: a store through a fault proxy, the host set as the case says once
// connected, every kind of write queued; it tells the parent the longest call in
// milliseconds through the pipe once its last call returned, then waits to be killed.
[[noreturn]] void writeThenWait(const TestDbEnv& env, const KillCase& c,
                                const std::string& journalPath, const std::string& logDir,
                                const std::string& account, int pipeOut) {
  CLogger logger(c.journalWritable ? "debug" : "error");
  logger.initLogger(logDir.c_str(), "child", "daily", false);
  DbFaultProxy proxy(env.host, std::atoi(env.port.c_str()));
  CMysql mysql(&logger, std::string(QUILLMAR_BINARY_DIR) + "/");
  const std::string host = "127.0.0.1:" + std::to_string(proxy.port());
  if (mysql.connect(env.name.c_str(), host.c_str(), env.user.c_str(), env.password.c_str()) !=
      0) {
    _exit(3);
  }
  CFxData store(&logger, &mysql);
  std::unique_ptr<CWriteJournal> journal(new CWriteJournal(journalPath));
  std::string why;
  if (journal->open(&why) != CWriteJournal::OPENED) _exit(4);
  if (!c.journalWritable) {
    // A full disk: no file may grow past 4 KiB, which the journal already holds in written
    // entries and the log (errors only) does not reach.
    uint64_t number = 0;
    while (std::filesystem::file_size(journalPath) < 4096) {
      if (!journal->append(++number, std::string(100, 'f'))) _exit(5);
    }
    journal->markDone(number);
    journal.reset(new CWriteJournal(journalPath));
    if (journal->open(&why) != CWriteJournal::OPENED) _exit(4);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(5);
  }
  store.getWriteQueue()->setJournal(std::move(journal));
  if (c.host == Host::kSlow) proxy.delay(500, 2000);
  if (c.host == Host::kHung) proxy.silent();
  // All the calls together.
  const Clock::time_point begin = Clock::now();
  queueEveryKind(&store, account);
  const long longest = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count());
  logger.flush();
  const std::string said = std::to_string(longest) + "\n";
  if (write(pipeOut, said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(6);
  for (;;) pause();
}

// Kills the child the moment it says its calls returned: the milliseconds the calls took,
// or -1 when it did not say so within the bound.
long killOnWord(pid_t child, int pipeIn, int boundSeconds) {
  pollfd p{pipeIn, POLLIN, 0};
  std::string said;
  char buffer[64];
  if (poll(&p, 1, boundSeconds * 1000) == 1) {
    const ssize_t n = read(pipeIn, buffer, sizeof buffer);
    kill(child, SIGKILL);
    if (n > 0) said.assign(buffer, static_cast<size_t>(n));
  } else {
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return said.empty() ? -1 : std::atol(said.c_str());
}

// Killed the moment its last call returns, the writing process loses nothing: a new queue on
// the journal writes what the killed one had not, and every row is in its table once.
TEST_F(WriteJournalTest, AKilledWritersCallsAreAllWrittenAfterTheReplay) {
  const KillCase cases[] = {
      {"the database answering at once", Host::kAnswering, true},
      {"every statement taking 0.5 to 2 s", Host::kSlow, true},
      {"the host hung on an open connection", Host::kHung, true},
      {"a journal that cannot be written, the database slow", Host::kSlow, false},
  };
  int index = 0;
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = scratch("journal-kill-" + std::to_string(index));
    const std::string account = key("jk") + std::to_string(index++);
    const std::string journalPath = CWriteJournal::pathFor(dir, account);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      writeThenWait(env_, c, journalPath, dir, account, fds[1]);
    }
    close(fds[1]);
    // Calls that wait for a slow database take at most 10 statements of 2 s.
    const long took = killOnWord(child, fds[0], 120);
    close(fds[0]);
    ASSERT_GE(took, 0) << "the writing process never said its calls returned";
    if (c.journalWritable) {
      // Journalled, no call waits on the database, however it answers.
      EXPECT_LT(took, 1000) << "the calls took " << took << " ms";
    } else {
      // The first call could not journal its write: it returned once the table had it.
      EXPECT_EQ(1u, countRows("Order", "`AccountID`=" + CTextEscape::sqlQuoted(account) +
                                           " AND `OrderID`='O1'"));
      bool named = false;
      for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".log") continue;
        std::ifstream log(entry.path());
        for (std::string line; std::getline(log, line);) {
          named = named || (line.find("[ERROR]") != std::string::npos &&
                            line.find(journalPath) != std::string::npos);
        }
      }
      EXPECT_TRUE(named) << "no error line names the journal " << journalPath;
    }
    CFxData* store = nullptr;
    EXPECT_TRUE(replay(journalPath, &store));
    std::unique_ptr<CFxData> hold(store);
    expectEveryRowOnce(account);
    // All written: the journal is emptied.
    EXPECT_FALSE(store->getWriteQueue()->journal()->holdsEntries());
  }
}

// The file's bytes ("" when it is missing).
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The files beside the journals of the journal's folder, each with its bytes.
std::map<std::string, std::string> filesBeside(const std::string& journalPath) {
  std::map<std::string, std::string> files;
  const std::filesystem::path journal(journalPath);
  for (const auto& entry : std::filesystem::directory_iterator(journal.parent_path())) {
    if (entry.path().extension() == ".journal") continue;
    files[entry.path().string()] = fileBytes(entry.path());
  }
  return files;
}

// Writes the file with the bytes alone.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The text n times over.
std::string times(int n, const std::string& text) {
  std::string all;
  for (int i = 0; i < n; ++i) all += text;
  return all;
}

// Puts the number little-endian into four bytes at the offset.
void putLength(std::string* file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*file)[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// A journal cut short inside its last entry, as a kill during the append leaves it, keeps every
// entry before it, says nothing and keeps nothing beside it, and entries appended after it read
// back.
TEST_F(WriteJournalTest, ATornLastEntryIsLeftOut) {
  const std::string dir = scratch("journal-torn");
  const std::string path = CWriteJournal::pathFor(dir, "acc");
  // How many bytes of the last entry remain.
  struct Cut {
    const char* name;
    size_t keep;
  } cuts[] = {{"within its length", 2}, {"within its checksum", 6}, {"within its payload", 20}};
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    std::filesystem::remove(path);
    uint64_t whole = 0;
    {
      std::unique_ptr<CWriteJournal> journal = openJournal(path);
      ASSERT_TRUE(journal->append(1, "first"));
      ASSERT_TRUE(journal->append(2, "second"));
      whole = std::filesystem::file_size(path);
      ASSERT_TRUE(journal->append(3, std::string(40, 'x')));
    }
    std::filesystem::resize_file(path, whole + cut.keep);
    {
      CWriteJournal journal(path);
      std::string why = "unset";
      ASSERT_EQ(CWriteJournal::OPENED, journal.open(&why)) << why;
      EXPECT_EQ("", why);
      const std::vector<CWriteJournal::Entry> pending = journal.takePending();
      ASSERT_EQ(2u, pending.size());
      EXPECT_EQ("first", pending[0].second);
      EXPECT_EQ("second", pending[1].second);
      EXPECT_EQ(2u, journal.lastNumber());
      ASSERT_TRUE(journal.append(3, "third"));
    }
    EXPECT_TRUE(filesBeside(path).empty());
    std::unique_ptr<CWriteJournal> journal = openJournal(path);
    const std::vector<CWriteJournal::Entry> pending = journal->takePending();
    ASSERT_EQ(3u, pending.size());
    EXPECT_EQ("third", pending[2].second);
  }
}

// A journal damaged other than by a torn last entry (a disk fault, a fault of our own): the
// entries before the damage are given, every byte from the damage on is copied into a new file
// beside the journal (mode 0600, never one kept earlier) before the journal is cut, and the
// open's text names the journal, the offset, the size and that file. Entries appended after
// it read back.
TEST(WriteJournalDamage, EveryByteTheOpenCannotUseIsKeptAndReported) {
  // Offsets of six entries and of their end, in the file as written.
  typedef std::vector<size_t> Starts;
  const struct {
    const char* name;
    std::string account;
    size_t readable;  // entries before the damage
    void (*damage)(std::string* file, const Starts& starts);
  } cases[] = {
      {"a flipped bit in entry 2 of 6", "acc", 1,
       [](std::string* f, const Starts& s) { (*f)[s[1] + 20] ^= 0x04; }},
      {"entry 2's length beyond any entry", "acc", 1,
       [](std::string* f, const Starts& s) { putLength(f, s[1], 0xFFFFFFF0u); }},
      {"entry 3's length running past the end, whole entries after it", "acc", 2,
       [](std::string* f, const Starts& s) { putLength(f, s[2], 1u << 20); }},
      {"entry 4's length shorter than an entry's head", "acc", 3,
       [](std::string* f, const Starts& s) { putLength(f, s[3], 3); }},
      {"garbage after the six entries", "acc", 6,
       [](std::string* f, const Starts&) { f->append(40, 'x'); }},
      {"a byte of the last entry's payload changed", "acc", 5,
       [](std::string* f, const Starts&) { (*f)[f->size() - 5] ^= 0x20; }},
      // The journal's name is as long as a name may be: the kept file's name is shortened.
      {"a flipped bit in entry 2, the journal's name at the limit",
       "a" + times(41, "\xC3\xA9"), 1,
       [](std::string* f, const Starts& s) { (*f)[s[1] + 20] ^= 0x04; }},
  };
  const std::string dir = scratch("journal-damaged");
  // Every file kept so far, to see that none is written over.
  std::map<std::string, std::string> kept;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = CWriteJournal::pathFor(dir, c.account);
    std::filesystem::remove(path);
    Starts starts;
    {
      std::unique_ptr<CWriteJournal> journal = openJournal(path);
      for (uint64_t n = 1; n <= 6; ++n) {
        starts.push_back(std::filesystem::file_size(path));
        ASSERT_TRUE(journal->append(n, std::string(20 + n, static_cast<char>('a' + n))));
      }
      starts.push_back(std::filesystem::file_size(path));
    }
    std::string file = fileBytes(path);
    c.damage(&file, starts);
    writeBytes(path, file);
    const std::string unusable = file.substr(starts[c.readable]);

    {
      CWriteJournal journal(path);
      std::string why;
      ASSERT_EQ(CWriteJournal::OPENED, journal.open(&why)) << why;
      const std::vector<CWriteJournal::Entry> pending = journal.takePending();
      ASSERT_EQ(c.readable, pending.size());
      for (size_t i = 0; i < pending.size(); ++i) {
        EXPECT_EQ(i + 1, pending[i].first);
        EXPECT_EQ(std::string(21 + i, static_cast<char>('b' + i)), pending[i].second);
      }
      // Exactly one new file beside the journal, holding exactly the unusable bytes.
      std::map<std::string, std::string> now = filesBeside(path);
      std::string added;
      for (const auto& f : now) {
        if (kept.count(f.first) == 0) {
          EXPECT_EQ("", added) << "a second new file " << f.first;
          added = f.first;
        } else {
          EXPECT_EQ(kept[f.first], f.second) << "a file kept earlier changed: " << f.first;
        }
      }
      ASSERT_NE("", added) << "nothing kept beside the journal";
      EXPECT_EQ(unusable, now[added]);
      EXPECT_LE(std::filesystem::path(added).filename().string().size(), 255u);
      struct stat st;
      ASSERT_EQ(0, stat(added.c_str(), &st));
      EXPECT_EQ(0600u, st.st_mode & 0777);
      kept[added] = unusable;
      for (const std::string& part :
           {path, "byte " + std::to_string(starts[c.readable]),
            std::to_string(unusable.size()) + " bytes", "kept in " + added}) {
        EXPECT_NE(std::string::npos, why.find(part)) << part << " not in: " << why;
      }
      // Cut at once: the unusable part is not kept again by the next open.
      EXPECT_EQ(starts[c.readable], std::filesystem::file_size(path));
      ASSERT_TRUE(journal.append(7, "seventh"));
    }
    CWriteJournal journal(path);
    std::string why;
    ASSERT_EQ(CWriteJournal::OPENED, journal.open(&why)) << why;
    EXPECT_EQ("", why);
    const std::vector<CWriteJournal::Entry> pending = journal.takePending();
    ASSERT_EQ(c.readable + 1, pending.size());
    EXPECT_EQ("seventh", pending.back().second);
    EXPECT_EQ(kept.size(), filesBeside(path).size());
  }
}

// A file that is no journal of this program is left as it is, whatever its size.
TEST(WriteJournalDamage, AFileThatIsNoJournalIsLeftAlone) {
  const std::string path = CWriteJournal::pathFor(scratch("journal-foreign"), "acc");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  for (const std::string& bytes : {std::string("abc"), std::string("not a journal at all")}) {
    SCOPED_TRACE(bytes);
    writeBytes(path, bytes);
    CWriteJournal journal(path);
    std::string why;
    EXPECT_EQ(CWriteJournal::FAILED, journal.open(&why));
    EXPECT_NE(std::string::npos, why.find("not a journal")) << why;
    EXPECT_EQ(bytes, fileBytes(path));
  }
}

// Done marks and the emptying: what is marked done is not given again.
TEST_F(WriteJournalTest, WrittenEntriesAreNotGivenAgain) {
  const std::string path = CWriteJournal::pathFor(scratch("journal-done"), "acc");
  {
    std::unique_ptr<CWriteJournal> journal = openJournal(path);
    for (uint64_t n = 1; n <= 3; ++n) ASSERT_TRUE(journal->append(n, "job" + std::to_string(n)));
    journal->markDone(2);
  }
  {
    std::unique_ptr<CWriteJournal> journal = openJournal(path);
    const std::vector<CWriteJournal::Entry> pending = journal->takePending();
    ASSERT_EQ(1u, pending.size());
    EXPECT_EQ(3u, pending[0].first);
    EXPECT_EQ("job3", pending[0].second);
    journal->clear();
    EXPECT_FALSE(journal->holdsEntries());
  }
  EXPECT_EQ(CWriteJournal::kHeaderSize, std::filesystem::file_size(path));
  std::unique_ptr<CWriteJournal> journal = openJournal(path);
  EXPECT_TRUE(journal->takePending().empty());
}

// A journal another process holds is refused, and taken once that process is gone.
TEST_F(WriteJournalTest, AJournalHeldByAnotherProcessIsRefused) {
  const std::string path = CWriteJournal::pathFor(scratch("journal-held"), "acc");
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CWriteJournal journal(path);
    std::string why;
    const char word = journal.open(&why) == CWriteJournal::OPENED ? 'y' : 'n';
    if (write(fds[1], &word, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(fds[1]);
  char word = 0;
  ASSERT_EQ(1, read(fds[0], &word, 1));
  close(fds[0]);
  ASSERT_EQ('y', word);
  CWriteJournal second(path);
  std::string why;
  EXPECT_EQ(CWriteJournal::HELD, second.open(&why));
  EXPECT_NE(std::string::npos, why.find(path)) << why;
  EXPECT_NE(std::string::npos, why.find("in use")) << why;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  CWriteJournal third(path);
  EXPECT_EQ(CWriteJournal::OPENED, third.open(&why)) << why;
}

// The entries' checksum is the IEEE CRC-32, over short and long texts alike.
TEST(WriteJournalChecksum, IsTheCrc32OfTheBytes) {
  EXPECT_EQ(0xCBF43926u, CWriteJournal::checksum("123456789", 9));
  EXPECT_EQ(0u, CWriteJournal::checksum("", 0));
  EXPECT_EQ(0x414FA339u, CWriteJournal::checksum("The quick brown fox jumps over the lazy dog", 43));
  const std::string a(1000, 'a');
  EXPECT_EQ(0x9A38DA03u, CWriteJournal::checksum(a.data(), a.size()));
  // The same bytes give the same sum whatever their alignment.
  const std::string shifted = "x" + a;
  EXPECT_EQ(CWriteJournal::checksum(a.data(), a.size()),
            CWriteJournal::checksum(shifted.data() + 1, a.size()));
}

// The account id cannot lead the journal out of its folder.
TEST(WriteJournalPath, AnAccountIdStaysInsideTheFolder) {
  const struct {
    const char* account;
    const char* path;
  } cases[] = {{"acc-1_x.y", "/b/journal/acc-1_x.y.journal"},
               {"../etc/x", "/b/journal/%2E.%2Fetc%2Fx.journal"},
               {".hidden", "/b/journal/%2Ehidden.journal"},
               {"", "/b/journal/%.journal"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.path, CWriteJournal::pathFor("/b/", c.account)) << c.account;
  }
}

// Every account id the 64-character column holds gets a file name within the 255-byte limit
// of its own: an id whose name is too long is shortened with a digest of the id, so ids that
// differ only past the shortened head still get files apart; an id whose name fits keeps it.
TEST(WriteJournalPath, EveryAccountIdGetsANameWithinTheLimitOfItsOwn) {
  const std::string e = "\xC3\xA9";   // two bytes, %C3%A9 in a name
  const std::string g = "\xF0\x9D\x84\x9E";  // four bytes
  const struct {
    const char* name;
    std::string account;
    std::string whole;  // the name it keeps, or empty when it is shortened
  } cases[] = {
      {"64 two-byte characters", times(64, e), ""},
      {"63 two-byte characters and another last", times(63, e) + "\xC3\xA8", ""},
      {"43 two-byte characters", times(43, e), ""},
      {"42 two-byte characters and another last", times(42, e) + "\xC3\xA8", ""},
      {"64 four-byte characters", times(64, g), ""},
      {"64 escaped one-byte characters", times(64, "%"), times(64, "%25") + ".journal"},
      {"an escaped name of 247 bytes", "a" + times(41, e),
       "a" + times(41, "%C3%A9") + ".journal"},
      {"an escaped name of 248 bytes", "ab" + times(41, e), ""},
      {"64 plain characters", times(64, "a"), times(64, "a") + ".journal"},
  };
  std::set<std::string> names;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = CWriteJournal::pathFor("/b/", c.account);
    ASSERT_EQ(0u, path.compare(0, 11, "/b/journal/")) << path;
    const std::string name = path.substr(11);
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_EQ(std::string::npos, name.find('/')) << name;
    EXPECT_EQ(".journal", name.substr(name.size() - 8)) << name;
    if (!c.whole.empty()) {
      EXPECT_EQ(c.whole, name);
    }
    EXPECT_TRUE(names.insert(name).second) << "a second id with the name " << name;
    EXPECT_EQ(path, CWriteJournal::pathFor("/b/", c.account));
  }
}

// A trade keeps every field through its byte form, and a damaged form makes no job.
TEST(WriteJobBytes, ATradeKeepsEveryFieldAndADamagedFormMakesNoJob) {
  ScopedTz tz("Asia/Tokyo");
  CTblTrade trade;
  const char* texts[] = {"T9", "acc", "7", "EUR/USD", "S", "kind", "q", "OO", "OOR",
                         "CO", "COR", "SO", "SOR", "LO", "LOR"};
  trade.setTradeID(texts[0]);
  trade.setAccountID(texts[1]);
  trade.setOfferID(texts[2]);
  trade.setInstrument(texts[3]);
  trade.setBS(texts[4]);
  trade.setKind(texts[5]);
  trade.setQuoteID(texts[6]);
  trade.setOpenOrderID(texts[7]);
  trade.setOpenOrderReqID(texts[8]);
  trade.setCloseOrderID(texts[9]);
  trade.setCloseOrderReqID(texts[10]);
  trade.setStopOrderID(texts[11]);
  trade.setStopOrderReqID(texts[12]);
  trade.setLimitOrderID(texts[13]);
  trade.setLimitOrderReqID(texts[14]);
  trade.setLoginId("user'1");
  trade.setReserve("r\\n");
  double value = 1.0;
  for (auto set : {&CTblTrade::setAmount, &CTblTrade::setOpen, &CTblTrade::setClose,
                   &CTblTrade::setStop, &CTblTrade::setUntTrlMove, &CTblTrade::setLimit,
                   &CTblTrade::setHigh, &CTblTrade::setLow, &CTblTrade::setPL,
                   &CTblTrade::setGrossPL, &CTblTrade::setCom, &CTblTrade::setInt,
                   &CTblTrade::setMaxSumPL, &CTblTrade::setCurSumPL}) {
    (trade.*set)(value += 0.123456789);
  }
  trade.setOpenTime(kTime);
  trade.setCloseTime(kTime + 1);
  trade.setLowTime(kTime + 2);
  trade.setHighTime(kTime + 3);
  trade.setMaxSumPLTime(kTime + 4);
  trade.setStatusKbn(2);
  trade.setMaxSumPLCount(5);
  trade.setCurSumPLCount(6);
  CJobBytesWriter out(JobKind::kTradeRow);
  out.putTrade(trade);
  CJobBytesReader in(out.bytes());
  CTblTrade* back = in.getTrade();
  EXPECT_TRUE(in.done());
  EXPECT_EQ(trade.toString(), back->toString());
  EXPECT_EQ(trade.getUpdSql(), back->getUpdSql());
  EXPECT_EQ(trade.getUntTrlMove(), back->getUntTrlMove());
  EXPECT_EQ(trade.getLoginId(), back->getLoginId());
  EXPECT_EQ(trade.getReserve(), back->getReserve());
  EXPECT_EQ(trade.getLowTime(), back->getLowTime());
  EXPECT_EQ(trade.getHighTime(), back->getHighTime());
  EXPECT_EQ(trade.getStatusKbn(), back->getStatusKbn());
  back->release();

  CJobBytesWriter half(JobKind::kTradeRow);
  half.putText("half a trade");
  const std::string damaged[] = {half.bytes(), std::string("\x7f", 1), std::string(),
                                 out.bytes() + "x"};
  for (const std::string& bytes : damaged) {
    CWriteQueue::Job* job = CWriteQueue::jobFromBytes(bytes);
    EXPECT_EQ(nullptr, job);
    delete job;
  }
}

// The save at the end with the host hung during a write: it ends by its deadline, counts the
// writes as queued, and the next start writes them.
TEST_F(WriteJournalTest, ASaveWithAHungHostEndsByItsDeadline) {
  const std::string account = key("jh");
  const std::string path = CWriteJournal::pathFor(scratch("journal-hung"), account);
  {
    DbFaultProxy proxy(env_.host, std::atoi(env_.port.c_str()));
    CMysql mysql(log_.logger(), std::string(QUILLMAR_BINARY_DIR) + "/");
    const std::string host = "127.0.0.1:" + std::to_string(proxy.port());
    ASSERT_EQ(0, mysql.connect(env_.name.c_str(), host.c_str(), env_.user.c_str(),
                               env_.password.c_str()));
    std::unique_ptr<CFxData> store(new CFxData(log_.logger(), &mysql));
    store->getWriteQueue()->setJournal(openJournal(path));
    proxy.silent();
    store->getWriteQueue()->addStatement(orderInsert("O1", account));
    CUnwrittenTrades unwritten;
    CWriteQueue::Tally tally(&unwritten);
    std::unique_ptr<CTblTrade, void (*)(CTblTrade*)> trade(tradeOf("T1", account),
                                                           [](CTblTrade* t) { t->release(); });
    store->getTradeRows()->insertRow(*trade, &tally);
    const Clock::time_point begin = Clock::now();
    const int failed = store->finishSave(&tally, begin + std::chrono::seconds(3));
    const double took = std::chrono::duration<double>(Clock::now() - begin).count();
    EXPECT_LT(took, 10.0) << "the save took " << took << " s";
    EXPECT_EQ(2, failed);
    EXPECT_EQ(2, tally.queued);
    EXPECT_TRUE(tally.late);
    EXPECT_EQ(1u, unwritten.count());
    // The writer is left inside its call; once the proxy closes it, the store may go.
    store->getWriteQueue()->abandon();
    proxy.down();
    const Clock::time_point end = Clock::now() + std::chrono::seconds(120);
    while (!store->getWriteQueue()->writerEnded() && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(store->getWriteQueue()->writerEnded());
  }
  CFxData* store = nullptr;
  EXPECT_TRUE(replay(path, &store));
  std::unique_ptr<CFxData> hold(store);
  const std::string acc = "`AccountID`=" + CTextEscape::sqlQuoted(account);
  EXPECT_EQ(1u, countRows("Order", acc + " AND `OrderID`='O1'"));
  EXPECT_EQ(1u, countRows("Trade", acc + " AND `TradeID`='T1'"));
}

}  // namespace
