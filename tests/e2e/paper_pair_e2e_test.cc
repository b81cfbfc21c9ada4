// The paper-account pair that demo/live/ ships, run by the very commands of
// doc/virtual-account.md: its command blocks run in one shell from a copy of the files they use
// (demo/live/pair, the fake broker, the templates and masters, the built program), the demo's
// database being the test database; once from a script, once pasted into an interactive shell
// on a terminal. The live daemon trades through the REST plugin against the fake broker and
// publishes its offer and price-bar blocks; once they hold data, the paper account starts on
// them and fills a trade of its strategy; a second paper account of the account is refused and
// says why on the terminal; both then end with 0 and the blocks are removed. Two runs with
// `pair forget` between them give no number twice. Only names are changed from the shipped
// files (symbols, accounts, the offer block), so that runs on one machine never share a block.
// Also: what `pair ready` and `pair clean` do when the feed is not there to write, where a
// refused paper account says why, and the fake broker never giving a trade id of an earlier
// run again.
#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/share_memory.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "core/store/mysql.h"
#include "core/store/tests/db_test_support.h"
#include "mysql/tests/test_db_env.h"
#include "tests/e2e/e2e_support.h"
#include "tests/peers/fake_broker.h"

extern char** environ;

namespace {

// Each wait's bound in seconds; only a fault reaches it.
constexpr int kWaitSeconds = 300;

using e2e::readAll;
using e2e::replaceAll;

bool waitFor(const std::function<bool()>& done) { return e2e::waitFor(done, kWaitSeconds); }

// The fenced shell blocks of the page's section that starts with the heading, in order.
std::vector<std::string> shellBlocks(const std::string& page, const std::string& heading) {
  std::vector<std::string> blocks;
  const size_t start = page.find("\n" + heading + "\n");
  if (start == std::string::npos) return blocks;
  const size_t end = page.find("\n## ", start + 1);
  const std::string section = page.substr(start, end == std::string::npos ? end : end - start);
  for (size_t at = section.find("```sh\n"); at != std::string::npos;
       at = section.find("```sh\n", at)) {
    at += 6;
    const size_t close = section.find("```", at);
    if (close == std::string::npos) break;
    blocks.push_back(section.substr(at, close - at));
    at = close + 3;
  }
  return blocks;
}

// True while the child runs; its exit code in *code once it ended.
bool childRunning(pid_t pid, int* code) {
  if (*code != -1) return false;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return true;
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

// A clone's top folder as the page's commands see it, in a scratch folder: the files they read,
// with this process's names where they hold names (symbols, whose price-bar blocks are named
// after them, the accounts and with them the offer block "offer.demo-live"), and the demo's
// build with the program. Its blocks are removed when it is made and when it goes.
class PairClone {
 public:
  explicit PairClone(const std::string& name) : dir_(name), root_(dir_.dir()) {
    for (unsigned n = static_cast<unsigned>(getpid()), i = 0; i < 3; ++i, n /= 26) {
      letters_ += static_cast<char>('A' + n % 26);
    }
    const std::string pid = std::to_string(getpid());
    live = "demo-live" + pid;
    paper = "demo-paper" + pid;
    blocks = {"offer." + live, "pricebar.EUR" + letters_ + "m1", "pricebar.EUR" + letters_ + "m5",
              "pricebar." + letters_ + "JPYm1", "pricebar." + letters_ + "JPYm5"};
    removeBlocks();
    for (const char* file : {"demo/live/pair", "demo/live/blocks.py", "demo/live/market.py",
                             "demo/live/rest.ini", "demo/fill_fields.py",
                             "tests/peers/fake_broker.py", "scripts/test-db", "sql/schema.sql",
                             "demo/base/js/macross.js"}) {
      place(file, false);
    }
    for (const char* file : {"demo/live/Brennic-feed.ini", "demo/live/Brennic-paper.ini",
                             "demo/live/market.json", "demo/live/routes.json"}) {
      place(file, true);
    }
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(std::string(kSource) + "/demo/base/mst")) {
      place("demo/base/mst/" + entry.path().filename().string(), true);
    }
    fs::create_directories(base() + "bin");
    fs::create_directories(root_ + "build-demo/pair");
    fs::copy_file(std::string(QUILLMAR_BINARY_DIR) + "/bin/quillmar", base() + "bin/quillmar");
    fs::create_directory_symlink(std::string(QUILLMAR_BINARY_DIR) + "/lib", base() + "lib");
  }
  // Ends every program of the clone still running (a daemon the shell left, stopped or not)
  // and removes the blocks.
  ~PairClone() {
    const std::string program = std::filesystem::weakly_canonical(base() + "bin/quillmar");
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(entry.path() / "exe", ec) == program) {
        kill(std::stoi(entry.path().filename().string()), SIGKILL);
      }
    }
    removeBlocks();
  }
  PairClone(const PairClone&) = delete;
  PairClone& operator=(const PairClone&) = delete;

  // The clone's top folder, with a trailing "/".
  const std::string& root() const { return root_; }
  // The demo's installed program's base directory, with a trailing "/".
  std::string base() const { return root_ + "build-demo/base/"; }
  // Whether the segment or the semaphore of the block is in /dev/shm.
  static bool present(const std::string& block, bool semaphore) {
    return access(("/dev/shm/" + std::string(semaphore ? "sem." : "shm.") + block).c_str(),
                  F_OK) == 0;
  }
  void removeBlocks() const {
    for (const std::string& name : blocks) {
      shm_unlink(("shm." + name).c_str());
      sem_unlink(name.c_str());
    }
  }

  std::string live;                 // the feed's account
  std::string paper;                // the paper account
  std::vector<std::string> blocks;  // the feed's offer block, then its price-bar blocks

 private:
  static constexpr const char* kSource = QUILLMAR_SOURCE_DIR;

  std::string rename(std::string text) const {
    replaceAll(text, "EUR/USD", "EUR/" + letters_);
    replaceAll(text, "EUR_USD", "EUR_" + letters_);
    replaceAll(text, "USD/JPY", letters_ + "/JPY");
    replaceAll(text, "USD_JPY", letters_ + "_JPY");
    replaceAll(text, "demo-live", live);
    replaceAll(text, "demo-paper", paper);
    return text;
  }
  void place(const std::string& name, bool renamed) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(root_ + name).parent_path());
    const std::string text = readAll(std::string(kSource) + "/" + name);
    ASSERT_FALSE(text.empty()) << name;
    std::ofstream(root_ + name) << (renamed ? rename(text) : text);
    fs::permissions(root_ + name, fs::status(std::string(kSource) + "/" + name).permissions());
  }

  ScratchDir dir_;
  std::string root_;
  std::string letters_;
};

