// The whole program live. A daemon trades through the REST broker plugin against the fake
// broker's simulated market: its strategy's order goes over the wire, the trade shows in the
// shared-memory trade block and the Trade table, and closes there when the broker closes it.
// A second daemon on the virtual account trades on the prices the first one publishes and
// closes its own trade at its limit, and when killed after its strategy moved a stop, keeps the
// move through the restart. SIGTERM ends both, saved. The database is a private
// server of this test; shared-memory names carry the process id.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/store/write_journal.h"
#include "tests/e2e/live_rig.h"

namespace {

using live::Daemon;
using live::LiveTest;
using live::g_started;
using live::kStepSeconds;
using live::removeShm;
using live::testDb;
using live::waitFor;

TEST_F(LiveTest, TradesThroughThePluginAndOnTheVirtualAccount) {
  // The plugin logs in and loads the broker's bars.
  ASSERT_NO_FATAL_FAILURE(startPriceDaemon());

  // The strategy's market order on the wire, then its stop and limit orders for the trade.
  const std::string orders = "/v3/accounts/" + plugin_.account + "/orders";
  std::vector<FakeRequest> sent;
  ASSERT_TRUE(waitFor([&] {
    sent = broker_->requestsTo("POST", orders);
    return sent.size() >= 3;
  })) << plugin_.env->log();
  picojson::value market, stop, limit;
  ASSERT_EQ("", picojson::parse(market, sent[0].body)) << sent[0].body;
  ASSERT_EQ("", picojson::parse(stop, sent[1].body)) << sent[1].body;
  ASSERT_EQ("", picojson::parse(limit, sent[2].body)) << sent[2].body;
  EXPECT_EQ("MARKET", market.get("type").to_str());
  EXPECT_EQ(brokerSymbol_, market.get("symbol").to_str());
  EXPECT_EQ("buy", market.get("side").to_str());
  EXPECT_DOUBLE_EQ(1000, std::stod(market.get("units").to_str()));
  bool authorised = false;
  for (const std::string& h : sent[0].headers) {
    authorised |= h == "Authorization: Bearer demo-token";
  }
  EXPECT_TRUE(authorised);

  picojson::value state;
  ASSERT_EQ("", picojson::parse(state, broker_->marketState()));
  const picojson::array& brokerTrades = state.get("trades").get<picojson::array>();
  ASSERT_EQ(1u, brokerTrades.size()) << state.serialize();
  const std::string tradeId = brokerTrades[0].get("id").to_str();
  const double openRate = brokerTrades[0].get("price").get<double>();
  EXPECT_EQ("STOP_LOSS", stop.get("type").to_str());
  EXPECT_EQ(tradeId, stop.get("trade").to_str());
  EXPECT_NEAR(openRate - 0.05, std::stod(stop.get("price").to_str()), 0.001);
  EXPECT_EQ("TAKE_PROFIT", limit.get("type").to_str());
  EXPECT_EQ(tradeId, limit.get("trade").to_str());
  EXPECT_NEAR(openRate + 0.05, std::stod(limit.get("price").to_str()), 0.001);

  // The open trade in the shared-memory trade block and in the Trade table.
  std::vector<CTblTrade*> shared;
  EXPECT_TRUE(waitForSharedTrade(plugin_.account, tradeId, true, &shared)) << plugin_.env->log();
  for (const CTblTrade* t : shared) {
    if (t->getTradeID() != tradeId) continue;
    EXPECT_EQ(symbol_, t->getInstrument());
    EXPECT_EQ("B", t->getBS());
    EXPECT_DOUBLE_EQ(openRate, t->getOpen());
  }
  release(shared);
  std::vector<CTblTrade*> rows;
  EXPECT_TRUE(waitFor([&] {
    release(rows);
    rows = tradeRows(plugin_.account);
    return rows.size() == 1 && rows[0]->getTradeID() == tradeId;
  }));
  if (rows.size() == 1) {
    EXPECT_EQ(symbol_, rows[0]->getInstrument());
    EXPECT_DOUBLE_EQ(openRate, rows[0]->getOpen());
    EXPECT_EQ(0, rows[0]->getCloseTime());
  }
  release(rows);

  // The virtual account trades on the first daemon's published prices: one buy, closed by the
  // price crossing its limit, under its own account.
  virtual_.shm = "<b shared=\"read\" name=\"" + offerBlock_ + "\">offer</b>"
                 "<b shared=\"read\">pricebar</b><b open=\"on\">trade</b>";
  ASSERT_NO_FATAL_FAILURE(writeBase(virtual_));
  ASSERT_NO_FATAL_FAILURE(startDaemon(virtual_));
  EXPECT_TRUE(waitFor([&] {
    release(rows);
    rows = tradeRows(virtual_.account);
    return rows.size() == 1 && rows[0]->getCloseTime() != 0;
  })) << virtual_.env->log();
  if (rows.size() == 1) {
    const CTblTrade* t = rows[0];
    EXPECT_EQ(symbol_, t->getInstrument());
    EXPECT_EQ("B", t->getBS());
    EXPECT_NEAR(t->getOpen() + 0.0010, t->getLimit(), 0.0003);
    EXPECT_GE(t->getClose(), t->getLimit());
    EXPECT_GT(t->getPL(), 0);
  }
  release(rows);
  // Its trades never reached the broker.
  EXPECT_EQ(3u, broker_->requestsTo("POST", orders).size());

  // The broker closes the plugin's trade: the Trade row closes and the block lets it go.
  broker_->closeMarketTrades();
  EXPECT_TRUE(waitFor([&] {
    release(rows);
    rows = tradeRows(plugin_.account);
    return rows.size() == 1 && rows[0]->getCloseTime() != 0;
  })) << plugin_.env->log();
  if (rows.size() == 1) {
    EXPECT_GT(rows[0]->getClose(), openRate);
  }
  release(rows);
  EXPECT_TRUE(waitForSharedTrade(plugin_.account, tradeId, false, &shared));
  release(shared);

  // SIGTERM: each ends with 0 after saving its account (the plugin also its offers).
  const unsigned offersBefore = countRows("Offer", "`Symbol`=" + quote(symbol_));
  stopDaemon(virtual_);
  EXPECT_EQ(0, virtual_.run.code) << virtual_.run.err;
  stopDaemon(plugin_);
  EXPECT_EQ(0, plugin_.run.code) << plugin_.run.err;
  EXPECT_EQ(0u, offersBefore);
  EXPECT_EQ(1u, countRows("Offer", "`Symbol`=" + quote(symbol_)));
  EXPECT_EQ(1u, countRows("Account", "`AccountID`=" + quote(plugin_.account)));
  EXPECT_EQ(1u, countRows("Account", "`AccountID`=" + quote(virtual_.account)));
  // Nothing on the way was an error.
  for (const Daemon* d : {&plugin_, &virtual_}) {
    std::istringstream lines(d->env->log());
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(std::string::npos, line.find("[ERROR]")) << d->name << ": " << line;
    }
  }
  EXPECT_TRUE(logged(plugin_, "System exit."));
  EXPECT_TRUE(logged(virtual_, "System exit."));
}

