// The strategy globals as scripts call them: argument counts and usage texts, trades and offers
// of a real store, bars of its lists, strategy contexts, output and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "core/js/tests/js_test_support.h"
#include "core/engine/trade_impl.h"
#include "core/js/v8_funs.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/tse/ta/ta.h"
#include "core/tse/ta/ta_impl.h"
#include "common/tag.h"
#include <memory>

namespace {

// Reads the whole file as bytes, so the write tests can compare exact contents; a file that cannot
// be opened gives empty text.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each case pairs a script body with the text it must print; it is used by the print table below.
typedef JsCase Case;

// Each test gets its own configured store with an empty script section and a started runner. The
// helpers put trades, offers and bars straight into m_fxData, so the globals read them with no
// engine behind them.
class GlobalsTest : public JsTest {
 protected:
  // The record tables are loaded once for the suite, before the first SetUp configures a store
  // that uses them.
  static void SetUpTestSuite() { loadRecordTables(); }

  // Configuration has to succeed before start is tried; ASSERT_NO_FATAL_FAILURE ends SetUp as soon
  // as configure has failed an assertion.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(configure("<script/>"));
    ASSERT_EQ(0, start());
  }

  // What the body prints on standard output.
  std::string printed(const std::string& body) {
    // Standard output is captured only around the evaluation. The body must return nothing, so a
    // thrown error shows up as a failed "undefined" check rather than as missing output.
    testing::internal::CaptureStdout();
    std::string result = eval(body);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("undefined", result) << body;
    return out;
  }

  // Opens a trade with only id, symbol, side and profit set; the store must report one record
  // taken before this side releases it.
  void addTrade(const char* id, const char* instrument, const char* bs, double pl) {
    CTblTrade* trade = new CTblTrade();
    trade->setTradeID(id);
    trade->setInstrument(instrument);
    trade->setBS(bs);
    trade->setPL(pl);
    ASSERT_EQ(1, m_fxData->updateOpenTrade(id, trade, true));
    trade->release();
  }

  // High is ask + 1 and low is bid - 1, so ask 1.2 and bid 1.1 read back as 2.2 and
  // 0.10000000000000009, the double nearest to 1.1 - 1.
  void addOffer(const char* instrument, double ask, double bid) {
    CTblOffer* offer = new CTblOffer();
    offer->setInstrument(instrument);
    offer->setAsk(ask);
    offer->setBid(bid);
    offer->setHi(ask + 1);
    offer->setLow(bid - 1);
    ASSERT_EQ(1, m_fxData->updateOffer(instrument, offer, true));
  }

  // count m1 bars of EUR/USD starting at 1700000000, one a minute, ask close 1.0 + i / 100.
  void addBars(int count) {
    // Every call starts again at 1700000000, so addBars(1) followed by addBars(4) leaves two bars
    // at that time; bar i closes at 1.0 + i / 100 ask and 0.9 + i / 100 bid.
    for (int i = 0; i < count; ++i) {
      CTblPriceBar* bar = new CTblPriceBar();
      bar->setInstrument("EUR/USD");
      bar->setPeriod("m1");
      bar->setStartDate(1700000000 + 60 * i);
      bar->setAskClose(1.0 + i / 100.0);
      bar->setBidClose(0.9 + i / 100.0);
      m_fxData->addPriceBar("EUR/USD", "m1", bar, true);
    }
  }
};

// One row per global: a call whose argument count is refused, and the usage text that the thrown
// error must carry.
struct Usage {
  const char* call;  // a call with a count outside the accepted set
  const char* usage;
};