// The number of rows the query counts (a query giving `counts`).
unsigned countRows(CMysql& mysql, const std::string& sql) {
  std::vector<CMysql::TCount*> counts;
  mysql.select(sql.c_str(), counts, false, true);
  const unsigned n = counts.empty() ? 0u : counts[0]->counts;
  for (CMysql::TCount* c : counts) delete c;
  return n;
}

// How the page's blocks reach a shell.
enum class Shell {
  kScript,       // bash -c: background jobs read /dev/null
  kInteractive,  // pasted into an interactive bash on a pseudo-terminal, job control on
};

// The page's command blocks: start the pair, stop it, remove its blocks, forget its open rows.
struct PageBlocks {
  std::string start, stop, clean, forget;
  // The start block's line that starts the paper account.
  std::string paperLine() const {
    const size_t at = start.find("--ini=Brennic-paper.ini");
    if (at == std::string::npos) return "";
    const size_t begin = start.rfind('\n', at) + 1;
    return start.substr(begin, start.find('\n', at) + 1 - begin);
  }
};

// Reads the blocks from the page; false when it does not hold the four.
bool readPageBlocks(PageBlocks* blocks) {
  const std::vector<std::string> page =
      shellBlocks(readAll(std::string(QUILLMAR_SOURCE_DIR) + "/doc/virtual-account.md"),
                  "### The demo's pair, step by step");
  if (page.size() != 4) return false;
  *blocks = {page[0], page[1], page[2], page[3]};
  return true;
}