// A broker that quotes an order book, wants stop and limit orders under the trade's path, closes
// part of a trade and then refuses to close the rest: the daemon trades on the top of the book,
// the stop and limit name the trade just opened, the part that stays open stays in the trade
// block and the Trade table, the closed part has its own closed row, and the refused close books
// nothing.
TEST_F(LiveTest, PartialAndRefusedClosesKeepTheTradeOpen) {
  // An account of its own: the first test's rows, of the same trade ids, stay in the database.
  plugin_.account = "live" + std::to_string(getpid()) + "r";
  g_started.shmNames.push_back("account." + plugin_.account);
  g_started.shmNames.push_back("trade." + plugin_.account);
  removeShm(g_started.shmNames);
  openMarket();
  // Prices come as an order book, read at its top.
  broker_->setMarket("{\"shape\": \"book\", \"first_id\": 1000, \"step_seconds\": 30, "
                     "\"symbols\": {\"" + brokerSymbol_ +
                     "\": {\"price\": 1.1, \"drift\": 0.0001, \"spread\": 0.0002}}}");
  const std::string account = "/v3/accounts/" + plugin_.account;
  // The market numbers from 1001 as set: the strategy's trade is 1001.
  broker_->setRoutes("{\"POST " + account + "/trades/1001/orders\": {\"market\": \"order\"},"
                     "\"PUT " + account + "/trades/1001/close\": {\"sequence\": ["
                     "{\"market\": \"close\"},"
                     "{\"status\": 500, \"body\": {\"code\": \"MARKET_HALTED\"}}]}}");
  plugin_.script = "live_e2e_partial";
  plugin_.gap = "1001";
  plugin_.iniEdits = {
      {"[StopLossOrder]\nPath=/v3/accounts/$account_id/orders",
       "[StopLossOrder]\nPath=/v3/accounts/$account_id/trades/$trade_id/orders"},
      {"[TakeProfitOrder]\nPath=/v3/accounts/$account_id/orders",
       "[TakeProfitOrder]\nPath=/v3/accounts/$account_id/trades/$trade_id/orders"},
      {"Response=OrderID-orderId,Close-price", "Response=OrderID-orderId,TradeID-tradeId,Close-price"},
      {"Response=prices:Symbol-symbol,Bid-bid,Ask-ask",
       "Response=prices:Symbol-instrument,Bid-bids.0.price,Ask-asks.0.price"}};
  plugin_.shm = "<b open=\"on\">account</b><b open=\"on\" readonly=\"false\" name=\"" +
                offerBlock_ + "\">offer</b><b open=\"on\">trade</b>";
  ASSERT_NO_FATAL_FAILURE(writeBase(plugin_));
  ASSERT_NO_FATAL_FAILURE(startDaemon(plugin_));
  ASSERT_TRUE(waitFor([&] { return logged(plugin_, "Login succeeded."); })) << plugin_.env->log();

  // The stop and limit go to the opened trade's path, and the trade holds both.
  const std::string sideOrders = account + "/trades/1001/orders";
  ASSERT_TRUE(waitFor([&] { return broker_->requestsTo("POST", sideOrders).size() >= 2; }))
      << plugin_.env->log();
  for (const FakeRequest& r : broker_->requests()) {
    EXPECT_EQ(std::string::npos, r.target.find("$trade_id")) << r.target;
  }
  std::vector<CTblTrade*> shared;
  EXPECT_TRUE(waitForSharedTrade(plugin_.account, "1001", true, &shared)) << plugin_.env->log();
  picojson::value state;
  ASSERT_EQ("", picojson::parse(state, broker_->marketState()));
  const picojson::array& brokerTrades = state.get("trades").get<picojson::array>();
  ASSERT_EQ(1u, brokerTrades.size()) << state.serialize();
  EXPECT_NEAR(1.1, brokerTrades[0].get("price").get<double>(), 0.01);
  for (const CTblTrade* t : shared) {
    EXPECT_DOUBLE_EQ(brokerTrades[0].get("price").get<double>(), t->getOpen());
    EXPECT_NEAR(t->getOpen() - 0.05, t->getStop(), 0.001);
    EXPECT_NEAR(t->getOpen() + 0.05, t->getLimit(), 0.001);
  }
  release(shared);

  // 400 of 1000 closed, the other 600 refused with 500: 600 stay open, in the block and in the
  // Trade table.
  const std::string close = account + "/trades/1001/close";
  ASSERT_TRUE(waitFor([&] { return broker_->requestsTo("PUT", close).size() >= 2; })) << plugin_.env->log();
  std::vector<FakeRequest> closes = broker_->requestsTo("PUT", close);
  EXPECT_EQ("{\"units\":\"400\"}", closes[0].body);
  EXPECT_EQ("{\"units\":\"600\"}", closes[1].body);
  EXPECT_TRUE(waitFor([&] { return logged(plugin_, "HTTP status 500"); })) << plugin_.env->log();
  EXPECT_TRUE(waitFor([&] {
    release(shared);
    shared = sharedTrades(plugin_.account);
    return shared.size() == 1 && shared[0]->getTradeID() == "1001" && shared[0]->getAmount() == 600;
  })) << plugin_.env->log();
  release(shared);
  // The trade's row stays open; the closed part, booked under its own id, has a row of its
  // own, closed.
  std::vector<CTblTrade*> rows;
  EXPECT_TRUE(waitFor([&] {
    release(rows);
    rows = tradeRows(plugin_.account);
    size_t closed = 0;
    for (const CTblTrade* row : rows) closed += row->getCloseTime() != 0;
    return rows.size() == 2 && closed == 1;
  })) << plugin_.env->log();
  ASSERT_EQ(2u, rows.size());
  for (const CTblTrade* row : rows) {
    SCOPED_TRACE(row->getTradeID());
    const bool rest = row->getTradeID() == "1001";
    EXPECT_EQ(rest, row->getCloseTime() == 0);
    EXPECT_EQ(rest, row->getCloseOrderID().empty());
    if (!rest) {
      EXPECT_DOUBLE_EQ(400, row->getAmount());
    }
  }
  release(rows);
  shared = sharedTrades(plugin_.account);
  EXPECT_TRUE(holds(shared, "1001"));
  release(shared);

  stopDaemon(plugin_);
  EXPECT_EQ(0, plugin_.run.code) << plugin_.run.err;
}