// Every refused count throws "Bad arguments." followed by the usage line, and eval reports the
// throw as "threw: " with that text.
TEST_F(GlobalsTest, WrongCountsThrowTheUsageText) {
  const std::vector<Usage> table = {
      {"_ChangeTradeSL(1, 2, 3)", "_ChangeTradeSL(tradeid, stop, limit, trailMinMove)"},
      {"_ChangeStopLoss(1)", "_ChangeStopLoss(tradeid, stop)"},
      {"_ChangeTakeProfit(1, 2, 3)", "_ChangeTakeProfit(tradeid, limit)"},
      {"_CloseAllTrade(1)", "_CloseAllTrade()"},
      {"_CloseTradeByPeriod()", "_CloseTradeByPeriod(period)"},
      {"_CloseTradeById(1)", "_CloseTradeById(tradeid, amount)"},
      {"_CloseTradesBySymbol(1)", "_CloseTradesBySymbol(symbol, BS)"},
      {"_GetBarCount(1)", "_GetBarCount(symbol, period)"},
      {"_GetClosedTradeListBySymbol()", "_GetClosedTradeListBySymbol(symbol)"},
      {"_GetClosedTradeBySymbol(1, 2)", "_GetClosedTradeBySymbol(symbol)"},
      {"_GetDealCurrencyList(1)", "_GetDealCurrencyList()"},
      {"_GetDealSymbolList(1)", "_GetDealSymbolList()"},
      {"_GetDummyTrade()", "_GetDummyTrade(tradeid)"},
      {"_GetImplParam()", "_GetImplParam(symbol)"},
      {"_GetStdTime(1)", "_GetStdTime()"},
      {"_GetLaterPriceBarFromLocal(1, 2, 3)", "_GetLaterPriceBarFromLocal(symbol, period, fromDate, count)"},
      {"_GetMarketCloseTime(1, 2)", "_GetMarketCloseTime(BaseTime)"},
      {"_GetOffer(1)", "_GetOffer(symbol, OfferKbn)"},
      {"_GetOfferOnTrade()", "_GetOfferOnTrade(tradeid)"},
      {"_GetOpenPriceOnDay()", "_GetOpenPriceOnDay(symbol)"},
      {"_GetMethod(1)", "_GetMethod(symbol, MethodName)"},
      {"_GetMethods()", "_GetMethods(symbol)"},
      {"_GetPointSize()", "_GetPointSize(symbol)"},
      {"_GetPriceArray(1)", "_GetPriceArray(pricebarList, pricetype) | _GetPriceArray(symbol, period, pricetype)"},
      {"_GetPriceArray(1, 2, 3, 4)",
       "_GetPriceArray(pricebarList, pricetype) | _GetPriceArray(symbol, period, pricetype)"},
      {"_GetPriceBarByPos(1, 2)", "_GetPriceBarByPos(symbol, period, pos)"},
      {"_GetPriceBarByTime(1, 2)", "_GetPriceBarByTime(symbol, period, startdate)"},
      {"_GetPosOnPriceBarByTime(1, 2)", "_GetPosOnPriceBarByTime(symbol, period, startdate)"},
      {"_GetPriceBarFromLocal(1, 2, 3)",
       "_GetPriceBarFromLocal(symbol, period, fromDate, toDate) | _GetPriceBarFromLocal(symbol, period, toDate, count)"},
      {"_GetSpread()", "_GetSpread(symbol)"},
      {"_GetStartDate()", "_GetStartDate(symbol)"},
      {"_GetTimeByPeriod()", "_GetTimeByPeriod(period)"},
      {"_GetTradeCount()", "_GetTradeCount(symbol)"},
      {"_GetTradePLSum()", "_GetTradePLSum(symbol)"},
      {"_GetTrade()", "_GetTrade(tradeid)"},
      {"_GetTradeListBySymbol()", "_GetTradeListBySymbol(symbol)"},
      {"_GetTradeBySymbol()", "_GetTradeBySymbol(symbol)"},
      {"_GetTrailMoveTsName()", "_GetTrailMoveTsName(orderid)"},
      {"_GetTrailStopName()", "_GetTrailStopName(orderid)"},
      {"_GetTrailStopPeriod()", "_GetTrailStopPeriod(orderid)"},
      {"_GetTradeMethodPeriod()", "_GetTradeMethodPeriod(orderid)"},
      {"_GetTradeMethodName()", "_GetTradeMethodName(orderid)"},
      {"_IsHoldOrder()", "_IsHoldOrder(symbol)"},
      {"_IsHoldTrade()", "_IsHoldTrade(symbol)"},
      {"_ListDir()", "_ListDir(dir, [filespec])"},
      {"_ListDir(1, 2, 3)", "_ListDir(dir, [filespec])"},
      {"_LoadImplPlan()", "_LoadImplPlan(ImplPlan1, [ImplPlan2, ImplPlan3, ....])"},
      {"_Mkdir()", "_Mkdir(path)"},
      {"_Num2Str()", "_Num2Str(number) | _Num2Str(array)"},
      {"_OpenEntryOrder(1, 2, 3, 4, 5, 6, 7)",
       "_OpenEntryOrder(symbol, BS, amount, rate, slType, stop, limit, trlMinMove)"},
      {"_OpenMarketOrder(1, 2, 3, 4)", "_OpenMarketOrder(symbol, BS, amount, stop, limit)"},
      {"_OutPriceBar(1)", "_OutPriceBar(symbol, period)"},
      {"_Print()", "_Print(format, ...)"},
      {"_SetTradeMethodName(1)", "_SetTradeMethodName(orderId, tradeMethodName)"},
      {"_SetTradeMethodPeriod(1)", "_SetTradeMethodPeriod(orderId, tradeMethodPeriod)"},
      {"_SetTrailMoveTsName(1)", "_SetTrailMoveTsName(orderId, TrailMoveTsName)"},
      {"_SetTrailStopName(1)", "_SetTrailStopName(orderId, trailStopName)"},
      {"_SetTrailStopPeriod(1)", "_SetTrailStopPeriod(orderId, trailStopPeriod)"},
      {"_SetTsContext(1, 2, 3, 4)", "_SetTsContext(orderId, class, note, title, C1-CN)"},
      {"_SetTsContextTrail(1, 2, 3, 4, 5, 6)",
       "_SetTsContextTrail(OrderId, Class, TradeMethodPeriod, TradeMethodName, TrailStopPeriod, TrailStopName, "
       "TrailMoveTsName)"},
      {"_TA(1, 2, 3)", "_TA(taname, symbol, period, pricetype, ta_param)"},
      {"_WriteFile(1, 2)", "_WriteFile(filename, string, mode)"},
      {"_WritePng(1, 2, 3, 4)", "_WritePng(img_path, img_data, height, width, channels)"},
  };
  // The call is returned so that eval's result is either its value or the reported throw; every
  // row must throw.
  for (const Usage& u : table) {
    EXPECT_EQ(std::string("threw: Bad arguments.\nUsage: ") + u.usage, eval("return " + std::string(u.call) + ";"))
        << u.call;
  }
  // _Version ignores extra arguments, and _GetSymbol answers undefined whatever it is given.
  check({
      {"return _Version(1, 2) === _Version();", "true"},
      {"return typeof _Version();", "string"},
      {"return typeof _GetSymbol(1, 'a', {});", "undefined"},
  });
}