// The test database, the demo's database to the page's commands, and a connection to it.
class PairDatabase {
 public:
  explicit PairDatabase(const std::string& name)
      : log_(name), mysql_(log_.logger(), std::string(QUILLMAR_BINARY_DIR) + "/") {}
  PairDatabase(const PairDatabase&) = delete;
  PairDatabase& operator=(const PairDatabase&) = delete;

  // Connects and points the page's commands at the database; false with the reason in *why.
  bool connect(std::string* why) {
    TestDbEnv db;
    std::string missing;
    if (!db.load(&missing)) {
      *why = testDbMissingMessage(missing);
      return false;
    }
    const char* dir = std::getenv("QUILLMAR_TEST_DB_DIR");
    setenv("QUILLMAR_DEMO_DB_DIR",
           dir != nullptr ? dir : (std::string(QUILLMAR_SOURCE_DIR) + "/build/test-db").c_str(),
           1);
    unsetenv("QUILLMAR_DEMO_BUILD");
    if (mysql_.connect(db.name.c_str(), db.hostPort().c_str(), db.user.c_str(),
                       db.password.c_str()) != 0) {
      *why = "cannot connect to the test database";
      return false;
    }
    return true;
  }
  CMysql& mysql() { return mysql_; }

 private:
  // The connection and the log it writes to.
  LogCapture log_;
  CMysql mysql_;
};