// The virtual account killed after its strategy moved a trade's stop and limit: the row, or the
// journal it left, holds the moved levels at once, and a restart takes them up (its final save
// writes what it holds) without opening the trade again.
TEST_F(LiveTest, VirtualAccountKeepsAMovedStopThroughAKill) {
  // An account of its own: the first test's rows, of the same trade ids, stay in the database.
  virtual_.account = "live" + std::to_string(getpid()) + "m";
  g_started.shmNames.push_back("trade." + virtual_.account);
  removeShm(g_started.shmNames);
  ASSERT_NO_FATAL_FAILURE(startPriceDaemon());

  virtual_.script = "live_e2e_move";
  virtual_.gap = "0.0500";
  virtual_.shm = "<b shared=\"read\" name=\"" + offerBlock_ + "\">offer</b>"
                 "<b shared=\"read\">pricebar</b><b open=\"on\">trade</b>";
  ASSERT_NO_FATAL_FAILURE(writeBase(virtual_));
  ASSERT_NO_FATAL_FAILURE(startDaemon(virtual_));
  ASSERT_TRUE(waitFor([&] { return logged(virtual_, "live_e2e_move moved ["); }))
      << virtual_.env->log();
  kill(virtual_.run.pid, SIGKILL);
  virtual_.env->wait(virtual_.run, kStepSeconds);
  g_started.daemons[virtual_.slot] = -1;

  auto movedRow = [&](std::string* id) {
    std::vector<CTblTrade*> rows = tradeRows(virtual_.account);
    const bool moved = rows.size() == 1 && rows[0]->getCloseTime() == 0 &&
                       rows[0]->getStop() == 1.0 && rows[0]->getLimit() == 2.0;
    if (!rows.empty() && id != nullptr) *id = rows[0]->getTradeID();
    release(rows);
    return moved;
  };
  // The move is in its row, or in the journal the killed run left, which the next start
  // writes before anything else: written here as that start would.
  {
    CFxData store(nullptr, mysql_.get());
    std::unique_ptr<CWriteJournal> journal(
        new CWriteJournal(CWriteJournal::pathFor(virtual_.env->dir(), virtual_.account)));
    std::string why;
    ASSERT_EQ(CWriteJournal::OPENED, journal->open(&why)) << why;
    store.getWriteQueue()->setJournal(std::move(journal));
    store.getWriteQueue()->replayJournal();
    EXPECT_EQ(0u, store.getWriteQueue()->settle());
  }
  std::string tradeId;
  EXPECT_TRUE(movedRow(&tradeId)) << virtual_.env->log();

  // The killed run's trade block would show the moved levels before the restart has read
  // anything, and a stop sent then could find the new run not yet listening for it.
  removeShm({"trade." + virtual_.account});
  ASSERT_NO_FATAL_FAILURE(startDaemon(virtual_));
  // The restarted daemon publishes the trade with the moved levels.
  ASSERT_TRUE(waitFor([&] {
    std::vector<CTblTrade*> shared = sharedTrades(virtual_.account);
    bool moved = false;
    for (const CTblTrade* t : shared) {
      moved |= t->getTradeID() == tradeId && t->getStop() == 1.0 && t->getLimit() == 2.0;
    }
    release(shared);
    return moved;
  })) << virtual_.env->log();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stopDaemon(virtual_);
  EXPECT_EQ(0, virtual_.run.code) << virtual_.run.err;
  EXPECT_TRUE(movedRow(nullptr)) << virtual_.env->log();
  stopDaemon(plugin_);
  EXPECT_EQ(0, plugin_.run.code) << plugin_.run.err;
}