// Three trades with profits 10, 5 and 1 and one EUR/USD offer. An empty symbol means every trade
// for counts, sums and lists (3, 16), but _IsHoldTrade('') is false.
TEST_F(GlobalsTest, TradesAndOffers) {
  addTrade("T1", "EUR/USD", "B", 10);
  addTrade("T2", "EUR/USD", "S", 5);
  addTrade("T3", "USD/JPY", "S", 1);
  // Offer kinds are matched by exact name, so 'ask' gives 0, as does an empty symbol.
  // _GetOfferOnTrade answers the bid for buy trade T1 (1.1) and the ask for sell trade T2 (1.2),
  // and 0 for an unknown trade.
  addOffer("EUR/USD", 1.2, 1.1);
  check({
      {"return [_GetTradeCount('EUR/USD'), _GetTradeCount(''), _GetTradePLSum(''), _GetTradePLSum('EUR/USD')].join();",
       "2,3,16,15"},
      {"return [_IsHoldTrade('EUR/USD'), _IsHoldTrade(''), _IsHoldTrade('GBP/USD'), _IsHoldOrder('')].join();",
       "true,false,false,false"},
      {"return _GetTrade('T2').id + ',' + typeof _GetTrade('') + ',' + typeof _GetTrade('X');",
       "T2,undefined,undefined"},
      {"return _GetTradeBySymbol('EUR/USD').symbol + ',' + typeof _GetTradeBySymbol('');", "EUR/USD,undefined"},
      {"return _GetTradeListBySymbol('EUR/USD').length + ',' + _GetTradeListBySymbol('').length + ',' + "
       "_GetTradeListBySymbol('NONE').length;",
       "2,3,0"},
      {"return [_GetOffer('EUR/USD', 'Ask'), _GetOffer('EUR/USD', 'Bid'), _GetOffer('EUR/USD', 'High'), "
       "_GetOffer('EUR/USD', 'Low'), _GetOffer('EUR/USD', 'ask'), _GetOffer('', 'Ask')].join();",
       "1.2,1.1,2.2,0.10000000000000009,0,0"},
      {"return [_GetOfferOnTrade('T1'), _GetOfferOnTrade('T2'), _GetOfferOnTrade('none')].join();", "1.1,1.2,0"},
      {"return _GetPointSize('EUR/USD') + ',' + _GetPointSize('GBP/USD');", "0.0001,1"},
      {"return _GetDummyTrade('D').map(function (t) { return t.id; }).join();", "D_0,D_1,D_2"},
      {"return _GetDealSymbolList().join() + '|' + _GetDealCurrencyList().join();", "EUR/USD|EUR,USD"},
      {"return _GetMarketCloseTime() === _GetMarketCloseTime(Math.floor(Date.now() / 1000));", "true"},
      {"return typeof _GetClosedTradeBySymbol('EUR/USD') + ',' + _GetClosedTradeListBySymbol('').length;",
       "undefined,0"},
  });
}