// A shell running a script of the page's blocks in the clone, started at once. The script
// holds at each pause until the test lets it go on.
class PageShell {
 public:
  PageShell(const PairClone& clone, Shell kind, const std::string& script)
      : root_(clone.root()), out_(root_ + "shell.out") {
    std::vector<std::string> command = {"/bin/bash", "-c", "cd '" + root_ + "' && " + script};
    if (kind == Shell::kInteractive) {
      std::ofstream(root_ + "typed.sh") << "cd '" + root_ + "'\n" + script;
      command = {"/bin/bash", "-c",
                 "cd '" + root_ + "' && exec /usr/bin/python3 '" + QUILLMAR_SOURCE_DIR +
                     "/tests/e2e/interactive_shell.py' typed.sh"};
    }
    pid_ = e2e::spawnInGroup(command, environ, out_);
  }
  // Ends the shell and whatever it started, when it still runs.
  ~PageShell() {
    if (pid_ > 0 && running()) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PageShell(const PageShell&) = delete;
  PageShell& operator=(const PageShell&) = delete;

  // The script's lines that say the mark and then wait until go(mark).
  static std::string pause(const PairClone& clone, const std::string& mark) {
    // The mark is quoted so that a terminal's echo of the typed line does not show it.
    return "echo '" + mark + "-''REACHED'\nwhile [ ! -e '" + clone.root() + "go." + mark +
           "' ]; do sleep 0.2; done\n";
  }
  // Waits until the script said the mark, or ended; whether it said it and still runs.
  bool reached(const std::string& mark) {
    const std::string said = mark + "-REACHED";
    waitFor([&] { return !running() || readAll(out_).find(said) != std::string::npos; });
    return running() && readAll(out_).find(said) != std::string::npos;
  }
  // Lets the script go on past the pause.
  void go(const std::string& mark) const { std::ofstream(root_ + "go." + mark).close(); }
  // Waits for the shell's end (killing it when it misses the bound); its exit code.
  int end() {
    if (!waitFor([&] { return !running(); })) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    return code_;
  }
  bool started() const { return pid_ > 0; }
  bool running() { return childRunning(pid_, &code_); }
  // What the shell showed so far.
  std::string shown() const { return readAll(out_); }
  // What the shell and both daemons wrote, for a failure's message.
  std::string said() const {
    return shown() + "\n---- feed ----\n" + readAll(root_ + "build-demo/pair/feed.out") +
           "\n---- paper ----\n" + readAll(root_ + "build-demo/pair/paper.out");
  }

 private:
  std::string root_;
  std::string out_;
  // The shell's process and its exit code once it ended (-1 until then).
  pid_t pid_ = -1;
  int code_ = -1;
};

// The page's blocks: start the pair; start the paper account a second time; stop the pair;
// remove the blocks. One shell runs them, as a user pastes them, and waits after the first
// until the paper account has filled a trade.
void runThePagesBlocks(Shell kind) {
  PairDatabase db("paper-pair-db");
  std::string why;
  ASSERT_TRUE(db.connect(&why)) << why;
  PairClone clone("paper-pair");
  namespace fs = std::filesystem;
  PageBlocks page;
  ASSERT_TRUE(readPageBlocks(&page)) << "the pair's start, stop, clean-up and forget blocks";
  ASSERT_NE("", page.paperLine());
  // The second paper account of the account is refused; the first runs on.
  const std::string again = page.paperLine() + "wait $! || echo 'SECOND-''ENDED'\n";
  PageShell shell(clone, kind,
                  "set -e\n" + page.start + PageShell::pause(clone, "STARTED") + again +
                      PageShell::pause(clone, "REFUSED") + page.stop + page.clean + page.forget +
                      "exit\n");
  ASSERT_TRUE(shell.started());

  // Started: the paper account runs on the feed's blocks until it has filled a trade.
  EXPECT_TRUE(shell.reached("STARTED")) << shell.said();
  EXPECT_NE(std::string::npos, shell.shown().find("pair: the feed is ready")) << shell.said();
  const auto trades = [&] {
    return countRows(db.mysql(), "SELECT COUNT(*) AS `counts` FROM `Trade` WHERE `AccountID`='" +
                                     clone.paper + "'");
  };
  EXPECT_TRUE(waitFor([&] { return !shell.running() || trades() > 0; }));
  EXPECT_GT(trades(), 0u) << shell.said();

  // A second paper account of the account ends at once; the reason reaches the terminal.
  shell.go("STARTED");
  EXPECT_TRUE(shell.reached("REFUSED")) << shell.said();
  EXPECT_NE(std::string::npos, shell.shown().find("SECOND-ENDED")) << shell.said();
  EXPECT_NE(std::string::npos,
            shell.shown().find("a second daemon of the account does not start"))
      << shell.said();

  // Stopped: both daemons end with 0 (the block fails otherwise), the broker goes, the blocks
  // are removed, no open row of the pair is left.
  shell.go("REFUSED");
  EXPECT_EQ(0, shell.end()) << shell.said();
  EXPECT_NE(std::string::npos, shell.shown().find("pair: fake broker stopped")) << shell.said();
  EXPECT_EQ(0u, countRows(db.mysql(), "SELECT COUNT(*) AS `counts` FROM `Trade` WHERE "
                                      "`CloseOrderID`='' AND `AccountID` IN ('" +
                                          clone.live + "', '" + clone.paper + "')"))
      << shell.said();
  for (const auto& entry : fs::directory_iterator("/dev/shm")) {
    const std::string name = entry.path().filename().string();
    for (const std::string& block : clone.blocks) {
      EXPECT_EQ(std::string::npos, name.find(block)) << name << " is left in /dev/shm";
    }
  }
  std::string logs;
  for (const auto& entry : fs::directory_iterator(clone.base() + "logs")) {
    logs += readAll(entry.path());
  }
  EXPECT_EQ(std::string::npos, logs.find("[ERROR]")) << logs;

  // Whatever failed, nothing of the pair outlives the test.
  EXPECT_EQ(0, std::system(("'" + clone.root() + "demo/live/pair' stop >/dev/null").c_str()));
}

TEST(PaperPairTest, ThePagesCommandsRunThePairAndTradeOnThePublishedPrices) {
  runThePagesBlocks(Shell::kScript);
}

// Pasted into a terminal, the daemons started with "&" sit in background process groups with
// the terminal as their standard input: they must run on without touching it.
TEST(PaperPairTest, ThePagesCommandsRunThePairPastedIntoAnInteractiveShell) {
  runThePagesBlocks(Shell::kInteractive);
}

// The numbers the rows of the account name: order and trade ids, the trade an order names and
// the orders a trade names.
std::set<std::string> namedNumbers(CMysql& mysql, const std::string& account) {
  const std::string where = " WHERE `AccountID`='" + account + "'";
  std::set<std::string> numbers;
  std::vector<CTblOrder*> orders;
  mysql.select(("SELECT * FROM `Order`" + where).c_str(), orders, false, true);
  for (CTblOrder* order : orders) {
    numbers.insert({order->getOrderID(), order->getTradeID()});
    order->release();
  }
  std::vector<CTblTrade*> trades;
  mysql.select(("SELECT * FROM `Trade`" + where).c_str(), trades, false, true);
  for (CTblTrade* trade : trades) {
    numbers.insert({trade->getTradeID(), trade->getOpenOrderID(), trade->getCloseOrderID()});
    trade->release();
  }
  numbers.erase("");
  return numbers;
}

// The orders of the account whose trade is filled in: each as its number and its trade's.
std::map<std::string, std::string> filledOrders(CMysql& mysql, const std::string& account) {
  std::vector<CTblOrder*> orders;
  mysql.select(("SELECT * FROM `Order` WHERE `AccountID`='" + account + "' AND `TradeID`<>''")
                   .c_str(),
               orders, false, true);
  std::map<std::string, std::string> filled;
  for (CTblOrder* order : orders) {
    filled[order->getOrderID()] = order->getTradeID();
    order->release();
  }
  return filled;
}

// A paper trade still open at the stop loses its row to `forget`; its order still names it,
// and the next run numbers on above it.
TEST(PaperPairTest, TwoRunsWithForgetBetweenThemNeverGiveANumberTwice) {
  PairDatabase db("paper-forget-db");
  std::string why;
  ASSERT_TRUE(db.connect(&why)) << why;
  PairClone clone("paper-forget");
  PageBlocks page;
  ASSERT_TRUE(readPageBlocks(&page)) << "the pair's start, stop, clean-up and forget blocks";
  // Each daemon opens one buy with neither stop nor limit on its first priced pass and holds it.
  std::ofstream(clone.root() + "demo/base/js/macross.js") << R"(var placed = false;
function _tick(symbol) {
  if (placed || _GetImplParam(symbol) === undefined || !(_GetOffer(symbol, 'Ask') > 0)) return;
  placed = _OpenMarketOrder(symbol, 'B', 1000, 0, 0) !== '';
}
function _main(symbol) {}
function _trailmove(tradeId, name) {}
)";
  // Rows of an earlier test of the same process id go first, and this test's at the end.
  const auto forgetAll = [&] {
    for (const char* table : {"Order", "Trade"}) {
      db.mysql().exec(("DELETE FROM `" + std::string(table) + "` WHERE `AccountID` IN ('" +
                       clone.live + "', '" + clone.paper + "')")
                          .c_str(),
                      false, true);
    }
  };
  forgetAll();
  PageShell shell(clone, Shell::kScript,
                  "set -e\n" + page.start + PageShell::pause(clone, "RUN1") + page.stop +
                      PageShell::pause(clone, "STOPPED") + page.forget + page.start +
                      PageShell::pause(clone, "RUN2") + page.stop + page.clean + page.forget +
                      "exit\n");
  ASSERT_TRUE(shell.started());
  const auto openRows = [&] {
    return countRows(db.mysql(), "SELECT COUNT(*) AS `counts` FROM `Trade` WHERE `AccountID`='" +
                                     clone.paper + "' AND `CloseOrderID`=''");
  };