// SIGTERM lands while the strategy sends a burst of market orders: the daemon ends with 0, it
// sends no order once it is stopping, and every trade the broker opened has its Trade row.
TEST_F(LiveTest, AStopDuringABurstOfOrdersLeavesNoTradeWithoutItsRow) {
  const unsigned burst = 400;
  plugin_.account = "live" + std::to_string(getpid()) + "b";
  g_started.shmNames.push_back("account." + plugin_.account);
  g_started.shmNames.push_back("trade." + plugin_.account);
  removeShm(g_started.shmNames);
  openMarket();
  plugin_.script = "live_e2e_burst";
  plugin_.gap = std::to_string(burst);
  ASSERT_NO_FATAL_FAILURE(writeBase(plugin_));
  ASSERT_NO_FATAL_FAILURE(startDaemon(plugin_));
  ASSERT_TRUE(waitFor([&] { return logged(plugin_, "Login succeeded."); })) << plugin_.env->log();

  const std::string orders = "/v3/accounts/" + plugin_.account + "/orders";
  ASSERT_TRUE(waitFor([&] { return broker_->requestsTo("POST", orders).size() >= 5; }))
      << plugin_.env->log();
  stopDaemon(plugin_);
  EXPECT_EQ(0, plugin_.run.code) << plugin_.run.err;

  picojson::value state;
  ASSERT_EQ("", picojson::parse(state, broker_->marketState()));
  const picojson::array& brokerTrades = state.get("trades").get<picojson::array>();
  // The stop cut the burst short: the orders after it were never sent.
  EXPECT_LT(brokerTrades.size(), burst);
  std::vector<CTblTrade*> rows = tradeRows(plugin_.account);
  for (const picojson::value& trade : brokerTrades) {
    EXPECT_TRUE(holds(rows, trade.get("id").to_str())) << "trade " << trade.serialize();
  }
  EXPECT_EQ(brokerTrades.size(), rows.size());
  release(rows);
}