// No engine is set on the runner here, so the order, close, time and change globals all give
// undefined instead of failing.
TEST_F(GlobalsTest, GlobalsWithoutEngineGiveUndefined) {
  check({
      {"return typeof _OpenMarketOrder('EUR/USD', 'B', 1000, 0, 0);", "undefined"},
      {"return typeof _CloseAllTrade();", "undefined"},
      {"return typeof _GetStdTime();", "undefined"},
      {"return typeof _ChangeStopLoss('T', 1);", "undefined"},
  });
}

// With one bar, positions 0 and -1 both reach it, while 1 and -2 fall outside and give undefined.
TEST_F(GlobalsTest, BarsOfTheStore) {
  addBars(1);
  check({
      {"return _GetPriceBarByPos('EUR/USD', 'm1', -1).startdate + ',' + _GetPriceBarByPos('EUR/USD', 'm1', 0).startdate;",
       "1700000000,1700000000"},
      {"return typeof _GetPriceBarByPos('EUR/USD', 'm1', 1) + typeof _GetPriceBarByPos('EUR/USD', 'm1', -2);",
       "undefinedundefined"},
  });
  // The five bars end at 1700000180. That time gives position 0, a time before every bar gives 4
  // and a time after them gives -1. A time that is no bar's start (1700000001) finds no bar.
  addBars(4);  // five bars now, the first two at the same time
  // _GetPriceArray answers an empty array for an unknown price type, for a first argument that is
  // neither a list nor a symbol, and for a list with any element that is not a price bar, even
  // when the other elements are bars.
  check({
      {"return _GetBarCount('EUR/USD', 'm1') + ',' + _GetBarCount('EUR/USD', 'H1');", "5,0"},
      {"return [_GetPosOnPriceBarByTime('EUR/USD', 'm1', 1700000180), "
       "_GetPosOnPriceBarByTime('EUR/USD', 'm1', 1800000000), "
       "_GetPosOnPriceBarByTime('EUR/USD', 'm1', 1600000000)].join();",
       "0,-1,4"},
      {"return _GetPriceBarByTime('EUR/USD', 'm1', 1700000120).askClose + ',' + "
       "typeof _GetPriceBarByTime('EUR/USD', 'm1', 1700000001);",
       "1.02,undefined"},
      {"return _GetPriceArray('EUR/USD', 'm1', 'AskClose').length + ',' + _GetPriceArray('EUR/USD', 'm1', 'Nope').length"
       " + ',' + _GetPriceArray(5, 'AskClose').length;",
       "5,0,0"},
      {"var b = [_GetPriceBarByPos('EUR/USD', 'm1', 3), _GetPriceBarByPos('EUR/USD', 'm1', 4)];"
       " return _GetPriceArray(b, 'AskClose').join();",
       "1.02,1.03"},
      {"return _GetPriceArray([_GetPriceBarByPos('EUR/USD', 'm1', 3), {}], 'AskClose').length + ',' + "
       "_GetPriceArray([_GetDummyTrade('x')[0]], 'AskClose').length;",
       "0,0"},
      {"return _GetTimeByPeriod('H1') + ',' + _GetTimeByPeriod('nope');", "3600,-1"},
      {"return _GetOpenPriceOnDay('EUR/USD');", "0"},
  });
}

