// The paper-account pair that demo/live/ ships, run by the very commands of
// doc/virtual-account.md: its command blocks run in one shell from a copy of the files they use
// (demo/live/pair, the fake broker, the templates and masters, the built program), the demo's
// database being the test database. The live daemon trades through the REST plugin against the
// fake broker and publishes its offer and price-bar blocks; once they hold data, the paper
// account starts on them and fills a trade of its strategy; both then end with 0 and the blocks
// are removed. Only names are changed from the shipped files (symbols, accounts, the offer
// block), so that runs on one machine never share a block. Also: the fake broker never gives a
// trade id of an earlier run again.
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
#include <string>
#include <vector>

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

TEST(PaperPairTest, ThePagesCommandsRunThePairAndTradeOnThePublishedPrices) {
  TestDbEnv db;
  std::string missing;
  ASSERT_TRUE(db.load(&missing)) << testDbMissingMessage(missing);
  const char* dbDir = std::getenv("QUILLMAR_TEST_DB_DIR");
  const std::string source = QUILLMAR_SOURCE_DIR;
  const std::string pid = std::to_string(getpid());
  std::string letters;
  for (unsigned n = static_cast<unsigned>(getpid()), i = 0; i < 3; ++i, n /= 26) {
    letters += static_cast<char>('A' + n % 26);
  }
  const std::string live = "demo-live" + pid;
  const std::string paper = "demo-paper" + pid;
  // The names of this run: symbols (price-bar blocks are named after them), accounts and with
  // them the offer block "offer.demo-live".
  const auto rename = [&](std::string text) {
    replaceAll(text, "EUR/USD", "EUR/" + letters);
    replaceAll(text, "EUR_USD", "EUR_" + letters);
    replaceAll(text, "USD/JPY", letters + "/JPY");
    replaceAll(text, "USD_JPY", letters + "_JPY");
    replaceAll(text, "demo-live", live);
    replaceAll(text, "demo-paper", paper);
    return text;
  };
  const std::vector<std::string> blocks = {
      "offer." + live, "pricebar.EUR" + letters + "m1", "pricebar.EUR" + letters + "m5",
      "pricebar." + letters + "JPYm1", "pricebar." + letters + "JPYm5"};
  const auto removeBlocks = [&] {
    for (const std::string& name : blocks) {
      shm_unlink(("shm." + name).c_str());
      sem_unlink(name.c_str());
    }
  };
  removeBlocks();

  // A clone's top folder as the page's commands see it: the files they read (names changed
  // where they hold them), and the demo's build with the program.
  ScratchDir dir("paper-pair");
  const std::string root = dir.dir();
  namespace fs = std::filesystem;
  const auto place = [&](const std::string& name, bool renamed) {
    fs::create_directories(fs::path(root + name).parent_path());
    const std::string text = readAll(source + "/" + name);
    ASSERT_FALSE(text.empty()) << name;
    std::ofstream(root + name) << (renamed ? rename(text) : text);
    fs::permissions(root + name, fs::status(source + "/" + name).permissions());
  };
  for (const char* name : {"demo/live/pair", "demo/live/market.py", "demo/live/rest.ini",
                           "demo/fill_fields.py", "tests/peers/fake_broker.py", "scripts/test-db",
                           "sql/schema.sql", "demo/base/js/macross.js"}) {
    place(name, false);
  }
  for (const char* name : {"demo/live/Brennic-feed.ini", "demo/live/Brennic-paper.ini",
                           "demo/live/market.json", "demo/live/routes.json"}) {
    place(name, true);
  }
  for (const auto& entry : fs::directory_iterator(source + "/demo/base/mst")) {
    place("demo/base/mst/" + entry.path().filename().string(), true);
  }
  const std::string base = root + "build-demo/base/";
  fs::create_directories(base + "bin");
  fs::copy_file(std::string(QUILLMAR_BINARY_DIR) + "/bin/quillmar", base + "bin/quillmar");
  fs::create_directory_symlink(std::string(QUILLMAR_BINARY_DIR) + "/lib", base + "lib");

  // The page's blocks: start the pair; stop it; remove the blocks. One shell runs them, as a
  // user pastes them, and waits between the first two until this test has seen the trade.
  const std::vector<std::string> page = shellBlocks(
      readAll(source + "/doc/virtual-account.md"), "### The demo's pair, step by step");
  ASSERT_EQ(3u, page.size()) << "the pair's start, stop and clean-up blocks";
  const std::string go = root + "go";
  const std::string script = "set -e\n" + page[0] + "echo PAIR-STARTED\nwhile [ ! -e '" + go +
                             "' ]; do sleep 0.2; done\n" + page[1] + page[2];
  setenv("QUILLMAR_DEMO_DB_DIR",
         dbDir != nullptr ? dbDir : (source + "/build/test-db").c_str(), 1);
  unsetenv("QUILLMAR_DEMO_BUILD");
  const std::string outFile = root + "shell.out";
  const pid_t shell =
      e2e::spawnInGroup({"/bin/bash", "-c", "cd '" + root + "' && " + script}, environ, outFile);
  ASSERT_GT(shell, 0);
  int code = -1;
  const auto said = [&] {
    return readAll(outFile) + "\n---- feed ----\n" + readAll(root + "build-demo/pair/feed.out") +
           "\n---- paper ----\n" + readAll(root + "build-demo/pair/paper.out");
  };

  // Started: the paper account runs on the feed's blocks until it has filled a trade.
  EXPECT_TRUE(waitFor([&] {
    return !childRunning(shell, &code) || readAll(outFile).find("PAIR-STARTED") != std::string::npos;
  }));
  EXPECT_TRUE(childRunning(shell, &code)) << said();
  EXPECT_NE(std::string::npos, readAll(outFile).find("pair: the feed is ready")) << said();
  LogCapture log("paper-pair-db");
  CMysql mysql(log.logger(), std::string(QUILLMAR_BINARY_DIR) + "/");
  ASSERT_EQ(0, mysql.connect(db.name.c_str(), db.hostPort().c_str(), db.user.c_str(),
                             db.password.c_str()));
  const auto trades = [&] {
    std::vector<CMysql::TCount*> counts;
    const std::string sql =
        "SELECT COUNT(*) AS `counts` FROM `Trade` WHERE `AccountID`='" + paper + "'";
    mysql.select(sql.c_str(), counts, false, true);
    const unsigned n = counts.empty() ? 0u : counts[0]->counts;
    for (CMysql::TCount* c : counts) delete c;
    return n;
  };
  EXPECT_TRUE(waitFor([&] { return !childRunning(shell, &code) || trades() > 0; }));
  EXPECT_GT(trades(), 0u) << said();

  // Stopped: both daemons end with 0 (the block fails otherwise), the broker goes, the blocks
  // are removed.
  std::ofstream(go).close();
  EXPECT_TRUE(waitFor([&] { return !childRunning(shell, &code); })) << said();
  if (childRunning(shell, &code)) {
    kill(-shell, SIGKILL);
    waitpid(shell, nullptr, 0);
  }
  EXPECT_EQ(0, code) << said();
  EXPECT_NE(std::string::npos, readAll(outFile).find("pair: fake broker stopped")) << said();
  for (const auto& entry : fs::directory_iterator("/dev/shm")) {
    const std::string name = entry.path().filename().string();
    for (const std::string& mark : {live, "EUR" + letters, letters + "JPY"}) {
      EXPECT_EQ(std::string::npos, name.find(mark)) << name << " is left in /dev/shm";
    }
  }
  std::string logs;
  for (const auto& entry : fs::directory_iterator(base + "logs")) logs += readAll(entry.path());
  EXPECT_EQ(std::string::npos, logs.find("[ERROR]")) << logs;

  // Whatever failed, nothing of the pair outlives the test.
  const std::string pairScript = root + "demo/live/pair";
  EXPECT_EQ(0, std::system(("'" + pairScript + "' stop >/dev/null").c_str()));
  removeBlocks();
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
