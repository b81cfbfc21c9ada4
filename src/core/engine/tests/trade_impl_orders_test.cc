// Order operations through a recording connector, and dispatch by "isimpl", the list of
// instruments with new bars, the dealt state and the script type.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/engine/tests/engine_env.h"
#include "core/engine/tests/scripted_trade.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"

namespace {

// A live engine over the recording connector, with open trades T1 (method "Manual", period
// m5), T2 ("Cross", m5) and T3 (no context).
class Orders {
 public:
  // Every trade holds amount units.
  explicit Orders(const std::string& name, const std::string& scriptType = "ts",
                  double amount = 1000)
      : env(name), amount(amount) {
    // Five entries cover the dispatch rules: "a" on EUR/USD carries the addcontext name "ctx". "b"
    // on GBP/USD is a second dealt symbol. "c" on USD/JPY is outside the symbol list. "d" has
    // "yes" where the others have "1". The last has no order name, so "d" and the last are never
    // placed.
    EngineSettings s;
    s.api = "order2go";
    s.scriptType = scriptType;
    s.symbols = {"EUR/USD", "GBP/USD"};
    s.entries = {{"EUR/USD", "1", "a", "ctx"},
                 {"GBP/USD", "1", "b", ""},
                 {"USD/JPY", "1", "c", ""},
                 {"EUR/USD", "yes", "d", ""},
                 {"EUR/USD", "1", "", ""}};
    env.make(s);
    // The recording connector: each row compares its calls list, in order, with the expected
    // connector lines.
    broker = new ScriptedTrade(env.config(), env.store());
    EXPECT_EQ(0, env.engine()->login(broker));
    // T1 is the only trade with a trail name ("tm1"), so a trade-script trailing of all trades
    // reaches T1 alone, as "trail T1 tm1".
    addTrade("T1", "Manual", "m5", "tm1");
    addTrade("T2", "Cross", "m5", "");
    // Empty method and period give T3 no context at all; closeAllTrade("Manual") still closes it,
    // since only a context whose method is "Manual" spares a trade.
    addTrade("T3", "", "", "");
  }

  // Records an open EUR/USD trade of amount units whose open order is "O" + id. When a period is
  // given, it adds a context under that same order id, which ties the context to the trade.
  void addTrade(const std::string& id, const std::string& method, const std::string& period,
                const std::string& trailName) {
    CTblTrade* trade = new CTblTrade();
    trade->setTradeID(id.c_str());
    trade->setInstrument("EUR/USD");
    trade->setAmount(amount);
    trade->setOpenOrderID(("O" + id).c_str());
    env.store()->updateOpenTrade(id, trade, true);
    // The store has the trade by now; this function does not touch the pointer again.
    trade->release();
    if (period.empty()) return;
    CTblTsContext* context = new CTblTsContext();
    context->setOrderID(("O" + id).c_str());
    context->setTradeID(id.c_str());
    context->setTradeMethodName(method.c_str());
    context->setTradeMethodPeriod(period.c_str());
    context->setTrailMoveTsName(trailName.c_str());
    // The key matches the trade's open order id set above, e.g. "OT2" for T2.
    env.store()->addTsContex("O" + id, context, true);
  }

  EngineEnv env;
  // Defaults to 1000. CloseAmounts passes values up to 2^40 to check that closes send them whole.
  double amount;
  ScriptedTrade* broker;
};

struct OrderCase {
  const char* name;
  // Order ids and integer codes alike are turned into text, so one string field holds either
  // expected result.
  std::function<std::string(CTradeImpl*)> op;  // the result as text
  std::string result;
  std::vector<std::string> calls;
};

class OrderOperations : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderOperations, ReachTheConnectorWithTheseArguments) {
  const OrderCase& c = GetParam();
  // A distinct engine name per row keeps each row's store, connector and log apart.
  Orders orders(std::string("engine-orders-") + c.name);
  EXPECT_EQ(c.result, c.op(orders.env.engine()));
  EXPECT_EQ(c.calls, orders.broker->calls);
}