// Thirty bars whose ask close rises 0.01 a minute. An EMA of period n lags (n - 1) / 2 steps on
// such a line, so the fast EMA (3) lags 0.01 and the slow one (6) lags 0.025. The MACD therefore
// settles at 0.015000 by bar 29.
TEST_F(GlobalsTest, IndicatorsAndImplementationParameters) {
  addBars(30);
  // MACD with fast, slow and signal periods 3, 6 and 2; the outputs name its three series.
  std::unique_ptr<CTag> macd(new CTag("def"));
  // The definition tag gives the default periods as children and maps each output name to a series
  // name; the children must point back to it as parent.
  macd->addTagAttr("name", "MACD");
  const char* children[][2] = {{"fastperiod", "3"}, {"slowperiod", "6"}, {"signalperiod", "2"},
                               {"macd", "real1"},    {"signal", "real2"},   {"hist", "real3"}};
  for (const auto& child : children) {
    CTag* tag = new CTag(child[0]);
    tag->m_sValue = child[1];
    tag->m_pParent = macd.get();
    macd->addChildTag(tag);
  }
  // The map holds a raw pointer into macd, so the entry must be erased before macd goes out of
  // scope at the end of the test.
  CTaImpl::m_mapTaFunTag["MACD"] = macd.get();
  const std::string bars =
      "var bars = []; for (var i = 0; i < 30; ++i) bars.push(_GetPriceBarByPos('EUR/USD', 'm1', i));\n";
  // Extra numbers override the periods in the order fastperiod, slowperiod, signalperiod: 3, 6, 2
  // repeats the defaults, 5 changes the fast one, and arguments past the definition are ignored.
  // The list form takes the same overrides.
  check({
      {"var a = _TA('MACD', 'EUR/USD', 'm1', 'AskClose').macd; return a.length + ',' + a[29].toFixed(6);",
       "30,0.015000"},
      {bars + "return JSON.stringify(_TA('MACD', bars, 'AskClose', 3).hist) === "
              "JSON.stringify(_TA('MACD', 'EUR/USD', 'm1', 'AskClose').hist);",
       "true"},
      {"return _TA('MACD', 'EUR/USD', 'm1', 'AskClose', 3, 6, 2).macd[29] === "
       "_TA('MACD', 'EUR/USD', 'm1', 'AskClose').macd[29];",
       "true"},
      {"return _TA('MACD', 'EUR/USD', 'm1', 'AskClose', 5).macd[29] === "
       "_TA('MACD', 'EUR/USD', 'm1', 'AskClose').macd[29];",
       "false"},
      {"return _TA('MACD', 'EUR/USD', 'm1', 'AskClose', 3, 6, 2, 'real1', 'real2', 'real3', 9, 9).macd.length;", "30"},
      // Each output is converted once per result: a second read gives the same array.
      {"var r = _TA('MACD', 'EUR/USD', 'm1', 'AskClose'); var m = r.macd; m.push(7);\n"
       "return (r.macd === m) + ',' + (r.startdate === r.startdate) + ',' + (r.signal !== m) + ',' +"
       " Array.isArray(r.hist) + ',' + r.macd.length + ',' + (r.startdate[29] > r.startdate[28]);",
       "true,true,true,true,31,true"},
      {"return _TA('MACD', 'EUR/USD', 'm1', 'AskClose').macd !== _TA('MACD', 'EUR/USD', 'm1', 'AskClose').macd;",
       "true"},
      {"return typeof _TA('MACD', 'GBP/USD', 'm1', 'AskClose');", "undefined"},
      // The refused parameter and its value, in the one error of the call.
      {"return _TA('MACD', 'EUR/USD', 'm1', 'AskClose', 0);",
       "threw: Bad arguments.\nUsage: MACD execute error. TA_MACD failed: fastperiod 0 is outside 2 "
       "to 100000."},
      {"return typeof _TA('MACD', 5, 'AskClose', 3);", "undefined"},
      {"return typeof _TA('MACD', [{}], 'AskClose', 3);", "undefined"},
  });
  // Without the entry, the next _TA call on MACD would fail the same way as the unknown name NOPE
  // below.
  CTaImpl::m_mapTaFunTag.erase("MACD");
  check({
      {"return _TA('NOPE', 'EUR/USD', 'm1', 'AskClose');", "threw: Bad arguments.\nUsage: NOPE is not exist."},
      {"return _GetImplParam('EUR/USD').name + ',' + typeof _GetImplParam('GBP/USD');", "placeorder,undefined"},
      // The entry's method stands beside "placeorder" (in another element), and is found there.
      {"return _GetMethods('EUR/USD').length + ',' + typeof _GetMethods('GBP/USD') + ',' + "
       "_GetMethod('EUR/USD', 'cross').getAttr('fast');",
       "1,undefined,12"},
  });
}

