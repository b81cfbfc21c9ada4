// Trade scripts on the live engine's own thread while another thread plays the connector: each
// trade change runs the trailing-move script, which reads the trade and its offer from the store
// as the other thread moves them. The script sees a price that was written, never a torn one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "common/msg_queue_type.h"
#include "core/engine/tests/engine_env.h"
#include "core/engine/tests/scripted_trade.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_trade.h"
#include "core/tse/tests/tse_test_support.h"
#include "core/tse/tse_strategy_host.h"

namespace {

const long kNow = 1609761600;  // Monday 2021-01-04 12:00:00 UTC

// The trailing move: the run's trade and the price it would close at.
const char kTrail[] = R"(
t = _GetTradeObj();
if (t != 0) {
  _SetTsShareAttr("trade", t.id);
  _SetTsShareAttr("bid", _GetOfferOnTrade());
}
)";

// The text a number becomes in a share attribute.
std::string asText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

// The open buy T1 of 1000 EUR/USD as the connector reports it (status 1: new).
CTblTrade* opened() {
  CTblTrade* trade = new CTblTrade();
  trade->setTradeID("T1");
  trade->setOpenOrderID("O1");
  trade->setInstrument("EUR/USD");
  trade->setBS("B");
  trade->setAmount(1000);
  trade->setOpen(1.1002);
  trade->setStatusKbn(1);
  return trade;
}

class TseLiveConcurrency : public TseTest {};

TEST_F(TseLiveConcurrency, TrailMovesReadTheTradeAndOfferAnotherThreadMoves) {
  EngineEnv env("tse-live");
  EngineSettings s;
  s.api = "order2go";
  s.barSource = "m";
  env.make(s);
  ScriptedTrade* broker = new ScriptedTrade(env.config(), env.store());
  broker->serverTime = kNow;
  ASSERT_EQ(0, env.engine()->login(broker));
  CTse::initTse(env.config(), env.store(), env.engine());
  loadAll({{"trail", kTrail}});
  CTseStrategyHost host;
  env.engine()->setStrategyHost(&host);

  CFxData* store = env.store();
  store->updateOffer("EUR/USD", new CTblOffer("1", "EUR/USD", 1.1002, 1.1000, kNow, 0.0001), true);
  CTblTrade* trade = opened();
  ASSERT_EQ(1, store->updateOpenTrade("T1", trade, true));
  trade->release();
  store->setTsContext("O1", "trail", "m1", "trail", "", "", "trail", true);
  ASSERT_EQ("trail", store->getTrailMoveTsNameA("T1", true));
  ASSERT_EQ(0, env.engine()->startMqImplThread());

  // The connector's part: the price moves a point at a time, the trade's stop follows, and
  // each change is announced to the engine.
  std::set<std::string> bids = {asText(1.1000)};
  std::thread connector([&] {
    for (int i = 1; i <= 200; ++i) {
      const double bid = 1.1000 + i * 0.0001;
      store->updateOffer("EUR/USD", kNow + i, bid + 0.0002, bid, 0.0001, true);
      CTblTrade* change = opened();
      change->setStatusKbn(2);
      change->setStop(bid - 0.0050);
      store->updateOpenTrade("T1", change, true);
      change->release();
      store->addMsg(MQ_TYPE_TRADE_CHG, strdup("T1"));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 1; i <= 200; ++i) bids.insert(asText(1.1000 + i * 0.0001));
  connector.join();
  store->setExitSignal();
  ASSERT_EQ(QUILLMAR_WIN_NAMESPACE::WAIT_OBJECT_0,
            QUILLMAR_WIN_NAMESPACE::WaitForSingleObject(env.engine()->getMqImplTerminateEvent(),
                                                        30000));

  // The script ran on the engine's thread and read a bid the connector wrote.
  EXPECT_EQ("T1", CTse::getTsShareAttr("trade"));
  EXPECT_EQ(1u, bids.count(CTse::getTsShareAttr("bid"))) << CTse::getTsShareAttr("bid");
  EXPECT_EQ(0, env.logged("[ERROR]", "Tse execute error"));
  env.drop();
}

}  // namespace