// A close amount that is not a number must be refused with -1 and no connector call; this constant
// drives those rows.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Rows, OrderOperations,
    ::testing::Values(
        OrderCase{"marketZero",
                  [](CTradeImpl* e) { return e->openMarketOrder("EUR/USD", "B", 0, 1, 0, 0, 0); },
                  "", {}},
        OrderCase{"marketLimitOnly",
                  [](CTradeImpl* e) {
                    // The recorded line shows where each argument lands: 2 becomes typeLimit=2,
                    // 1.2345 the limit and 5 the move. The zero amount in marketZero above sends
                    // nothing and yields an empty id.
                    return e->openMarketOrder("EUR/USD", "B", 1000, 2, 0, 1.2345, 5);
                  },
                  "M1",
                  {"market EUR/USD B amount=1000.000000 rate=0.000000 typeStop=0 typeLimit=2 "
                   "stop=0.000000 limit=1.234500 move=5 text= flag=0"}},
        // The JavaScript form sends a zero amount and takes absolute levels.
        OrderCase{"jsMarketZero",
                  [](CTradeImpl* e) { return e->openMarketOrder("EUR/USD", "S", 0, 1.1, 0); },
                  "M1",
                  {"market EUR/USD S amount=0.000000 rate=0.000000 typeStop=1 typeLimit=0 "
                   "stop=1.100000 limit=0.000000 move=0 text= flag=0"}},
        OrderCase{"entry",
                  [](CTradeImpl* e) {
                    // The single type argument 3 is recorded as both typeStop=3 and typeLimit=3,
                    // with 20 and 40 as stop and limit.
                    return e->openEntryOrder("EUR/USD", "S", 2000, 1.25, 3, 20, 40, 0);
                  },
                  "E1",
                  {"entry EUR/USD S amount=2000.000000 rate=1.250000 typeStop=3 typeLimit=3 "
                   "stop=20.000000 limit=40.000000 move=0"}},
        OrderCase{"entryNegative",
                  [](CTradeImpl* e) {
                    // A negative amount is refused before the connector: empty id, no call.
                    return e->openEntryOrder("EUR/USD", "S", -1, 1.25, 3, 20, 40, 0);
                  },
                  "", {}},
        OrderCase{"entryWithLot",
                  [](CTradeImpl* e) {
                    // A lot of 2.5 is sent as amount 2500, i.e. 2.5 × 1000.
                    return e->openEntryOrderWithLot("EUR/USD", "B", 2.5, 1.2, 1, 0, 0, 0);
                  },
                  "E1",
                  {"entry EUR/USD B amount=2500.000000 rate=1.200000 typeStop=0 typeLimit=0 "
                   "stop=0.000000 limit=0.000000 move=0"}},
        // Amounts beyond the int range are amounts like any other; only a product that is
        // not a number is refused.
        OrderCase{"marketWithLotHuge",
                  [](CTradeImpl* e) {
                    // A lot of 1e12 becomes 1e15 units, far beyond int, and still goes out
                    // unchanged.
                    return e->openMarketOrderWithLot("EUR/USD", "B", 1e12, 1, 0, 0, 0);
                  },
                  "M1",
                  {"market EUR/USD B amount=1000000000000000.000000 rate=0.000000 typeStop=0 "
                   "typeLimit=0 stop=0.000000 limit=0.000000 move=0 text= flag=0"}},
        OrderCase{"marketWithLotInfinite",
                  [](CTradeImpl* e) {
                    // 1e308 × 1000 exceeds the double range, so the product is infinite and the
                    // order is refused with an empty id.
                    return e->openMarketOrderWithLot("EUR/USD", "B", 1e308, 1, 0, 0, 0);
                  },
                  "", {}},
        OrderCase{"changePips",
                  [](CTradeImpl* e) {
                    // With type argument 2 the line reads typeStop=3 typeLimit=2. In changeRates
                    // below, 1 gives typeStop=1 typeLimit=1 with absolute levels. The recorded
                    // line has the same shape with an instrument or with an empty one.
                    return std::to_string(
                        e->changeEntryOrder("EUR/USD", "E7", 1000, 1.3, 2, 15, 30, 1));
                  },
                  "0",
                  {"change E7   amount=1000.000000 rate=1.300000 typeStop=3 typeLimit=2 "
                   "stop=15.000000 limit=30.000000 move=1"}},
        OrderCase{"changeRates",
                  [](CTradeImpl* e) {
                    return std::to_string(e->changeEntryOrder("", "E7", 0, 1.3, 1, 1.2, 1.4, 0));
                  },
                  "0",
                  {"change E7   amount=0.000000 rate=1.300000 typeStop=1 typeLimit=1 "
                   "stop=1.200000 limit=1.400000 move=0"}},
        OrderCase{"closeTruncates",
                  [](CTradeImpl* e) {
                    // 1500.9 is sent as 1500: the fraction is dropped, not rounded.
                    return std::to_string(e->closeTrade("EUR/USD", "T1", 1500.9, 0));
                  },
                  "0", {"close T1 1500 0.000000 text= flag=10"}},
        OrderCase{"closeInfinite",
                  [](CTradeImpl* e) {
                    // An infinite amount returns -1 with no connector call, like NaN below.
                    return std::to_string(
                        e->closeTrade("", "T1", std::numeric_limits<double>::infinity(), 0));
                  },
                  "-1", {}},
        OrderCase{"closeNaN",
                  [](CTradeImpl* e) { return std::to_string(e->closeTrade("", "T1", kNaN, 0)); },
                  "-1", {}},
        OrderCase{"closeWithLot",
                  [](CTradeImpl* e) {
                    // A lot of 1.5 closes 1500 units at rate 1.1.
                    return std::to_string(e->closeTradeWithLot("EUR/USD", "T2", 1.5, 1.1));
                  },
                  "0", {"close T2 1500 1.100000 text= flag=10"}},
        OrderCase{"closeWithLotBeyondInt",
                  [](CTradeImpl* e) {
                    // 4194304 lots × 1000 = 4194304000 units, past the int maximum 2147483647, and
                    // the close still carries it whole.
                    return std::to_string(e->closeTradeWithLot("EUR/USD", "T2", 4194304, 0));
                  },
                  "0", {"close T2 4194304000 0.000000 text= flag=10"}},
        OrderCase{"closeWithLotNaN",
                  [](CTradeImpl* e) {
                    // A NaN lot is refused with -1 before any call.
                    return std::to_string(e->closeTradeWithLot("EUR/USD", "T2", kNaN, 1.1));
                  },
                  "-1", {}},
        OrderCase{"closeSellSide",
                  [](CTradeImpl* e) { return std::to_string(e->CloseTradesByInstr("EUR/USD", "b")); },
                  "0", {"closeByInstr EUR/USD sell 0.000000 text= flag=0"}},
        OrderCase{"closeBuySide",
                  [](CTradeImpl* e) { return std::to_string(e->CloseTradesByInstr("EUR/USD", "B")); },
                  "0", {"closeByInstr EUR/USD buy 0.000000 text= flag=0"}},
        // Every trade but those whose method is "Manual", with or without a recorded name;
        // the count is of those closed.
        OrderCase{"closeAllButManual",
                  [](CTradeImpl* e) { return std::to_string(e->closeAllTrade("Manual")); },
                  "2",
                  {"close T2 1000 0.000000 text= flag=10", "close T3 1000 0.000000 text= flag=10"}},
        OrderCase{"closeByPeriod",
                  [](CTradeImpl* e) { return std::to_string(e->closeTradeByPeriod("m5")); },
                  "2",
                  {"close T1 1000 0.000000 text= flag=10", "close T2 1000 0.000000 text= flag=10"}},
        // A stopping engine opens nothing, whose trade could go unrecorded; a close still goes.
        OrderCase{"afterExit",
                  [](CTradeImpl* e) {
                    // Once the exit signal is set, each open returns an empty id and sends
                    // nothing, giving "|||". The close still reaches the connector and returns 0.
                    e->getFxData()->setExitSignal();
                    return e->openMarketOrder("EUR/USD", "B", 1000, 2, 0, 1.2345, 5) + "|" +
                           e->openMarketOrder("EUR/USD", "S", 0, 1.1, 0) + "|" +
                           e->openEntryOrderWithLot("EUR/USD", "B", 2.5, 1.2, 1, 0, 0, 0) + "|" +
                           std::to_string(e->closeTrade("EUR/USD", "T1", 1000, 0));
                  },
                  "|||0", {"close T1 1000 0.000000 text= flag=10"}},
        OrderCase{"passThrough",
                  [](CTradeImpl* e) {
                    // The sum is 0 here because each of the four calls returns 0; the calls list
                    // checks that each reached the connector with its arguments.
                    return std::to_string(e->changeTradeSL("T1", 1.1, 1.3, 4) +
                                          e->deleteTradeSL("T1", 2) + e->deleteEntryOrder("E1") +
                                          e->deleteEntryOrderSL("E1", 3));
                  },
                  "0",
                  {"tradeSL T1 1.100000 1.300000 4", "deleteTradeSL T1 2", "delete E1",
                   "deleteSL E1 3"}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// Every close path sends the trade's whole amount as it is, within the int range or beyond it.
struct AmountCase {
  // Row name, used as the test's suffix.
  const char* name;
  double amount;
  // The amount text the connector line is expected to contain for this row.
  const char* sent;  // as the connector records it
};

class CloseAmounts : public ::testing::TestWithParam<AmountCase> {};

TEST_P(CloseAmounts, ReachTheConnectorWhole) {
  const AmountCase& c = GetParam();
  Orders orders(std::string("engine-close-amounts-") + c.name, "ts", c.amount);
  CTradeImpl* engine = orders.env.engine();
  // Every close line in this test ends alike, so only the trade id differs between the six
  // expected calls.
  const std::string tail = std::string(" ") + c.sent + " 0.000000 text= flag=10";

  EXPECT_EQ(0, engine->closeTrade("", "T1", c.amount, 0));
  // amount + 0.5 is cut back to the same whole amount, so this call records the same line as the
  // first.
  EXPECT_EQ(0, engine->closeTrade("", "T1", c.amount + 0.5, 0));  // the fraction is cut off
  EXPECT_EQ(2, engine->closeAllTrade("Manual"));
  // Six calls in all: two direct closes of T1, T2 and T3 from the "Manual" exclusion, then T1 and
  // T2 by period m5.
  EXPECT_EQ(2, engine->closeTradeByPeriod("m5"));
  const std::vector<std::string> calls = {"close T1" + tail, "close T1" + tail, "close T2" + tail,
                                          "close T3" + tail, "close T1" + tail, "close T2" + tail};
  EXPECT_EQ(calls, orders.broker->calls);
  // An empty filter counts every error line, so none may be logged for any of these amounts.
  EXPECT_EQ(0, orders.env.logged("[ERROR]", ""));
}

// The rows straddle the int limit: 2147483647 fits an int, 2147483648 is one past it, and 2^40 is
// far beyond.
INSTANTIATE_TEST_SUITE_P(Rows, CloseAmounts,
                         ::testing::Values(AmountCase{"one", 1, "1"},
                                           AmountCase{"intMax", 2147483647.0, "2147483647"},
                                           AmountCase{"twoTo31", 2147483648.0, "2147483648"},
                                           AmountCase{"twoTo40", 1099511627776.0, "1099511627776"}),
                         [](const ::testing::TestParamInfo<AmountCase>& info) {
                           return info.param.name;
                         });

// A close the connector refuses, or the engine cannot send, is an error line naming the trade
// and the amount, and the counting closes leave it out.
TEST(CloseRefused, IsLoggedAndNotCounted) {
  // An amount above the int maximum shows in the error lines that the refused close's amount is
  // logged in full.
  Orders orders("engine-close-refused", "ts", 2147483648.0);
  CTradeImpl* engine = orders.env.engine();
  // Only T2 is refused; T1 and T3 close normally.
  orders.broker->refusedCloses = {"T2"};

  EXPECT_EQ(1, engine->closeAllTrade("Manual"));  // T2 refused, T3 closed
  EXPECT_EQ(1, engine->closeTradeByPeriod("m5"));  // T1 closed, T2 refused
  // A refused direct close returns -1 and logs the amount it tried, here 2^40.
  EXPECT_EQ(-1, engine->closeTrade("", "T2", 1099511627776.0, 0));
  // NaN is refused by the engine without a connector call, yet it is logged like a refused close,
  // with "nan" as the amount.
  EXPECT_EQ(-1, engine->closeTrade("", "T3", kNaN, 0));
  EXPECT_EQ(2, orders.env.logged("[ERROR]", "trade T2: closing 2147483648 units failed"));
  EXPECT_EQ(1, orders.env.logged("[ERROR]", "trade T2: closing 1099511627776 units failed"));
  EXPECT_EQ(1, orders.env.logged("[ERROR]", "trade T3: closing nan units failed"));
  // Four error lines in all: the two from the counting closes on T2 and the two direct failures
  // above.
  EXPECT_EQ(4, orders.env.logged("[ERROR]", ""));
}

struct DispatchCase {
  const char* name;
  std::string scriptType;
  // Drives the engine and may use the store; the expected host calls are compared afterwards.
  std::function<void(CTradeImpl*, CFxData*)> op;
  std::vector<std::string> calls;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, RunsTheStrategiesOfTheScriptType) {
  const DispatchCase& c = GetParam();
  Orders orders(std::string("engine-dispatch-") + c.name, c.scriptType);
  // Only the host's strategy calls are compared; connector calls are not checked here.
  c.op(orders.env.engine(), orders.env.store());
  EXPECT_EQ(c.calls, orders.env.host.calls());
}

// Only the instrument is set; the addcontext dispatch picks the entry by this instrument alone.
CTblTrade* newTrade(const char* instrument) {
  CTblTrade* trade = new CTblTrade();
  trade->setInstrument(instrument);
  return trade;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Dispatch,
    ::testing::Values(
        // A dealt symbol runs when it got bars; a symbol that is not dealt runs always; an
        // entry not exactly "1" or without "placeorder" never.
        DispatchCase{"placeGbp", "ts",
                     [](CTradeImpl* e, CFxData*) {
                       // Worked case: EUR/USD and GBP/USD are dealt. Only GBP/USD has new bars, so
                       // "b" runs and "a" does not. USD/JPY is not dealt, so "c" runs regardless.
                       std::vector<std::string> list = {"GBP/USD"};
                       e->exec_order_proc(list);
                     },
                     {"place GBP/USD b", "place USD/JPY c"}},
        DispatchCase{"placeEurJs", "js",
                     [](CTradeImpl* e, CFxData*) {
                       std::vector<std::string> list = {"EUR/USD"};
                       // The same rule with EUR/USD listed runs "a" and "c". Under the JavaScript
                       // type one "end" follows the batch, not one per entry.
                       e->exec_order_proc(list);
                     },
                     {"place EUR/USD a", "place USD/JPY c", "end"}},
        DispatchCase{"tickTs", "ts", [](CTradeImpl* e, CFxData*) { e->exec_tick_proc("EUR/USD"); },
                     {}},
        DispatchCase{"tickJs", "js", [](CTradeImpl* e, CFxData*) { e->exec_tick_proc("EUR/USD"); },
                     {"tick EUR/USD", "end"}},
        // Trade scripts: every open trade with a recorded name (only T1 has one).
        DispatchCase{"trailAllTs", "ts",
                     [](CTradeImpl* e, CFxData*) { e->exec_trailmove_proc(""); }, {"trail T1 tm1"}},
        DispatchCase{"trailAllJs", "js",
                     [](CTradeImpl* e, CFxData*) { e->exec_trailmove_proc(""); }, {}},
        DispatchCase{"trailOneJs", "js",
                     [](CTradeImpl* e, CFxData*) { e->exec_trailmove_proc("T2"); },
                     {"trail T2 ", "end"}},
        DispatchCase{"trailExJs", "js", [](CTradeImpl* e, CFxData*) { e->exec_trailmove_ex_proc(); },
                     {"trailall 3 3", "end"}},
        DispatchCase{"trailExTs", "ts", [](CTradeImpl* e, CFxData*) { e->exec_trailmove_ex_proc(); },
                     {}},
        DispatchCase{"addContextTs", "ts",
                     [](CTradeImpl* e, CFxData*) {
                       // EUR/USD's entry names "ctx", so the host gets "add EUR/USD ctx".
                       CTblTrade* t = newTrade("EUR/USD");
                       e->exec_addcontext_proc(t);
                       t->release();
                       t = newTrade("GBP/USD");  // its entry has no "addcontext"
                       e->exec_addcontext_proc(t);
                       t->release();
                     },
                     {"add EUR/USD ctx"}},
        DispatchCase{"addContextJs", "js",
                     [](CTradeImpl* e, CFxData*) {
                       // The JavaScript type runs no addcontext even where the entry names one.
                       CTblTrade* t = newTrade("EUR/USD");
                       e->exec_addcontext_proc(t);
                       t->release();
                     },
                     {}}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

}  // namespace