// fifty appends 0 to 49 as separate arguments, and sixty passes 100 to 159 as one array; both
// forms are cut to the first 40 values. An empty order id stores no context.
TEST_F(GlobalsTest, StrategyContexts) {
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += ", " + std::to_string(i);
  std::string sixty = "[";
  for (int i = 0; i < 60; ++i) sixty += (i ? ", " : "") + std::to_string(i + 100);
  sixty += "]";
  check({
      {"return _SetTsContext('O1', 'A', 'n', 't'" + fifty + ");", "undefined"},
      {"return _SetTsContext('O2', 'B', 'n', 't', " + sixty + ");", "undefined"},
      {"return _SetTsContext('', 'C', 'n', 't', 1, 2);", "undefined"},
  });
  ASSERT_NE(nullptr, m_fxData->getTsContext("O1", "A", true));
  // The period is set on the stored context directly, which shows that _GetTradeMethodPeriod reads
  // the stored record. An unknown order reads an empty name, and setting a name on it changes
  // nothing.
  m_fxData->getTsContext("O1", "A", true)->setTradeMethodPeriod("H1");
  check({
      {"_SetTradeMethodName('O1', 'm'); _SetTrailStopName('none', 'x');"
       " return [_GetTradeMethodName('O1'), _GetTradeMethodPeriod('O1'), _GetTradeMethodName('none')].join();",
       "m,H1,"},
  });
  CTblTsContext* a = m_fxData->getTsContext("O1", "A", true);
  ASSERT_NE(nullptr, a);
  ASSERT_EQ(40u, a->getIndicator().values.size());
  EXPECT_EQ(39, a->getIndicator().values.back());
  CTblTsContext* b = m_fxData->getTsContext("O2", "B", true);
  ASSERT_NE(nullptr, b);
  ASSERT_EQ(40u, b->getIndicator().values.size());
  EXPECT_EQ(100, b->getIndicator().values.front());
  EXPECT_EQ(nullptr, m_fxData->getTsContext("", "C", true));
}

