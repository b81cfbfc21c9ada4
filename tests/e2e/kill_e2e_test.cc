// Daemons killed with SIGKILL the moment their strategy has seen its calls done, while their
// database, behind a fault proxy, answers at once, slowly or not at all; then started again on
// the database directly: every row of what the calls did is there once, with the values the
// killed run held. A stop while the host leaves a write unanswered ends well within the stop's
// bound, and the next start writes what it left.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/records/tbl_account.h"
#include "core/records/tbl_order.h"
#include "mysql/tests/db_fault_proxy.h"
#include "tests/e2e/live_rig.h"

namespace {

using live::LiveTest;
using live::g_started;
using live::kStepSeconds;
using live::removeShm;
using live::waitFor;
using Clock = std::chrono::steady_clock;

// How the database host behaves while the strategy acts.
enum class Host {
  kAnswering,  // as it comes
  kSlow,       // 0.5 to 2 s a statement from the strategy's first order on
  kSilent,     // nothing from the strategy's moves and closes on
};

// One trade as the paper strategy's "done" line lists it.
struct SeenTrade {
  bool open = false;
  std::string id;
  std::string order;
  double amount = 0;
  double stop = 0;   // open trades only
  double limit = 0;  // open trades only
};

// The trades of the strategy's "done" line in the log ("O id order amount stop limit;" or
// "C id order amount;" each).
std::vector<SeenTrade> seenTrades(const std::string& log) {
  const std::string said = "kill_e2e_paper done ";
  std::vector<SeenTrade> trades;
  const size_t at = log.find(said);
  if (at == std::string::npos) return trades;
  const std::string line = log.substr(at + said.size(), log.find('\n', at) - at - said.size());
  std::istringstream entries(line);
  for (std::string entry; std::getline(entries, entry, ';');) {
    std::istringstream fields(entry);
    std::string kind;
    SeenTrade t;
    fields >> kind >> t.id >> t.order >> t.amount;
    t.open = kind == "O";
    if (t.open) fields >> t.stop >> t.limit;
    if (!fields.fail()) trades.push_back(t);
  }
  return trades;
}

// How often the text holds the part.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// True when the text names the id as a whole number, not as part of a longer one.
bool namesId(const std::string& text, const std::string& id) {
  for (size_t at = text.find(id); at != std::string::npos; at = text.find(id, at + 1)) {
    const size_t end = at + id.size();
    if ((at == 0 || !isdigit(static_cast<unsigned char>(text[at - 1]))) &&
        (end == text.size() || !isdigit(static_cast<unsigned char>(text[end])))) {
      return true;
    }
  }
  return false;
}

// The number just before the last "<number> <phrase>" in the text, or -1 when there is none.
long lastNumberBefore(const std::string& text, const std::string& phrase) {
  for (size_t at = text.rfind(" " + phrase); at != std::string::npos && at > 0;
       at = text.rfind(" " + phrase, at - 1)) {
    size_t digits = at;
    while (digits > 0 && isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
    if (digits < at) return std::stol(text.substr(digits, at - digits));
  }
  return -1;
}

class KillTest : public LiveTest {
 protected:
  // Waits until the daemon's log holds the text, looking every 2 ms so that a kill comes right
  // after it; true once it does.
  static bool waitForLine(const live::Daemon& d, const std::string& text, int seconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (d.env->log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Puts a fault proxy, passing for now, between the daemon and the test database and gives
  // the daemon the JavaScript strategy `script`, run on every price pass.
  void behindProxy(live::Daemon* d, const std::string& script,
                   std::unique_ptr<DbFaultProxy>* proxy) {
    proxy->reset(new DbFaultProxy(db_.host, std::stoi(db_.port)));
    ASSERT_NE(0, (*proxy)->port());
    d->dbHost = "127.0.0.1:" + std::to_string((*proxy)->port());
    d->script = script;
    d->language = "js";
    d->gap = "0.0500";
  }

  // The paper account of the case's own (account "live<pid><suffix>", its blocks in *blocks)
  // behind a fault proxy, passing for now, with the strategy `script` of the first start;
  // started.
  void startPaperAccount(const std::string& suffix, const std::string& script,
                         std::unique_ptr<DbFaultProxy>* proxy, std::vector<std::string>* blocks) {
    virtual_.account = "live" + std::to_string(getpid()) + suffix;
    *blocks = {"trade." + virtual_.account, "account." + virtual_.account};
    g_started.shmNames.insert(g_started.shmNames.end(), blocks->begin(), blocks->end());
    removeShm(*blocks);
    ASSERT_NO_FATAL_FAILURE(behindProxy(&virtual_, script, proxy));
    virtual_.shm = "<b shared=\"read\" name=\"" + offerBlock_ + "\">offer</b>"
                   "<b shared=\"read\">pricebar</b><b open=\"on\">trade</b>"
                   "<b open=\"on\">account</b>";
    ASSERT_NO_FATAL_FAILURE(writeBase(virtual_));
    ASSERT_NO_FATAL_FAILURE(startDaemon(virtual_));
  }

  // Starts the paper account again, on the database directly and without its strategy (a
  // start that only watches); the killed or stopped run's blocks are gone first.
  void restartOnTheDatabase(const std::vector<std::string>& blocks) {
    removeShm(blocks);
    virtual_.dbHost.clear();
    rewriteMainFile(virtual_);
    virtual_.env->write("mst/implparam.xml", "<implparams><implparam isimpl=\"0\"><symbol>" +
                                                 symbol_ + "</symbol></implparam></implparams>");
    ASSERT_NO_FATAL_FAILURE(startDaemon(virtual_));
  }

  // Rows of a table that a query selects; the caller releases them.
  template <class Record>
  std::vector<Record*> select(const std::string& sql) {
    std::vector<Record*> rows;
    mysql_->select(sql.c_str(), rows, false, true);
    return rows;
  }

  // Releases the rows and empties the list.
  template <class Record>
  static void releaseAll(std::vector<Record*>& rows) {
    for (Record* r : rows) r->release();
    rows.clear();
  }

  // The balance the account's shared-memory block shows, or -1 when it shows none.
  double sharedBalance(const std::string& account) {
    std::vector<CTblAccount*> accounts =
        sharedRecords(account, "account", &CFxShare::readAccounts);
    double balance = -1;
    for (const CTblAccount* a : accounts) {
      if (a->getAccountID() == account) balance = a->getBalance();
    }
    releaseAll(accounts);
    return balance;
  }

  // Checks the account's rows against the trades the killed run held: every order and trade
  // row there once with the run's values, no number used twice, the balance row the one the
  // run held.
  void expectRowsOf(const std::string& account, const std::vector<SeenTrade>& seen,
                    double balance) {
    const std::string ofAccount = "`AccountID`=" + quote(account);
    std::vector<CTblTrade*> trades = select<CTblTrade>("SELECT * FROM `Trade` WHERE " + ofAccount);
    std::vector<CTblOrder*> orders = select<CTblOrder>("SELECT * FROM `Order` WHERE " + ofAccount);
    std::map<std::string, std::string> tradeOfOrder;  // the orders the run filled
    for (const SeenTrade& t : seen) {
      if (t.open || t.amount == 1000) tradeOfOrder[t.order] = t.id;
    }
    EXPECT_EQ(seen.size(), trades.size());
    EXPECT_EQ(tradeOfOrder.size(), orders.size());
    std::multiset<std::string> numbers;
    for (const CTblTrade* row : trades) numbers.insert(row->getTradeID());
    for (const CTblOrder* row : orders) numbers.insert(row->getOrderID());
    for (const std::string& n : numbers) {
      EXPECT_EQ(1u, numbers.count(n)) << "number " << n << " used twice";
    }

    double closedGross = 0;
    for (const SeenTrade& t : seen) {
      SCOPED_TRACE("trade " + t.id);
      const CTblTrade* row = nullptr;
      for (const CTblTrade* r : trades) {
        if (r->getTradeID() == t.id) row = r;
      }
      ASSERT_NE(nullptr, row) << "no row";
      EXPECT_EQ(t.order, row->getOpenOrderID());
      EXPECT_DOUBLE_EQ(t.amount, row->getAmount());
      EXPECT_EQ(t.open, row->getCloseOrderID().empty());
      EXPECT_EQ(t.open, row->getCloseTime() == 0);
      if (t.open) {
        EXPECT_NEAR(t.stop, row->getStop(), 1e-6);
        EXPECT_NEAR(t.limit, row->getLimit(), 1e-6);
      } else {
        closedGross += row->getGrossPL();
      }
    }
    for (const auto& filled : tradeOfOrder) {
      SCOPED_TRACE("order " + filled.first);
      EXPECT_EQ(1u, countRows("Order", ofAccount + " AND `OrderID`=" + quote(filled.first) +
                                           " AND `TradeID`=" + quote(filled.second)));
    }
    std::vector<CTblAccount*> rows =
        select<CTblAccount>("SELECT * FROM `Account` WHERE " + ofAccount);
    ASSERT_EQ(1u, rows.size());
    EXPECT_NEAR(balance, rows[0]->getBalance(), 1e-6);
    EXPECT_NEAR(10000 + closedGross, rows[0]->getBalance(), 1e-6);
    releaseAll(rows);
    releaseAll(trades);
    releaseAll(orders);
  }
};

struct PaperCase {
  const char* name;
  Host host;
  bool stop;  // a stop (SIGTERM) instead of a kill
};

// The paper account's strategy makes four buys of 1000, moves a stop and a limit, closes 400 of
// one trade and another whole; the moment it has seen all of that done the daemon is killed
// (or stopped, with the host silent on the writes in flight: the stop ends within 30 s, with 1
// and the unwritten trades named). Started again with the database answering directly and
// stopped: the rows hold what the killed run held.
TEST_F(KillTest, APaperAccountKilledAfterItsCallsLosesNoRow) {
  const PaperCase cases[] = {
      {"the database answering at once", Host::kAnswering, false},
      {"0.5 to 2 s a statement", Host::kSlow, false},
      {"the host silent during the moves and closes", Host::kSilent, false},
      {"the host silent during the moves and closes, then a stop", Host::kSilent, true},
  };
  ASSERT_NO_FATAL_FAILURE(startPriceDaemon());
  int n = 0;
  for (const PaperCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DbFaultProxy> proxy;
    std::vector<std::string> blocks;
    ASSERT_NO_FATAL_FAILURE(
        startPaperAccount("k" + std::to_string(++n), "kill_e2e_paper", &proxy, &blocks));

    ASSERT_TRUE(waitForLine(virtual_, "kill_e2e_paper up", kStepSeconds)) << virtual_.env->log();
    if (c.host == Host::kSlow) proxy->delay(500, 2000);
    ASSERT_TRUE(waitForLine(virtual_, "kill_e2e_paper ready", kStepSeconds))
        << virtual_.env->log();
    if (c.host == Host::kSilent) proxy->silent();
    ASSERT_TRUE(waitForLine(virtual_, "kill_e2e_paper done", kStepSeconds)) << virtual_.env->log();
    // The block shows a booking once the publisher has taken it, after the close call returned:
    // the kill waits until it shows one, so that the balance read is not the opening one.
    double balance = -1;
    ASSERT_TRUE(waitFor([&] {
      balance = sharedBalance(virtual_.account);
      return balance >= 0 && balance != 10000;
    })) << "the closes never booked the balance: " << balance;
    if (c.stop) {
      const Clock::time_point sent = Clock::now();
      kill(virtual_.run.pid, SIGTERM);
      virtual_.env->wait(virtual_.run, kStepSeconds);
      const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
      std::printf("stop with the host silent on a write in flight: %.1f s\n", seconds);
      EXPECT_LT(seconds, 30.0) << virtual_.env->log();
      EXPECT_EQ(1, virtual_.run.code) << virtual_.run.err;
      EXPECT_NE(std::string::npos, virtual_.run.err.find("trade(s) unwritten")) << virtual_.run.err;
      EXPECT_NE(std::string::npos, virtual_.run.err.find("at the next start")) << virtual_.run.err;
    } else {
      kill(virtual_.run.pid, SIGKILL);
      virtual_.env->wait(virtual_.run, kStepSeconds);
      EXPECT_EQ(128 + SIGKILL, virtual_.run.code);
      balance = sharedBalance(virtual_.account);
    }
    g_started.daemons[virtual_.slot] = -1;
    // Nothing the proxy still holds reaches the server.
    proxy.reset();
    const std::string killedLog = virtual_.env->log();
    const std::vector<SeenTrade> seen = seenTrades(killedLog);
    ASSERT_EQ(5u, seen.size()) << killedLog;
    EXPECT_NE(10000, balance);

    // Again, on the database directly and without the strategy, until the account's open
    // trades are back in its trade block (a block of the new run: the killed one's is gone);
    // then stopped.
    ASSERT_NO_FATAL_FAILURE(restartOnTheDatabase(blocks));
    EXPECT_TRUE(waitFor([&] {
      std::vector<CTblTrade*> shared = sharedTrades(virtual_.account);
      const size_t held = shared.size();
      release(shared);
      return held == 3;
    }, 60)) << virtual_.env->log();
    stopDaemon(virtual_);
    EXPECT_EQ(0, virtual_.run.code) << virtual_.run.err << virtual_.env->log();
    expectRowsOf(virtual_.account, seen, balance);
    removeShm(blocks);
  }
  stopDaemon(plugin_);
  EXPECT_EQ(0, plugin_.run.code) << plugin_.run.err;
}

// A paper account's first run trades to the end with the database answering and stops: its
// rows are whole, two of its trades closed. The next run, behind the proxy, moves a stop and
// closes a trade once the database is stopped (the proxy refusing every connection) or hung
// (silent), and is stopped. The failure line names the moved and the closed trade and none of
// the trades closed in the first run; the writes it says stay in the journal are as many as the
// next start, on the database directly, says it writes first, and the close reaches its row.
TEST_F(KillTest, AStopOfAPaperAccountNamesOnlyRowsThatLackSomething) {
  const struct {
    const char* name;
    bool hung;
  } cases[] = {
      {"the database stopped", false},
      {"the database hung", true},
  };
  ASSERT_NO_FATAL_FAILURE(startPriceDaemon());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DbFaultProxy> proxy;
    std::vector<std::string> blocks;
    ASSERT_NO_FATAL_FAILURE(
        startPaperAccount("s" + std::to_string(++n), "kill_e2e_paper", &proxy, &blocks));
    ASSERT_TRUE(waitForLine(virtual_, "kill_e2e_paper done", kStepSeconds)) << virtual_.env->log();
    stopDaemon(virtual_);
    ASSERT_EQ(0, virtual_.run.code) << virtual_.run.err;
    std::vector<std::string> earlier;  // closed and written in the first run
    for (const SeenTrade& t : seenTrades(virtual_.env->log())) {
      if (!t.open) earlier.push_back(t.id);
    }
    ASSERT_EQ(2u, earlier.size()) << virtual_.env->log();

    // The second run: its strategy acts once the database is away.
    removeShm(blocks);
    virtual_.script = "kill_e2e_stop";
    writeStrategy(virtual_);
    rewriteMainFile(virtual_);
    ASSERT_NO_FATAL_FAILURE(startDaemon(virtual_));
    ASSERT_TRUE(waitForLine(virtual_, "kill_e2e_stop up", kStepSeconds)) << virtual_.env->log();
    if (c.hung) {
      proxy->silent();
    } else {
      proxy->down();
    }
    ASSERT_TRUE(waitForLine(virtual_, "kill_e2e_stop done", kStepSeconds)) << virtual_.env->log();
    const std::string log = virtual_.env->log();
    std::istringstream done(log.substr(log.find("kill_e2e_stop done ") + 19));
    std::string moved, closed;
    done >> moved >> closed;
    ASSERT_FALSE(done.fail()) << log;
    const Clock::time_point sent = Clock::now();
    stopDaemon(virtual_);
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    std::printf("stop with %s: %.1f s\n", c.name, seconds);
    EXPECT_LT(seconds, 30.0);
    EXPECT_EQ(1, virtual_.run.code) << virtual_.run.err;
    const std::string err = virtual_.run.err;
    const size_t at = err.find("trade(s) unwritten");
    ASSERT_NE(std::string::npos, at) << err;
    const std::string line = err.substr(at, err.find('\n', at) - at);
    std::printf("the stop's line: ...%s\n", line.c_str());
    EXPECT_TRUE(namesId(line, moved)) << line;
    EXPECT_TRUE(namesId(line, closed)) << line;
    for (const std::string& id : earlier) EXPECT_FALSE(namesId(line, id)) << id << ": " << line;
    const long kept = lastNumberBefore(err, "writes stay in the journal");
    EXPECT_GT(kept, 0) << err;
    proxy.reset();

    // On the database directly, without the strategy: the journal first.
    ASSERT_NO_FATAL_FAILURE(restartOnTheDatabase(blocks));
    const std::string replayed = "writes an earlier run left in the journal";
    EXPECT_TRUE(waitForLine(virtual_, replayed, kStepSeconds)) << virtual_.env->log();
    stopDaemon(virtual_);
    EXPECT_EQ(0, virtual_.run.code) << virtual_.run.err << virtual_.env->log();
    EXPECT_EQ(kept, lastNumberBefore(virtual_.env->log(), replayed))
        << virtual_.env->log();
    auto closedRow = tradeRow(virtual_.account, closed);
    ASSERT_NE(nullptr, closedRow);
    EXPECT_NE("", closedRow->getCloseOrderID());
    auto movedRow = tradeRow(virtual_.account, moved);
    ASSERT_NE(nullptr, movedRow);
    EXPECT_NEAR(0.9, movedRow->getStop(), 1e-6);
    EXPECT_NEAR(2.5, movedRow->getLimit(), 1e-6);
    removeShm(blocks);
  }
  stopDaemon(plugin_);
  EXPECT_EQ(0, plugin_.run.code) << plugin_.run.err;
}

// The live daemon's strategy opens a buy through the plugin with a strategy context; the moment
// it has seen the trade open the daemon is killed, with the database answering at once, slowly,
// or silent from the strategy's first order on. Started again with the database answering
// directly and stopped: the trade's row holds its order and levels, and the context has its
// row.
TEST_F(KillTest, ALiveDaemonKilledAfterItsCallsLosesNoRow) {
  const struct {
    const char* name;
    Host host;
  } cases[] = {
      {"the database answering at once", Host::kAnswering},
      {"0.5 to 2 s a statement", Host::kSlow},
      {"the host silent", Host::kSilent},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pluginOfItsOwn("k" + std::to_string(++n));
    std::unique_ptr<DbFaultProxy> proxy;
    ASSERT_NO_FATAL_FAILURE(behindProxy(&plugin_, "kill_e2e_live", &proxy));
    ASSERT_NO_FATAL_FAILURE(writeBase(plugin_));
    ASSERT_NO_FATAL_FAILURE(startDaemon(plugin_));
    ASSERT_TRUE(waitForLine(plugin_, "kill_e2e_live up", kStepSeconds)) << plugin_.env->log();
    if (c.host == Host::kSlow) proxy->delay(500, 2000);
    if (c.host == Host::kSilent) proxy->silent();
    ASSERT_TRUE(waitForLine(plugin_, "kill_e2e_live done", kStepSeconds)) << plugin_.env->log();
    kill(plugin_.run.pid, SIGKILL);
    plugin_.env->wait(plugin_.run, kStepSeconds);
    EXPECT_EQ(128 + SIGKILL, plugin_.run.code);
    g_started.daemons[plugin_.slot] = -1;
    proxy.reset();
    const std::string killedLog = plugin_.env->log();
    std::istringstream done(killedLog.substr(killedLog.find("kill_e2e_live done ") + 19));
    std::string tradeId, orderId;
    double stop = 0, limit = 0;
    done >> tradeId >> orderId >> stop >> limit;
    ASSERT_FALSE(done.fail()) << killedLog;

    plugin_.dbHost.clear();
    rewriteMainFile(plugin_);
    plugin_.env->write("mst/implparam.xml", "<implparams><implparam isimpl=\"0\"><symbol>" +
                                                symbol_ + "</symbol></implparam></implparams>");
    ASSERT_NO_FATAL_FAILURE(startDaemon(plugin_));
    EXPECT_TRUE(waitFor([&] { return count(plugin_.env->log(), "Trade rows reconciled") == 2; }))
        << plugin_.env->log();
    stopDaemon(plugin_);
    EXPECT_EQ(0, plugin_.run.code) << plugin_.run.err << plugin_.env->log();

    auto row = tradeRow(plugin_.account, tradeId);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(orderId, row->getOpenOrderID());
    EXPECT_DOUBLE_EQ(1000, row->getAmount());
    EXPECT_EQ("", row->getCloseOrderID());
    EXPECT_NEAR(stop, row->getStop(), 1e-6);
    EXPECT_NEAR(limit, row->getLimit(), 1e-6);
    EXPECT_EQ(1u, countRows("Trade", "`AccountID`=" + quote(plugin_.account)));
    EXPECT_EQ(1u, countRows("TsContext", "`AccountID`=" + quote(plugin_.account) +
                                             " AND `OrderID`=" + quote(orderId) +
                                             " AND `Class`='open' AND `C1`=1 AND `C2`=2"));
  }
}

}  // namespace