  // The first run ends with its trade open; forget deletes that row.
  ASSERT_TRUE(shell.reached("RUN1")) << shell.said();
  EXPECT_TRUE(waitFor([&] { return !shell.running() || openRows() > 0; }));
  shell.go("RUN1");
  ASSERT_TRUE(shell.reached("STOPPED")) << shell.said();
  const std::map<std::string, std::string> first = filledOrders(db.mysql(), clone.paper);
  ASSERT_EQ(1u, first.size()) << shell.said();
  ASSERT_EQ(1u, openRows()) << shell.said();
  const std::set<std::string> numbers = namedNumbers(db.mysql(), clone.paper);
  shell.go("STOPPED");

  // The second run's order and trade take numbers no row of the first run named.
  ASSERT_TRUE(shell.reached("RUN2")) << shell.said();
  EXPECT_TRUE(waitFor(
      [&] { return !shell.running() || filledOrders(db.mysql(), clone.paper).size() > 1; }));
  for (const auto& order : filledOrders(db.mysql(), clone.paper)) {
    if (first.count(order.first) != 0) continue;
    SCOPED_TRACE("order " + order.first + ", trade " + order.second);
    EXPECT_EQ(0u, numbers.count(order.first));
    EXPECT_EQ(0u, numbers.count(order.second));
  }
  EXPECT_EQ(2u, filledOrders(db.mysql(), clone.paper).size()) << shell.said();
  shell.go("RUN2");
  EXPECT_EQ(0, shell.end()) << shell.said();
  forgetAll();
}