// SIGTERM while the strategy's run loops for ever: the stop cuts the run short and the daemon
// ends saved, with 0, within seconds.
TEST_F(LiveTest, AStopCutsALoopingStrategyShort) {
  plugin_.account = "live" + std::to_string(getpid()) + "l";
  g_started.shmNames.push_back("account." + plugin_.account);
  g_started.shmNames.push_back("trade." + plugin_.account);
  removeShm(g_started.shmNames);
  openMarket();
  plugin_.script = "live_e2e_loop";
  ASSERT_NO_FATAL_FAILURE(writeBase(plugin_));
  ASSERT_NO_FATAL_FAILURE(startDaemon(plugin_));
  ASSERT_TRUE(waitFor([&] { return logged(plugin_, "live_e2e_loop looping"); }))
      << plugin_.env->log();

  const auto sent = std::chrono::steady_clock::now();
  stopDaemon(plugin_);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_EQ(0, plugin_.run.code) << plugin_.run.err;
  // Far below the 60 s the stop would wait for a strategy that is not cut short.
  EXPECT_LT(seconds, 30.0) << plugin_.env->log();
  EXPECT_TRUE(logged(plugin_, "Logout succeeded."));
}

// A SIGKILL right after the strategy's order reached the broker, which then closes the trade
// while the daemon is down: the restart gives the trade its row at once, closed, with "0" for
// the close order the broker did not name.
TEST_F(LiveTest, ATradeOfAKilledRunGetsItsRowAtTheRestart) {
  pluginOfItsOwn("k");
  ASSERT_NO_FATAL_FAILURE(writeBase(plugin_));
  ASSERT_NO_FATAL_FAILURE(startDaemon(plugin_));
  const std::string orders = "/v3/accounts/" + plugin_.account + "/orders";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStepSeconds);
  while (broker_->requestsTo("POST", orders).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(plugin_.run.pid, SIGKILL);
  plugin_.env->wait(plugin_.run, kStepSeconds);
  ASSERT_EQ(128 + SIGKILL, plugin_.run.code) << plugin_.env->log();
  std::string tradeId;
  ASSERT_TRUE(waitFor([&] {
    picojson::value trade = brokerTrade();
    if (trade.is<picojson::object>()) tradeId = trade.get("id").to_str();
    return !tradeId.empty();
  }));
  broker_->closeMarketTrades();

  ASSERT_NO_FATAL_FAILURE(startDaemon(plugin_));
  EXPECT_TRUE(waitFor([&] { return rowClosed(plugin_.account, tradeId); })) << plugin_.env->log();
  stopDaemon(plugin_);
  EXPECT_EQ(0, plugin_.run.code) << plugin_.run.err;
  EXPECT_TRUE(rowClosed(plugin_.account, tradeId));
  EXPECT_EQ(1u, countRows("Trade", "`AccountID`=" + quote(plugin_.account) + " AND `TradeID`=" +
                                       quote(tradeId)));
}

