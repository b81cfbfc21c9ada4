// The paper-account pair that demo/live/ ships, started as doc/virtual-account.md says: the
// live daemon of Brennic-feed.ini trades through the REST plugin against the fake broker and
// writes the offer and price-bar blocks; once its bars are there, the paper account of
// Brennic-paper.ini starts on them and fills a trade of its strategy at the published prices.
// SIGTERM ends both with 0. Only names are changed from the shipped files (symbols, accounts,
// the offer block), so that runs on one machine never share a block.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/share_memory.h"
#include "core/store/fx_share.h"
#include "core/store/mysql.h"
#include "core/store/tests/db_test_support.h"
#include "mysql/tests/test_db_env.h"
#include "tests/e2e/e2e_support.h"
#include "tests/peers/fake_broker.h"

extern char** environ;

namespace {

// True when the text still holds a field such as @DB_HOST@ that was not filled in.
bool holdsField(const std::string& text) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    size_t end = at + 1;
    while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_')) ++end;
    if (end > at + 1 && end < text.size() && text[end] == '@') return true;
  }
  return false;
}

// Each wait's bound in seconds; only a fault reaches it.
constexpr int kWaitSeconds = 300;

using e2e::readAll;
using e2e::replaceAll;

bool waitFor(const std::function<bool()>& done) { return e2e::waitFor(done, kWaitSeconds); }

// One daemon of the base folder: `bin/quillmar --start --ini=<ini>`, its outputs in files.
class Daemon {
 public:
  Daemon(std::string base, std::string ini) : m_base(std::move(base)), m_ini(std::move(ini)) {}
  ~Daemon() {
    if (m_pid > 0 && m_code == -1) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }

  bool start() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (m_base + m_ini + ".out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (m_base + m_ini + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = m_base + "bin/quillmar";
    const std::string ini = "--ini=" + m_ini;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--start"),
                    const_cast<char*>(ini.c_str()), nullptr};
    const bool ok = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ok;
  }
  // True while it runs; records the exit code once it ended.
  bool running() {
    if (m_code != -1) return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
    m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  // SIGTERM and the exit code (-1 when it outlived the wait, then it is killed).
  int stop() {
    if (running()) kill(m_pid, SIGTERM);
    waitFor([&] { return !running(); });
    return m_code;
  }
  std::string said() const {
    return readAll(m_base + m_ini + ".out") + readAll(m_base + m_ini + ".err");
  }

 private:
  std::string m_base;
  std::string m_ini;
  pid_t m_pid = -1;
  int m_code = -1;
};

// The count field of a block, read as another process reads it; -1 when it cannot be opened.
int blockCount(const std::string& name, unsigned long size) {
  CShareMemory block;
  char field[CFxShare::kNumWidth + 1] = {0};
  if (block.open(name, size, true, false) != 0 || block.read(0, field, CFxShare::kNumWidth, true) != 0) {
    return -1;
  }
  return std::atoi(field);
}

TEST(PaperPairTest, TheShippedPairTradesOnThePublishedPrices) {
  TestDbEnv db;
  std::string missing;
  ASSERT_TRUE(db.load(&missing)) << testDbMissingMessage(missing);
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

  // The fake broker with the live demo's routes and market, its clock started 23 hours ago so
  // that it stays within a day of the machine's clock however long the run takes.
  FakeBroker broker;
  std::string routes = readAll(source + "/demo/live/routes.json");
  replaceAll(routes, "@ACCOUNT@", "demo-live");
  broker.setRoutes(rename(routes));
  std::string market = rename(readAll(source + "/demo/live/market.json"));
  const long start = static_cast<long>(time(nullptr)) / 60 * 60 - 23 * 3600;
  market.replace(market.find('{'), 1, "{\"start\": " + std::to_string(start) + ", ");
  broker.setMarket(market);

  // The base folder: the program, the demo's masters and strategy, rest.ini and the pair.
  ScratchDir dir("paper-pair");
  const std::string base = dir.dir();
  namespace fs = std::filesystem;
  fs::create_directories(base + "bin");
  fs::copy_file(std::string(QUILLMAR_BINARY_DIR) + "/bin/quillmar", base + "bin/quillmar");
  fs::create_directory_symlink(std::string(QUILLMAR_BINARY_DIR) + "/lib", base + "lib");
  fs::create_directories(base + "mst");
  fs::create_directories(base + "js");
  fs::create_directories(base + "logs");
  for (const auto& entry : fs::directory_iterator(source + "/demo/base/mst")) {
    std::ofstream(base + "mst/" + entry.path().filename().string())
        << rename(readAll(entry.path().string()));
  }
  fs::copy_file(source + "/demo/base/js/macross.js", base + "js/macross.js");
  std::string rest = readAll(source + "/demo/live/rest.ini");
  replaceAll(rest, "@PORT@", std::to_string(broker.port()));
  replaceAll(rest, "@ACCOUNT@", live);
  std::ofstream(base + "rest.ini") << rest;
  for (const char* name : {"Brennic-feed.ini", "Brennic-paper.ini"}) {
    std::string ini = rename(readAll(source + "/demo/live/" + name));
    replaceAll(ini, "@BASE@", base);
    replaceAll(ini, "@DB_HOST@", db.hostPort());
    replaceAll(ini, "@DB_NAME@", db.name);
    replaceAll(ini, "@DB_USER@", db.user);
    replaceAll(ini, "@DB_PASSWORD@", db.password);
    EXPECT_FALSE(holdsField(ini)) << name << ": a field left";
    std::ofstream(base + name) << ini;
  }
  for (const std::string& name : blocks) {
    shm_unlink(("shm." + name).c_str());
    sem_unlink(name.c_str());
  }

  // The live daemon first, until its price-bar blocks hold bars.
  Daemon feed(base, "Brennic-feed.ini");
  ASSERT_TRUE(feed.start());
  EXPECT_TRUE(waitFor([&] {
    if (!feed.running()) return true;
    for (size_t i = 1; i < blocks.size(); ++i) {
      if (blockCount(blocks[i], CFxShare::kPriceBarSize) < 1) return false;
    }
    return blockCount(blocks[0], CFxShare::kOfferSize) > 0;
  }));
  ASSERT_TRUE(feed.running()) << feed.said();

  // Then the paper account, until it has filled a trade of its strategy.
  Daemon paperDaemon(base, "Brennic-paper.ini");
  ASSERT_TRUE(paperDaemon.start());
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
  EXPECT_TRUE(waitFor([&] { return !paperDaemon.running() || trades() > 0; }));
  EXPECT_TRUE(paperDaemon.running()) << paperDaemon.said();
  EXPECT_GT(trades(), 0u);

  EXPECT_EQ(0, paperDaemon.stop()) << paperDaemon.said();
  EXPECT_EQ(0, feed.stop()) << feed.said();
  std::string logs;
  for (const auto& entry : fs::directory_iterator(base + "logs")) logs += readAll(entry.path());
  EXPECT_EQ(std::string::npos, logs.find("[ERROR]")) << logs;
  for (const std::string& name : blocks) {
    shm_unlink(("shm." + name).c_str());
    sem_unlink(name.c_str());
  }
}

}  // namespace