// Arguments that the format does not use are printed after it, each after a space. Specifiers the
// formatter does not fill ('%*d', '%2$s', '%q', '%% d') print nothing but still use up an argument
// where one is left. %x prints -1 as the 32-bit ffffffff.
TEST_F(GlobalsTest, PrintAndNumberTexts) {
  const std::vector<Case> cases = {
      {"_Print('a%db', 7);", "a7b"},
      {"_Print('a%5.2fb', 3.14159);", "a 3.14b"},
      {"_Print('x%d');", "x"},
      {"_Print('a', 1, 2);", "a 1 2"},
      {"_Print('');", " "},
      {"_Print('50%% done');", "50one"},
      {"_Print('[%*d]', 5, 6);", "[] 6"},
      {"_Print('[%2$s]', 'a', 'b');", "[] b"},
      {"_Print('%x %o', -1, 8);", "ffffffff 10"},
      {"_Print('%s|%05d|%q', 'hi', 42, 1);", "hi|00042|"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, printed(c.body)) << c.body;
  // Numbers and numeric strings come back with six decimals, arrays element by element, and any
  // other value gives undefined.
  check({
      {"return _Num2Str('1.5');", "1.500000"},
      {"return _Num2Str([2, '3']).join('|');", "2.000000|3.000000"},
      {"return _Num2Str(2.25);", "2.250000"},
      {"return typeof _Num2Str({});", "undefined"},
  });
}

// _Mkdir answers 0 when it makes the folder, 1 when the folder is already there, and -1 when the
// parent is missing, so it makes one level only.
TEST_F(GlobalsTest, FoldersListingsAndImages) {
  const std::string dir = base() + "work";
  check({
      {"return _Mkdir('" + dir + "') + ',' + _Mkdir('" + dir + "') + ',' + _Mkdir('" + dir + "/a/b');", "0,1,-1"},
      {"return _ListDir('" + base() + "missing').length;", "0"},
  });
  write("work/x.dat", "1");
  write("work/y.txt", "2");
  // The filespec is a regular expression: the doubled escapes leave \.dat$ in the JavaScript
  // string. The checks below find the relative 'sub' and 'p.png' inside the work folder.
  check({
      {"return _ListDir('" + dir + "', '\\\\.dat$').join();", "x.dat"},
      {"return _ListDir('" + dir + "').sort().join();", "x.dat,y.txt"},
      {"return _Mkdir('sub');", "0"},
      {"return _WritePng('p.png', [1,2,3, 4,5,6, 7,8,9, 10,11,12], 2, 2, 3);", "1"},
      {"return _WritePng('p2.png', [1,2,3], 2, 2, 3);", "0"},
      {"return _WritePng('p3.png', [1,2,3,4], 1, 1, 5);", "0"},
      {"return _WritePng('p4.png', [1], 0, 1, 1);", "0"},
      {"return _WritePng('p5.png', 'abc', 1, 1, 1);", "0"},
      {"return _WritePng('" + base() + "nowhere/p.png', [1], 1, 1, 1);", "0"},
  });
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/sub"));
  // With zero requested channels stb reports the file's own count, and bytes 0 and 11 show that
  // the twelve values were kept in order.
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load((dir + "/p.png").c_str(), &w, &h, &n, 0);
  ASSERT_NE(nullptr, pixels);
  EXPECT_EQ(2, w);
  EXPECT_EQ(2, h);
  EXPECT_EQ(3, n);
  EXPECT_EQ(1, pixels[0]);
  EXPECT_EQ(12, pixels[11]);
  stbi_image_free(pixels);
}

// Relative names land under tmp. Mode '2' appends ("ab"), mode '1' replaces ("c"), and mode '3'
// writes nothing.
TEST_F(GlobalsTest, WriteFileStaysBelowTheTemporaryFolder) {
  // The temporary folder exists before any write is made.
  std::filesystem::create_directories(base() + "tmp");
  check({
      {"_WriteFile('w.txt', 'a', '2'); _WriteFile('w.txt', 'b', '2'); _WriteFile('v.txt', 'a', '2');"
       " _WriteFile('v.txt', 'c', '1'); return _WriteFile('u.txt', 'x', '3');",
       "undefined"},
  });
  EXPECT_EQ("ab", readFile(base() + "tmp/w.txt"));
  EXPECT_EQ("c", readFile(base() + "tmp/v.txt"));
  EXPECT_FALSE(std::filesystem::exists(base() + "tmp/u.txt"));
  // The log is cleared so that the refusal lines found below come only from these calls.
  clearLog();
  // A parent step that leaves the folder, an absolute path and an empty name are each refused with
  // a "Cannot open" line and no file.
  const char* refused[] = {"../x", "/tmp/quillmar-js-abs", "a/../../x", ""};
  for (const char* name : refused) {
    EXPECT_EQ("undefined", eval(std::string("return _WriteFile('") + name + "', 'z', '1');")) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(base() + "x"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/quillmar-js-abs"));
  const std::string log = logText();
  for (const char* name : refused) {
    EXPECT_NE(std::string::npos, log.find(std::string("Cannot open [") + name + "] for output.")) << name;
  }
  // The earlier mode 3 line went with the cleared log, so the call is made again to find its
  // error.
  eval("return _WriteFile('u.txt', 'x', '3');");
  EXPECT_NE(std::string::npos, logText().find("Open mode[3] error."));
}

}  // namespace

namespace {

// An engine without configuration or connector: orders with a money value that is not a finite
// number must stop before it, with an error line.
TEST_F(GlobalsTest, MoneyThatIsNotFiniteOpensAndClosesNothing) {
  // An engine with no configuration or connector, set as the runner's engine. Refusals must happen
  // before the engine is reached.
  CTradeImpl engine;
  CV8Runner::m_pTradeImpl = &engine;
  clearLog();
  // A text amount ('lots') is refused like NaN, and refused opens give an empty result.
  check({
      {"return '[' + _OpenMarketOrder('EUR/USD', 'B', NaN, 0, 0) + ']';", "[]"},
      {"return '[' + _OpenMarketOrder('EUR/USD', 'B', 'lots', 0, 0) + ']';", "[]"},
      {"return '[' + _OpenEntryOrder('EUR/USD', 'B', 1000, Infinity, 1, 0, 0, 0) + ']';", "[]"},
      {"return _CloseTradeById('T1', -Infinity);", "-1"},
  });
  // The engine lives on this stack frame, so the runner's pointer is cleared before the checks and
  // before the frame ends.
  CV8Runner::m_pTradeImpl = nullptr;
  const std::string log = logText();
  EXPECT_NE(std::string::npos, log.find("_OpenMarketOrder: a price or amount is not a finite number.")) << log;
  EXPECT_NE(std::string::npos, log.find("_OpenEntryOrder: a price or amount is not a finite number.")) << log;
  EXPECT_NE(std::string::npos, log.find("_CloseTradeById: a price or amount is not a finite number.")) << log;
  // The debug line is written with the argument as given (-inf) before the finite check refuses
  // it.
  EXPECT_NE(std::string::npos, log.find("V8Runner::_CloseTradeById(T1, -inf)")) << log;
}

}  // namespace