// Runs the shell commands in the clone's top folder; the exit code, and both outputs in *out.
int runIn(const PairClone& clone, const std::string& commands, std::string* out) {
  const std::string outFile = clone.root() + "commands.out";
  const pid_t shell = e2e::spawnInGroup(
      {"/bin/bash", "-c", "cd '" + clone.root() + "' || exit 9\n" + commands}, environ, outFile);
  if (shell <= 0) return -1;
  int code = -1;
  // Generous, yet below the five minutes the wait for a feed takes when it misses an end.
  if (!e2e::waitFor([&] { return !childRunning(shell, &code); }, 150)) {
    kill(-shell, SIGKILL);
    waitpid(shell, nullptr, 0);
    code = -1;
  }
  *out = readAll(outFile);
  return code;
}

TEST(PairScriptTest, ReadySaysAtOnceWhenTheFeedCannotFillItsBlocks) {
  PairClone clone("pair-ready");
  struct Case {
    const char* name;
    const char* feed;     // started in the background, as the page starts it
    const char* before;   // run between the start and "ready"
    const char* ready;    // the command
    const char* said;     // in what ready says
    bool feedLines;       // ready shows the feed's last line
  };
  const Case cases[] = {
      {"the feed ended at once", "build-demo/base/bin/quillmar --start --ini=Missing.ini", "",
       "demo/live/pair ready $feed", "is no longer running", true},
      {"the feed ended, none named", "build-demo/base/bin/quillmar --start --ini=Missing.ini",
       "wait $feed || true", "demo/live/pair ready", "no feed runs", false},
      {"the feed is stopped", "sleep 600", "kill -STOP $feed",
       "demo/live/pair ready $feed", "is stopped", false},
      {"no blocks within the wait", "sleep 600", "",
       "QUILLMAR_PAIR_WAIT=2 demo/live/pair ready $feed", "after 2 seconds", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    const int code = runIn(clone,
                           std::string(c.feed) + " >build-demo/pair/feed.out 2>&1 &\nfeed=$!\n" +
                               c.before + "\n" + c.ready + "\ncode=$?\nkill -KILL $feed " +
                               "2>/dev/null\nexit $code\n",
                           &out);
    EXPECT_EQ(1, code) << out;
    EXPECT_NE(std::string::npos, out.find(c.said)) << out;
    if (c.feedLines) {
      const std::string feed = readAll(clone.root() + "build-demo/pair/feed.out");
      ASSERT_NE(std::string::npos, feed.find("quillmar")) << feed;
      const size_t last = feed.find_last_not_of('\n');
      const std::string line = feed.substr(feed.rfind('\n', last) + 1, last - feed.rfind('\n', last));
      EXPECT_NE(std::string::npos, out.find(line)) << out;
    }
  }
}

// The page's start of the paper account, refused: the reason reaches the terminal (the shell's
// own output here), not only the paper account's file.
TEST(PairScriptTest, ARefusedPaperAccountSaysWhyOnTheTerminal) {
  PairClone clone("pair-refused");
  PageBlocks page;
  ASSERT_TRUE(readPageBlocks(&page)) << "the pair's start, stop, clean-up and forget blocks";
  ASSERT_NE("", page.paperLine());
  struct Case {
    const char* name;
    const char* before;  // run before the page's line
    const char* said;    // in the refusal's line
  };
  const Case cases[] = {
      {"a misspelt offer block",
       "mkdir -p build-demo/base/mst && cp demo/base/mst/*.xml build-demo/base/mst/ &&\n"
       "sed 's/name=\"offer\\./name=\"ofer./' demo/live/Brennic-paper.ini "
       ">build-demo/base/Brennic-paper.ini",
       "Shared-memory block [shm.ofer."},
      {"its configuration not filled in", "rm -f build-demo/base/Brennic-paper.ini",
       "Brennic-paper.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(1, runIn(clone, std::string(c.before) + "\n" + page.paperLine() + "wait $!\n",
                       &out))
        << out;
    const size_t line = out.find("quillmar: ");
    EXPECT_NE(std::string::npos, line) << out;
    if (line != std::string::npos) {
      EXPECT_NE(std::string::npos, out.find(c.said, line)) << out;
    }
  }
}

