// The script objects: dates, files, _Params, _Log, _ConfigInfo, tags, trades, price bars and
// indicator results, each read through scripts as a strategy would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/tag.h"
#include "core/js/tests/js_test_support.h"
#include "core/js/v8_funs.h"
#include "core/js/v8_point.h"
#include "core/js/v8_price_bar.h"
#include "core/js/v8_ta_impl.h"
#include "core/js/v8_tag.h"
#include "core/js/v8_trade.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/tse/ta/ta.h"
#include "core/tse/ta/ta_impl.h"

namespace {

// Log lines as logLines() returns them, compared whole in order.
typedef std::vector<std::string> Lines;

typedef JsCase Case;

// The implemented entry of EUR/USD, as a view.
void implParam(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // operator[] would insert a null entry if EUR/USD were absent, and create would then get null;
  // the configuration from configure() holds that entry.
  CTag* tag = CV8Runner::m_pConfigInfo->m_mapImplParam["EUR/USD"];
  v8::Local<v8::Object> object = CV8Tag::create(info.GetIsolate(), tag, false);
  // An empty handle from create leaves the return value undefined instead of setting an empty one.
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

// A bar with high 1.2, low 1.0, close 1.1 on both sides, opening at 1.05.
void priceBar(const v8::FunctionCallbackInfo<v8::Value>& info) {
  CTblPriceBar* bar = new CTblPriceBar();
  bar->setInstrument("EUR/USD");
  bar->setPeriod("m5");
  // The script's toString prints this start as 2023/11/14 22:15:00 in TradesAndPriceBars.
  bar->setStartDate(1700000100);
  bar->setAskOpen(1.05);
  bar->setAskHigh(1.2);
  bar->setAskLow(1.0);
  // The close lies midway between high and low on both sides (1.1 between 1.2 and 1.0, 1.09
  // between 1.19 and 0.99), so drop is 0.2 and median, typical and weighted all come out equal to
  // the close.
  bar->setAskClose(1.1);
  bar->setBidOpen(1.04);
  bar->setBidHigh(1.19);
  bar->setBidLow(0.99);
  bar->setBidClose(1.09);
  v8::Local<v8::Object> object = CV8PriceBar::create(info.GetIsolate(), bar);
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

// A trade on the side given by the argument.
void trade(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // The side is taken as UTF-8 text; only "B" yields isbuy true, while "S" and lower-case "b" both
  // give false.
  v8::String::Utf8Value side(info.GetIsolate(), info[0]);
  CTblTrade* t = new CTblTrade();
  t->setTradeID("T42");
  t->setInstrument("EUR/USD");
  t->setBS(*side);
  t->setAmount(10000);
  t->setOpen(1.1);
  t->setClose(1.2);
  t->setStop(1.0);
  t->setLimit(1.3);
  t->setOpenTime(4102444800L);  // after 2038
  t->setCloseTime(0);
  // These three numbers come back both as the maximum and as the current profit figures
  // (maxSumPL/curSumPL 12.5, count 3, time 1700000000).
  t->setSumPL(12.5, 3, 1700000000);
  v8::Local<v8::Object> object = CV8Trade::create(info.GetIsolate(), t);
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

// Forty bars of a gentle wave, oldest first.
std::vector<CTblPriceBar*> waveBars() {
  std::vector<CTblPriceBar*> bars;
  for (int i = 0; i < 40; ++i) {
    CTblPriceBar* bar = new CTblPriceBar();
    // Bar 0 closes at exactly 1.1; the sine adds up to ±0.01 and the drift 0.0002 per bar, so bar
    // 39 sits near 1.1078 plus the sine term.
    const double close = 1.1 + 0.01 * std::sin(i * 0.4) + 0.0002 * i;
    bar->setInstrument("EUR/USD");
    bar->setPeriod("m5");
    // Starts are 300 s apart to suit m5, so bar 39 starts at 1700000100 + 300 × 39 = 1700011800,
    // the value IndicatorArrays asserts.
    bar->setStartDate(1700000100 + 300L * i);
    bar->setAskOpen(close - 0.0005);
    bar->setAskHigh(close + 0.001);
    bar->setAskLow(close - 0.001);
    bar->setAskClose(close);
    bar->setBidOpen(close - 0.0007);
    bar->setBidHigh(close + 0.0008);
    bar->setBidLow(close - 0.0012);
    bar->setBidClose(close - 0.0002);
    bars.push_back(bar);
  }
  return bars;
}

// A MACD definition naming three outputs; real, slowk and the others stay unnamed.
std::unique_ptr<CTag> macdDefinition() {
  std::unique_ptr<CTag> def(new CTag("def"));
  def->addTagAttr("name", "MACD");
  // Three periods feed the computation and three children map MACD's outputs to real1..real3, the
  // names getTaData is asked for.
  const char* children[][2] = {{"fastperiod", "3"}, {"slowperiod", "6"}, {"signalperiod", "2"},
                               {"macd", "real1"},    {"signal", "real2"},   {"hist", "real3"}};
  for (const auto& child : children) {
    CTag* tag = new CTag(child[0]);
    tag->m_sValue = child[1];
    tag->m_pParent = def.get();
    def->addChildTag(tag);
  }
  return def;
}

// MACD over the wave bars, the same computation each time.
std::unique_ptr<CTaImpl> computeMacd(CTag* definition) {
  std::vector<CTblPriceBar*> bars = waveBars();
  std::unique_ptr<CTaImpl> ta(new CTaImpl(nullptr, definition));
  // This EXPECT also runs inside the _Ta callback, so a failed computation fails whichever test
  // calls the script function.
  EXPECT_EQ(0, ta->calTaData(bars, "AskClose"));
  // The bars are freed right after the computation; IndicatorArrays still reads the results
  // afterwards, so the computed series outlive them.
  for (CTblPriceBar* bar : bars) delete bar;
  return ta;
}

void indicator(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // release hands both raw pointers to create; nothing in this function deletes the definition or
  // the indicator afterwards.
  CTag* definition = macdDefinition().release();
  std::unique_ptr<CTaImpl> ta = computeMacd(definition);
  v8::Local<v8::Object> object = CV8TaImpl::create(info.GetIsolate(), ta.release(), definition);
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

// An indicator whose computation produced no rows.
void emptyIndicator(const v8::FunctionCallbackInfo<v8::Value>& info) {
  CTag* definition = macdDefinition().release();
  // calTaData is never called, so the start dates and every output come back as empty arrays.
  v8::Local<v8::Object> object = CV8TaImpl::create(info.GetIsolate(), new CTaImpl(nullptr, definition), definition);
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

// A JSON array of the values, each written so that it reads back exactly.
std::string toJson(const std::vector<double>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    char text[64];
    // %.17g is enough digits for any double to parse back to the same value, e.g. 0.1 prints as
    // 0.10000000000000001; the script's === comparison relies on that.
    snprintf(text, sizeof(text), "%.17g", values[i]);
    out += (i ? "," : "") + std::string(text);
  }
  return out + "]";
}

class ObjectsTest : public JsTest {
 protected:
  // The record tables are loaded once for the whole suite rather than per test.
  static void SetUpTestSuite() { loadRecordTables(); }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(configure("<script/>"));
    std::map<std::string, v8::FunctionCallback> funs = {{"_Impl", implParam},         {"_Bar", priceBar},
                                                        {"_Trade", trade},            {"_Ta", indicator},
                                                        {"_EmptyTa", emptyIndicator}};
    // The table ends at a null name; its entries are added after the test's own functions, so a
    // same-named entry would replace one of them.
    for (const V8FunPair* fun = v8funs; fun->name != nullptr; ++fun) funs[fun->name] = fun->callback;
    // curPath must be set before start so that the first script read of _Params.curPath gives
    // "/base/".
    m_runner->setParams("curPath", "/base/");
    ASSERT_EQ(0, start(funs));
  }
};

TEST_F(ObjectsTest, Dates) {
  // Tokyo is UTC+9 with no daylight time, so time 0 reads 09:00 locally and getTime('LOCAL') of it
  // is 9 × 3600 = 32400; setTime(32400, 'LOCAL') maps back to 0.
  ScopedTz tz("Asia/Tokyo");
  // The clock is in microseconds, so _CDate() with no argument, or with text that does not parse,
  // takes 1500000000 seconds.
  FixedClock clock(1500000000LL * 1000000);
  // Non-whole, negative or non-number arguments to _CDate give undefined instead of throwing;
  // addTime returns a new date and leaves the old one unchanged, while addinTime changes its own
  // date and returns undefined.
  check({
      {"return _CDate(0).toString('UTC');", "1970/01/01 00:00:00"},
      {"return _CDate(0).toString();", "1970/01/01 09:00:00"},
      {"return _CDate(0).toString('utc');", "1970/01/01 00:00:00"},
      {"return _CDate(0).toString('LOCAL', '%H:%M');", "09:00"},
      {"return _CDate(-1);", "undefined"},
      {"return _CDate(1.5);", "undefined"},
      {"return _CDate(true);", "undefined"},
      {"return _CDate({});", "undefined"},
      {"return _CDate().time;", "1500000000"},
      {"return _CDate('garbage').time;", "1500000000"},
      {"return _CDate('2019/01/31 12:00:00').toString();", "2019/01/31 12:00:00"},
      {"return _CDate('2019/02').toString();", "2019/02/01 00:00:00"},
      {"var d = _CDate('2019-01-31T12:34:56'); return [d.year, d.month, d.day, d.hour, d.min, d.sec, d.week].join();",
       "2019,1,31,12,34,56,4"},
      {"var d = _CDate(0); var e = d.addTime(3600); return d.time + ',' + e.time;", "0,3600"},
      {"var d = _CDate(0); return String(d.addinTime(3600)) + ',' + d.time;", "undefined,3600"},
      {"var d = _CDate(0); return [d.getTime('UTC'), d.getTime('LOCAL'), d.getTime('x')].join();", "0,32400,0"},
      {"var d = _CDate(0); d.setTime(32400, 'LOCAL'); var e = _CDate(0); e.setTime(5, 'UTC'); return d.time + ',' + e.time;",
       "0,5"},
      {"return _CDate(0).getWeekLastDateTime();", "140400"},
      {"var d = _CDate(0); d.time = 100; return d.time;", "100"},
      // Times after 2038 go out in full.
      {"var d = _CDate(0); d.time = 4294967295; return d.time;", "4294967295"},
      {"return _CDate(4102444800).toString('UTC');", "2100/01/01 00:00:00"},
      {"return _CDate(1, 2);", "threw: Bad arguments.\nUsage: CDate() | CDate(time) | CDate(str)"},
      {"return _CDate(0).addTime();", "threw: Bad arguments.\nUsage: addTime(time)"},
      {"return _CDate(0).addinTime(1, 2);", "threw: Bad arguments.\nUsage: addinTime(time)"},
      {"return _CDate(0).getTime();", "threw: Bad arguments.\nUsage: getTime(timeKind)"},
      {"return _CDate(0).setTime(1);", "threw: Bad arguments.\nUsage: setTime(time, timeKind)"},
      {"return _CDate(0).getWeekLastDateTime(1);", "threw: Bad arguments.\nUsage: getWeekLastDateTime()"},
      {"return _CDate(0).toString(1, 2, 3);",
       "threw: Bad arguments.\nUsage: toString() | toString(calKind) | toString(calKind, format)"},
      {"try { _CDate(0).addTime(1, 2); } catch (e) { return typeof e; }", "string"},
      {"return _CDate(0).addTime({ valueOf() { throw 'no number'; } });", "threw: no number"},
      {"return _CDate({ toString() { throw 'no text'; } });", "undefined"},
      {"return _CDate(String({ toString() { return '2020/05/06'; } })).day;", "6"},
  });
}

TEST_F(ObjectsTest, Files) {
  const std::string path = m_dir.file("lines.txt");
  const std::string quoted = "'" + path + "'";
  // write reports the byte count, 6 for "l1\nl2\n"; open and close give 0 on success, a close with
  // nothing open gives undefined, and write without open gives -1.
  check({
      {"var f = _CFile(" + quoted + "); return [f.open('w'), f.write('l1\\nl2\\n'), f.fflush(), f.close()].join();",
       "0,6,0,0"},
      {"var f = _CFile(" + quoted + "); f.open(); var a = [f.readline(), f.readline(), f.readline()]; "
       "return a.map(String).join('|') + ',' + f.close();",
       "l1|l2|undefined,0"},
      {"var f = _CFile(" + quoted + "); f.open('r'); var a = [f.readline(), f.readline(), f.readline()]; "
       "return a.map(String).join('|') + ',' + f.close();",
       "l1|l2|undefined,0"},
      {"return _CFile(" + quoted + ").read();", "l1\nl2\n"},
      // read leaves its stream at the end of the file.
      {"var f = _CFile(" + quoted + "); f.read(); return f.readline() + ',' + f.close() + ',' + f.close();",
       "undefined,0,undefined"},
      {"return String(_CFile(" + quoted + ").readline());", "undefined"},
      {"return _CFile('" + m_dir.file("none/x") + "').open();", "-1"},
      {"return _CFile('" + m_dir.file("none/x") + "').open('r');", "-1"},
      {"return String(_CFile('" + m_dir.file("none/x") + "').read());", "undefined"},
      {"return _CFile(" + quoted + ").write('x');", "-1"},
      {"return String(_CFile(" + quoted + ").close());", "undefined"},
      {"return _CFile(" + quoted + ").fflush();", "0"},
      {"return _CFile();", "threw: Bad arguments.\nUsage: CFile(filename)"},
      {"return _CFile('a').open(1, 2);", "threw: Bad arguments.\nUsage: open() or open(mode)"},
      {"return _CFile('a').close(1);", "threw: Bad arguments.\nUsage: close()"},
      {"return _CFile('a').read(1);", "threw: Bad arguments.\nUsage: read()"},
      {"return _CFile('a').readline(1);", "threw: Bad arguments.\nUsage: readline()"},
      {"return _CFile('a').write();", "threw: Bad arguments.\nUsage: write(string)"},
      {"return _CFile('a').fflush(1);", "threw: Bad arguments.\nUsage: fflush()"},
      {"return _CFile({ toString() { throw 'no name'; } });", "threw: no name"},
  });
  // Relative names resolve against the script folder once it is set.
  CV8Runner::setScriptFolder(m_dir.dir() + "scripts");
  // The folder is created only after it is set as the script folder; the relative write below has
  // to land there, as the read-back checks.
  std::filesystem::create_directories(m_dir.file("scripts"));
  check({{"var f = _CFile('rel.txt'); return f.open('w') + ',' + f.write('r');", "0,1"}});
  std::ifstream in(m_dir.file("scripts/rel.txt"));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ("r", text);
}

TEST_F(ObjectsTest, ParamsLogAndConfiguration) {
  clearLog();
  // Values set through _Params are kept as strings, so 5 reads back as "5"; Object.keys lists
  // nothing while 'in' still finds a key, and delete leaves the value in place.
  check({
      {"return _Params.curPath;", "/base/"},
      {"_Params.x = 5; return typeof _Params.x + ':' + _Params.x;", "string:5"},
      {"_Params.y = 1.5; return Object.keys(_Params).length + ',' + ('y' in _Params);", "0,true"},
      {"delete _Params.curPath; return _Params.curPath;", "/base/"},
      {"return String(_Params.absent);", "undefined"},
      {"var s = Symbol('k'); _Params[s] = 1; return _Params[s];", "1"},
      {"return (_Params.z = 7);", "7"},
      {"_Log.info('50% done %s %n'); return 1;", "1"},
      {"_Log.level = 'bogus'; return _Log.level;", "debug"},
      {"_Log.level = 'error'; _Log.warn('hidden'); var l = _Log.level; _Log.level = 'debug'; return l;", "error"},
      {"_Log.error('e'); _Log.warn('w'); _Log.debug('d'); return 1;", "1"},
      {"return _Log.info();", "threw: Bad arguments.\nUsage: info(message)"},
      {"return _Log.error(1, 2);", "threw: Bad arguments.\nUsage: error(message)"},
      {"return _ConfigInfo.getDatExt() + ',' + (_ConfigInfo.getDatPath() === _Params.base);", ".dat,false"},
      {"return _ConfigInfo.getDatPath(1);", "threw: Bad arguments.\nUsage: getDatPath()"},
      {"return _ConfigInfo.getPriceBarStartTime('m1', 1);",
       "threw: Bad arguments.\nUsage: getPriceBarStartTime(period, now, size)"},
      {"return _ConfigInfo.getOrder2GoMarketCloseTime();",
       "threw: Bad arguments.\nUsage: getOrder2GoMarketCloseTime(basetime)"},
  });
  EXPECT_EQ("5", m_runner->getParams("x"));
  EXPECT_EQ("1.5", m_runner->getParams("y"));
  EXPECT_EQ("/base/", m_runner->getParams("curPath"));
  // The format signs in the info text reach the log literally, and the warn issued at level
  // 'error' is absent, so the level filters messages.
  EXPECT_EQ(Lines({"[INFO] 50% done %s %n", "[ERROR] e", "[WARN] w", "[DEBUG] d"}), logLines());

  // The dat path is compared with the configuration directly, since the script check above shows
  // it differs from _Params.base.
  EXPECT_EQ(m_config->getDatPath(), eval("return _ConfigInfo.getDatPath();"));
  // The script's getPriceBarStartTime must give exactly what the configuration's UTC variant gives
  // for the same period, time and size.
  EXPECT_EQ(std::to_string(m_config->getPriceBarStartUTCTime("H1", 1700000000, 5)),
            eval("return _ConfigInfo.getPriceBarStartTime('H1', 1700000000, 5);"));
  // The script form takes only a base time; its result matches the configuration's computation
  // with the UTC kind.
  EXPECT_EQ(std::to_string(m_config->getOrder2GoMarketCloseTime(1700000000, CDate::UTC).getTime()),
            eval("return _ConfigInfo.getOrder2GoMarketCloseTime(1700000000).time;"));
  CV8Runner::idleNotification();
}

TEST_F(ObjectsTest, Tags) {
  // setAttr on a key the element lacks adds nothing, while setAttr on an existing key replaces its
  // value; an empty name in getTagByAttr matches elements of any name.
  check({
      {"var t = _Impl(); return t.name + ',' + t.value + ',' + t.hasAttr('isimpl') + ',' + t.getAttr('isimpl');",
       "implparam,,true,1"},
      {"return '[' + _Impl().getAttr('none') + ']';", "[]"},
      {"var t = _Impl(); t.setAttr('none', 'x'); return t.hasAttr('none');", "false"},
      {"var t = _Impl(); t.setAttr('isimpl', 2); return t.getAttr('isimpl');", "2"},
      {"return _Impl().getTag('symbol', 'EUR/USD').value;", "EUR/USD"},
      {"return _Impl().getTag('implparam', '').name;", "implparam"},
      {"return String(_Impl().getTag('symbol', 'USD/JPY'));", "undefined"},
      {"return _Impl().getTagByNames('implparam').name;", "implparam"},
      {"return _Impl().getTagByNames('strategy', 'method').getAttr('name');", "cross"},
      {"return String(_Impl().getTagByNames('strategy', 'nope'));", "undefined"},
      {"return _Impl().getTagByValue('EUR/USD').name;", "symbol"},
      {"return _Impl().getTagByAttr('property', 'name', 'slow').getAttr('value');", "26"},
      {"return _Impl().getTagByAttr('', 'name', 'cross').name;", "method"},
      {"return String(_Impl().getTagByAttr('property', 'name', 'none'));", "undefined"},
      {"return _Impl().getTagByNames('strategy').getTagByNames('property').getAttr('value');", "12"},
      {"return _Impl().getTagByNames();", "threw: Bad arguments.\nUsage: getTagByNames(name1, ...)"},
      {"return _Impl().hasAttr();", "threw: Bad arguments.\nUsage: hasAttr(key)"},
      {"return _Impl().getAttr(1, 2);", "threw: Bad arguments.\nUsage: getAttr(key)"},
      {"return _Impl().setAttr(1);", "threw: Bad arguments.\nUsage: setAttr(key, value)"},
      {"return _Impl().getTag(1);", "threw: Bad arguments.\nUsage: getTag(name, value)"},
      {"return _Impl().getTagByValue();", "threw: Bad arguments.\nUsage: getTagByValue(value)"},
      {"return _Impl().getTagByAttr(1, 2);", "threw: Bad arguments.\nUsage: getTagByAttr(name, key, value)"},
  });
  // Dropped tag objects never delete the configuration's elements.
  CTag* entry = m_config->m_mapImplParam["EUR/USD"];
  ASSERT_NE(nullptr, entry->getTagByName("symbol"));
  EXPECT_EQ("EUR/USD", entry->getTagByName("symbol")->m_sValue);
  // isimpl reads "2" here because the script's setAttr wrote through to the configuration's own
  // element.
  EXPECT_EQ("2", entry->getTagAttr("isimpl", ""));
}

TEST_F(ObjectsTest, TradesAndPriceBars) {
  // Trade fields are read-only from scripts (assigning id keeps T42), and the order IDs and
  // reserve read as empty text.
  check({
      {"var t = _Trade('B'); return [t.isbuy, t.id, t.symbol, t.amount, t.open, t.close, t.stop, t.limit].join();",
       "true,T42,EUR/USD,10000,1.1,1.2,1,1.3"},
      {"return _Trade('S').isbuy + ',' + _Trade('b').isbuy;", "false,false"},
      {"var t = _Trade('B'); return [t.opentime, t.closetime, t.maxSumPL, t.maxSumPLCount, t.maxSumPLTime, "
       "t.curSumPL, t.curSumPLCount].join();",
       "4102444800,0,12.5,3,1700000000,12.5,3"},
      {"var t = _Trade('B'); return ['[' + t.openOrderID, t.closeOrderID, t.stopOrderID, t.limitOrderID, t.reserve + ']']"
       ".join();",
       "[,,,,]"},
      {"var t = _Trade('B'); t.id = 'changed'; return t.id;", "T42"},
      {"var b = _Bar(); return [b.symbol, b.period, b.startdate, b.askOpen, b.askHigh, b.askLow, b.askClose].join();",
       "EUR/USD,m5,1700000100,1.05,1.2,1,1.1"},
      {"var b = _Bar(); return [b.bidOpen, b.bidHigh, b.bidLow, b.bidClose].join();", "1.04,1.19,0.99,1.09"},
      {"var b = _Bar(); return [b.askDrop, b.askMedian, b.askTypical, b.askWeighted].map(function (v) { "
       "return v.toFixed(9); }).join();",
       "0.200000000,1.100000000,1.100000000,1.100000000"},
      {"var b = _Bar(); return [b.bidDrop, b.bidMedian, b.bidTypical, b.bidWeighted].map(function (v) { "
       "return v.toFixed(9); }).join();",
       "0.200000000,1.090000000,1.090000000,1.090000000"},
      {"return _Bar().toString();",
       "2023/11/14 22:15:00,1.050000,1.200000,1.000000,1.100000,1.040000,1.190000,0.990000,1.090000"},
      {"return _Bar().toString('AskClose');", "2023/11/14 22:15:00,1.100000"},
      {"return _Bar().toString('BidHigh', false);", "1.190000"},
      {"return _Bar().toString('BidHigh', 1);", "2023/11/14 22:15:00,1.190000"},
      {"return _Bar().toString('Nothing', false);", "0.000000"},
      {"return _Bar().toString(1, 2, 3);", "threw: Bad arguments.\nUsage: toString() | toString(priceKbn, outTime)"},
  });
}

TEST_F(ObjectsTest, IndicatorArrays) {
  // A second, independent computation over the same bars gives the series that _Ta's arrays must
  // match exactly.
  std::unique_ptr<CTag> definition = macdDefinition();
  std::unique_ptr<CTaImpl> expected = computeMacd(definition.get());
  std::vector<double> series[3];
  const char* outputs[3] = {"real1", "real2", "real3"};
  for (int i = 0; i < 3; ++i) expected->getTaData(outputs[i], series[i]);
  std::vector<long> starts;
  expected->getTaData("startdate", starts);
  ASSERT_EQ(40u, starts.size());
  // The first start date comes out as 0 although bar 0 starts at 1700000100; only the last one
  // matches its bar.
  ASSERT_EQ(0L, starts[0]);
  ASSERT_EQ(1700000100L + 300 * 39, starts[39]);
  // The expected series reach the script as JSON with round-trip precision.
  m_runner->setParams("macd", toJson(series[0]).c_str());
  m_runner->setParams("signal", toJson(series[1]).c_str());
  m_runner->setParams("hist", toJson(series[2]).c_str());
  m_runner->setParams("startdate", toJson(std::vector<double>(starts.begin(), starts.end())).c_str());
  const std::string same =
      "function same(a, b) { b = JSON.parse(b); return Array.isArray(a) && a.length === b.length && "
      "a.every(function (v, i) { return v === b[i]; }); }\n";
  // Outputs the definition leaves unnamed come back as empty arrays, and assigning r.macd leaves
  // the 40 values in place.
  check({
      {same + "var r = _Ta(); return [same(r.macd, _Params.macd), same(r.signal, _Params.signal), "
              "same(r.hist, _Params.hist), same(r.startdate, _Params.startdate)].join();",
       "true,true,true,true"},
      {"var r = _Ta(); return [r.real.length, r.slowk.length, r.slowd.length, r.fastk.length, r.fastd.length, "
       "r.inphase.length, r.quadrature.length, r.sine.length, r.leadsine.length, r.integer.length, "
       "r.upperband.length, r.middleband.length, r.lowerband.length].join('');",
       "0000000000000"},
      {"var r = _EmptyTa(); return [r.startdate.length, r.macd.length, r.hist.length].join();", "0,0,0"},
      {"var r = _Ta(); r.macd = []; return r.macd.length;", "40"},
  });
}

TEST(PointSelfTest, RunsAWholeV8Life) {
  // The threadsafe style runs the child by re-executing the binary, so the point test starts in a
  // fresh process with its own V8.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir("js_point");
  std::filesystem::create_directories(dir.file("logs"));
  EXPECT_EXIT(
      {
        // The points print to standard output, which the death test does not see.
        dup2(2, 1);
        exit(test_v8_point(dir.dir()) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "position: \\[0, 1\\]\nposition: \\[1, 2\\]\nposition: \\[2, 3\\]\n");
}

}  // namespace