// The database goes down while a trade opens and closes, and comes back during the run: the
// trade's row is written, with its close, once it answers again, and the run ends with 0.
TEST_F(LiveTest, ATradeOfADatabaseOutageGetsItsRowOnceTheDatabaseIsBack) {
  pluginOfItsOwn("o");
  const std::string tradeId = tradeWhileTheDatabaseIsDown();
  ASSERT_FALSE(tradeId.empty());
  EXPECT_NE(std::string::npos, testDb(g_started.dbDir, "restart").find("MariaDB again"));
  EXPECT_TRUE(waitFor([&] { return rowClosed(plugin_.account, tradeId); })) << plugin_.env->log();
  stopDaemon(plugin_);
  EXPECT_EQ(0, plugin_.run.code) << plugin_.run.err;
  EXPECT_TRUE(rowClosed(plugin_.account, tradeId));
}

// The database never comes back during the run: the stop ends with 1 and names the trade that
// has no row; the next start, with the database back, gives the trade its row.
TEST_F(LiveTest, ATradeStillUnwrittenAtTheStopEndsTheRunWithOne) {
  pluginOfItsOwn("d");
  const std::string tradeId = tradeWhileTheDatabaseIsDown();
  ASSERT_FALSE(tradeId.empty());
  stopDaemon(plugin_);
  EXPECT_EQ(1, plugin_.run.code) << plugin_.env->log();
  EXPECT_NE(std::string::npos, plugin_.run.err.find("quillmar: ")) << plugin_.run.err;
  EXPECT_NE(std::string::npos,
            plugin_.run.err.find("1 trade(s) unwritten: 1 without a row in the Trade table (" +
                                 tradeId + ")."))
      << plugin_.run.err;

  EXPECT_NE(std::string::npos, testDb(g_started.dbDir, "restart").find("MariaDB again"));
  ASSERT_NO_FATAL_FAILURE(startDaemon(plugin_));
  EXPECT_TRUE(waitFor([&] { return rowClosed(plugin_.account, tradeId); })) << plugin_.env->log();
  stopDaemon(plugin_);
  EXPECT_EQ(0, plugin_.run.code) << plugin_.run.err;
}

}  // namespace