TEST(PairScriptTest, CleanKeepsTheBlocksADaemonStillHolds) {
  PairClone clone("pair-clean");
  struct Case {
    const char* name;
    bool stopped;  // the holder is stopped (SIGSTOP), not running
  };
  const Case cases[] = {{"a running writer", false}, {"a stopped writer", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every block left behind; the offer block's writer still there.
    for (const std::string& block : clone.blocks) {
      CShareMemory left;
      ASSERT_EQ(0, left.open(block, 4096, false, false)) << block;
    }
    const std::string held = clone.blocks.front();
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    fflush(nullptr);
    const pid_t writer = fork();
    if (writer == 0) {
      CShareMemory block;
      const bool locked = block.open(held, 4096, false, false) == 0 && block.lockExclusive() == 0;
      if (write(ready[1], locked ? "y" : "n", 1) != 1 || !locked) _exit(1);
      if (c.stopped) raise(SIGSTOP);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(1, read(ready[0], &answer, 1));
    close(ready[0]);
    ASSERT_EQ('y', answer);
    if (c.stopped) {
      int status = 0;
      ASSERT_EQ(writer, waitpid(writer, &status, WUNTRACED));
      ASSERT_TRUE(WIFSTOPPED(status));
    }

    std::string out;
    EXPECT_EQ(1, runIn(clone, "demo/live/pair clean", &out)) << out;
    EXPECT_NE(std::string::npos, out.find("shm." + held)) << out;
    EXPECT_NE(std::string::npos, out.find(std::to_string(writer))) << out;
    EXPECT_TRUE(PairClone::present(held, false));
    EXPECT_TRUE(PairClone::present(held, true));
    for (const std::string& block : clone.blocks) {
      if (block == held) continue;
      EXPECT_FALSE(PairClone::present(block, false)) << block;
      EXPECT_FALSE(PairClone::present(block, true)) << block;
    }

    // Once the writer is gone, its blocks go too.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(0, runIn(clone, "demo/live/pair clean", &out)) << out;
    EXPECT_FALSE(PairClone::present(held, false));
    EXPECT_FALSE(PairClone::present(held, true));
  }
}

TEST(PairScriptTest, ForgetDeletesThePairsOpenTradeRowsAlone) {
  TestDbEnv db;
  std::string missing;
  ASSERT_TRUE(db.load(&missing)) << testDbMissingMessage(missing);
  const char* dbDir = std::getenv("QUILLMAR_TEST_DB_DIR");
  ASSERT_NE(nullptr, dbDir) << "the test database's folder (scripts/test-db)";
  setenv("QUILLMAR_DEMO_DB_DIR", dbDir, 1);
  PairClone clone("pair-forget");
  LogCapture log("pair-forget-db");
  CMysql mysql(log.logger(), std::string(QUILLMAR_BINARY_DIR) + "/");
  ASSERT_EQ(0, mysql.connect(db.name.c_str(), db.hostPort().c_str(), db.user.c_str(),
                             db.password.c_str()));
  const std::string other = "other" + std::to_string(getpid());
  struct Row {
    std::string account;
    bool open;
    bool kept;  // still there after forget
  };
  const Row rows[] = {
      {clone.live, true, false},  {clone.paper, true, false}, {clone.live, false, true},
      {clone.paper, false, true}, {other, true, true},
  };
  const auto cleanUp = [&] {
    for (const std::string& account : {clone.live, clone.paper, other}) {
      mysql.exec(("DELETE FROM `Trade` WHERE `AccountID`='" + account + "'").c_str(), false, true);
    }
  };
  cleanUp();
  int id = 0;
  for (const Row& row : rows) {
    const std::string sql = "INSERT INTO `Trade` (`TradeID`, `AccountID`, `CloseOrderID`) VALUES ('" +
                            std::to_string(++id) + "', '" + row.account + "', '" +
                            (row.open ? "" : "9") + "')";
    ASSERT_NE(-1, mysql.exec(sql.c_str(), false, true)) << sql;
  }

  std::string out;
  EXPECT_EQ(0, runIn(clone, "demo/live/pair forget", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("2 open trade rows")) << out;
  id = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.account + (row.open ? " open" : " closed"));
    EXPECT_EQ(row.kept ? 1u : 0u,
              countRows(mysql, "SELECT COUNT(*) AS `counts` FROM `Trade` WHERE `TradeID`='" +
                                   std::to_string(++id) + "' AND `AccountID`='" + row.account +
                                   "'"));
  }
  cleanUp();
}

// The first trade of each market, as the broker answers a market order.
std::string firstTradeId(FakeBroker& broker, const std::string& setup) {
  broker.setMarket(setup);
  picojson::value answer;
  picojson::parse(answer, broker.post("/orders", R"({"type": "MARKET", "symbol": "EUR_USD",
                                                     "side": "buy", "units": "1000"})"));
  return answer.get("tradeId").to_str();
}

TEST(FakeBrokerTest, TradeIdsNeverRepeatAcrossRunsUnlessTheMarketSetsThem) {
  const std::string market = R"({"symbols": {"EUR_USD": {"price": 1.1}}})";
  const std::string fixed = R"({"first_id": 1000, "symbols": {"EUR_USD": {"price": 1.1}}})";
  const std::string routes = R"({"POST /orders": {"market": "order"}})";
  std::vector<long long> ids;
  for (int run = 0; run < 2; ++run) {
    FakeBroker broker(routes);
    // Within one run too: a market set up again numbers on above the last.
    ids.push_back(std::stoll(firstTradeId(broker, market)));
    ids.push_back(std::stoll(firstTradeId(broker, market)));
    EXPECT_EQ("1001", firstTradeId(broker, fixed));
  }
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]) << i;
  // From the clock: above any fixed numbering a test sets.
  EXPECT_GT(ids.front(), 1000000000000LL);
}

}  // namespace
