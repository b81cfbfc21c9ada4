// Keeps the results the manual states for the built-ins true: each row is a call as
// strategies.md or masters.md writes it, run through the real trade-script engine (scripts
// compiled by libDornel.so) or the JavaScript runtime, and the result the manual states for it.
// Every row also checks that the manual still states that result, so an edit on either side
// fails here. The masters the calls read are the examples of masters.md themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/tag.h"
#include "core/js/tests/js_test_support.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/tse/ta/ta_impl.h"
#include "core/tse/tests/tse_test_support.h"
#include "doc_text.h"

namespace {

// The root of the source tree, given by the build. The manuals are read from its doc folder at run
// time, so an edit to a manual takes effect without rebuilding.
const std::string kSource = QUILLMAR_SOURCE_DIR;

// The lines under the doc's first heading that contains marker.
std::vector<std::string> section(const std::string& doc, const std::string& marker) {
  // The manual is read again on every call.
  return block(linesOf(readFile(kSource + "/doc/" + doc)), marker);
}

// The first ```xml block of the section: a master file as the manual shows it.
std::string xmlExample(const std::string& doc, const std::string& marker) {
  // Collects, each with a newline, the lines between the opening "```xml" fence and the next line
  // that starts with "```". A section without such a block, or with a block that is never closed,
  // gives the empty text that SetUp asserts against.
  std::string xml;
  bool inside = false;
  for (const std::string& line : section(doc, marker)) {
    // The closing test comes before the append, so the closing fence is not kept.
    if (inside && startsWith(line, "```")) return xml;
    if (inside) xml += line + "\n";
    // inside is set only after the append, so the opening fence is not kept either: the lines
    // "```xml", "<a/>", "```" give "<a/>\n".
    if (line == "```xml") inside = true;
  }
  return std::string();
}

// Whether the section states the text: on the table row of the entry when one is named (the
// row whose first cell opens with the name, in code quotes or not), else anywhere in its prose,
// whose wrapped lines count as joined by one space (a list item's indent dropped).
bool states(const std::string& doc, const std::string& marker, const std::string& entry, const std::string& text) {
  // With an entry named, only table rows count, and they are found by prefix. Entry "_GetOffer("
  // matches the row of _GetOffer but not that of _GetOfferOnTrade, which is why some rows name a
  // built-in with its opening parenthesis.
  const std::vector<std::string> lines = section(doc, marker);
  if (!entry.empty()) {
    for (const std::string& line : lines) {
      // The two prefixes accept the name in code quotes or bare, right after the row's opening "|
      // ".
      const bool row = startsWith(line, "| `" + entry) || startsWith(line, "| " + entry);
      if (row && line.find(text) != std::string::npos) return true;
    }
    // An entry with no matching row fails even when the text appears elsewhere in the section.
    return false;
  }
  // Without an entry, the section's lines are joined with one space each, so a statement wrapped
  // over several lines is still found as one string.
  std::string joined;
  for (const std::string& line : lines) {
    // find_first_not_of gives npos for a line of blanks; taking the minimum with the size turns
    // that into an empty piece instead of an out-of-range substr.
    joined += line.substr(std::min(line.find_first_not_of(' '), line.size())) + " ";
  }
  return joined.find(text) != std::string::npos;
}

// Picks the runner: runTs for a trade script, runJs for a JavaScript expression.
enum Lang { kTs, kJs };

// One stated result. A trade-script row is a script that leaves the result in r; it reads
// "ends: <message>" when the run ends with that error. A JavaScript row is an expression; it
// reads "threw: <text>" when it throws. Numbers read as JavaScript writes them, texts in double
// quotes, a missing value as undefined (JavaScript) or null (a trade script's null object).
struct Row {
  const char* doc;      // strategies.md or masters.md
  const char* section;  // text of the heading above the statement
  const char* entry;    // the built-in whose table row states it; "" for prose
  const char* text;     // what the manual states
  Lang lang;
  // A trade script for kTs, an expression for kJs.
  const char* code;
  // Compared with the runner's text as it stands, for example "ends: t is null." or "[2, 0]".
  const char* result;
  const char* logs = "";  // a text the log must hold after the call
  int runs = 1;           // the result is the last run's
};

// Heading texts the rows name; section() takes the first heading that contains the text.
const char kTsBuiltins[] = "Trade-script built-ins";
const char kTsObjects[] = "Trade-script objects";
const char kJsGlobals[] = "JavaScript globals";
const char kJsObjects[] = "JavaScript objects";
const char kEvents[] = "Which events call a strategy";
const char kImpl[] = "ImplParam (`ImplParam.xml`)";

// The rows run in order on one fixture whose data SetUp makes: EUR/USD with 30 m5 bars, an offer
// two points wide, and open trades "9" (pl 5) and "10" (pl -2). So the trade sums read 3 and the
// greatest id compared as text is "9". A row with runs 2 checks what the engine keeps from one run
// to the next.
const std::vector<Row> kRows = {
    // ---- Conventions and run life ----
    {"strategies.md", kTsBuiltins, "", "a text reads as `0`", kTs, "r = _Abs(\"5\");", "0"},
    {"strategies.md", kTsBuiltins, "", "(`1` becomes `\"1.000000\"`)", kTs, "r = _StrLen(1);", "8"},
    {"strategies.md", kTsBuiltins, "", "Dividing by zero ends the run with `division by zero.`", kTs, "r = 1 / 0;",
     "ends: division by zero."},
    {"strategies.md", "The two languages side by side", "", "ends the run with `<name> argument error.`", kTs,
     "r = _GetTimeByPeriod();", "ends: _GetTimeByPeriod argument error."},
    {"strategies.md", kEvents, "", "a variable that held one reads 0 in the next run", kTs,
     "if (k == 1) { r = s; } s = _ToString(2); k = 1;", "0", "", 2},
    {"strategies.md", kEvents, "", "(`n = n + 1;` counts the runs)", kTs, "n = n + 1; r = n;", "2", "", 2},
    {"strategies.md", kEvents, "", "a text written in the script", kTs, "if (k == 1) { r = s; } s = \"kept\"; k = 1;",
     "\"kept\"", "", 2},
    {"strategies.md", kEvents, "", "global variables of the script keep their values between calls", kJs,
     "globalThis.calls = (globalThis.calls || 0) + 1", "2", "", 2},
    {"strategies.md", kJsGlobals, "", "throws `Bad arguments.\\nUsage: <signature>`", kJs, "_GetSpread()",
     "threw: Bad arguments.\nUsage: _GetSpread(symbol)"},

    // ---- Orders and trades, before a connector has logged in ----
    {"strategies.md", kTsBuiltins, "_OpenMarketOrder", "before the connector has logged in nothing is sent and `\"\"`",
     kTs, "r = _OpenMarketOrder(\"B\", 10000, 0, 0, 0, 0);", "\"\""},
    {"strategies.md", kTsBuiltins, "_OpenMarketOrder", "wrong count ends the run", kTs, "r = _OpenMarketOrder(\"B\");",
     "ends: _OpenMarketOrder argument error."},
    {"strategies.md", kTsBuiltins, "_CloseTradeByPeriod", "0 before login", kTs, "r = _CloseTradeByPeriod(\"m5\");",
     "0"},
    {"strategies.md", kTsBuiltins, "_CloseAllTrade", "0 before login", kTs, "r = _CloseAllTrade();", "0"},
    {"strategies.md", kTsBuiltins, "_IsHoldTrade", "1 when the run instrument has an open trade, else 0", kTs,
     "r = _IsHoldTrade();", "1"},
    {"strategies.md", kTsBuiltins, "_GetTradeCount", "`\"\"` for all", kTs,
     "r = _GetTradeCount(\"\") * 10 + _GetTradeCount(\"USD/JPY\");", "20"},
    {"strategies.md", kTsBuiltins, "_GetTradePLSum", "the sum of the open trades' `pl`, in points", kTs,
     "r = _GetTradePLSum(\"EUR/USD\");", "3"},
    {"strategies.md", kTsBuiltins, "_GetTradeObjByInstr", "greatest id (ids compared as texts)", kTs,
     "t = _GetTradeObjByInstr(); r = t.id;", "\"9\""},
    {"strategies.md", kTsBuiltins, "_GetTradeObjByInstr", "or a null object", kTs,
     "r = _GetTradeObjByInstr(\"USD/JPY\");", "null"},
    {"strategies.md", kTsBuiltins, "_GetTradeListByInstr", "an array of the open trades", kTs,
     "a = _GetTradeListByInstr(); r = a.count;", "2"},
    {"strategies.md", kTsBuiltins, "_GetClosedTradeObjByInstr", "or a null object", kTs,
     "r = _GetClosedTradeObjByInstr();", "null"},
    {"strategies.md", kTsBuiltins, "_IsHoldTrade", "arguments end the run", kTs, "r = _IsHoldTrade(1);",
     "ends: _IsHoldTrade argument error."},
    {"strategies.md", kTsBuiltins, "_GetTradeObj", "a null object when not open", kTs, "r = _GetTradeObj(\"7\");",
     "null"},
    {"strategies.md", kTsObjects, "", "Reading a member of a null object ends the run with `<name> is null.`", kTs,
     "t = _GetTradeObj(\"7\"); r = t.id;", "ends: t is null."},
    {"strategies.md", kJsGlobals, "_ChangeTradeSL", "nothing before login", kJs, "_ChangeTradeSL('7', 1.1, 0, 0)",
     "undefined"},
    {"strategies.md", kJsGlobals, "_IsHoldTrade", "`false` for `\"\"`", kJs,
     "[_IsHoldTrade(''), _IsHoldTrade('EUR/USD')]", "[false, true]"},
    {"strategies.md", kJsGlobals, "_GetTradeCount", "`\"\"` for all", kJs,
     "[_GetTradeCount(''), _GetTradeCount('USD/JPY')]", "[2, 0]"},
    {"strategies.md", kJsGlobals, "_GetTradePLSum", "sum of the open trades' `pl` in points", kJs, "_GetTradePLSum('')",
     "3"},
    {"strategies.md", kJsGlobals, "_GetTradeBySymbol", "greatest id (compared as texts), or `undefined`", kJs,
     "[_GetTradeBySymbol('EUR/USD').id, _GetTradeBySymbol('USD/JPY')]", "[\"9\", undefined]"},
    {"strategies.md", kJsGlobals, "_GetClosedTradeBySymbol", "or `undefined`", kJs,
     "_GetClosedTradeBySymbol('EUR/USD')", "undefined"},
    {"strategies.md", kJsGlobals, "_GetTrade(", "`undefined` when not open", kJs, "_GetTrade('7')", "undefined"},
    {"strategies.md", kJsGlobals, "_GetDummyTrade", "ids `<tradeid>_0`, `_1`, `_2`", kJs,
     "_GetDummyTrade('d').map(function (t) { return t.id; })", "[\"d_0\", \"d_1\", \"d_2\"]"},

    // ---- Prices, offers and times ----
    {"strategies.md", kTsBuiltins, "_GetOffer(", "0 for another kind", kTs, "r = _GetOffer(\"Mid\");", "0"},
    {"strategies.md", kTsBuiltins, "_GetOffer(", "no argument or more than two ends the run", kTs, "r = _GetOffer();",
     "ends: _GetOffer argument error."},
    {"strategies.md", kTsBuiltins, "_GetOfferOnTrade", "0 without a trade", kTs, "r = _GetOfferOnTrade();", "0"},
    {"strategies.md", kTsBuiltins, "_GetOffer(", "symbol default the run instrument", kTs,
     "r = _GetOffer(\"Ask\") - _GetOffer(\"EUR/USD\", \"Ask\");", "0"},
    {"strategies.md", kTsBuiltins, "_GetSpread", "(ask − bid) of the current offer in points; 0 when unknown", kTs,
     "r = _Round(_GetSpread(), 0.1) * 10 + _GetSpread(\"AUD/NZD\");", "20"},
    {"strategies.md", kTsBuiltins, "_GetPointSize", "the offer's point size; 1 when unknown", kTs,
     "r = _GetPointSize() + _GetPointSize(\"AUD/NZD\");", "1.0001"},
    {"strategies.md", kTsBuiltins, "_GetLastOfferTime", "0 before login", kTs, "r = _GetLastOfferTime();", "0"},
    {"strategies.md", kTsBuiltins, "_GetStartDate", "0 when none", kTs, "r = _GetStartDate();", "0"},
    {"strategies.md", kTsBuiltins, "_GetPivotPoint", "0 when there is none", kTs, "r = _GetPivotPoint(\"R1\", 0);",
     "0"},
    {"strategies.md", kJsGlobals, "_GetOffer(", "0 for another kind", kJs, "_GetOffer('EUR/USD', 'Mid')", "0"},
    {"strategies.md", kJsGlobals, "_GetOfferOnTrade", "0 for an unknown trade", kJs, "_GetOfferOnTrade('7')", "0"},
    {"strategies.md", kJsGlobals, "_GetSpread", "(ask − bid) in points; 0 when unknown", kJs,
     "[_GetSpread('EUR/USD').toFixed(1), _GetSpread('AUD/NZD')]", "[\"2.0\", 0]"},
    {"strategies.md", kJsGlobals, "_GetPointSize", "when that is 1, the instrument master's `pointsize`", kJs,
     "_GetPointSize('USD/JPY')", "0.01"},
    {"strategies.md", kJsGlobals, "_GetStdTime", "`undefined` before login", kJs, "_GetStdTime()", "undefined"},
    {"strategies.md", kJsGlobals, "_GetStartDate", "0 when none", kJs, "_GetStartDate('EUR/USD')", "0"},
    {"strategies.md", kJsGlobals, "_GetTimeByPeriod", "-1 when unknown", kJs,
     "[_GetTimeByPeriod('m5'), _GetTimeByPeriod('m7')]", "[300, -1]"},
    {"strategies.md", kJsGlobals, "_GetDealSymbolList", "array of the dealt symbols", kJs, "_GetDealSymbolList()",
     "[\"EUR/USD\", \"USD/JPY\"]"},
    {"strategies.md", kJsGlobals, "_GetDealCurrencyList", "sorted, each once", kJs, "_GetDealCurrencyList()",
     "[\"EUR\", \"JPY\", \"USD\"]"},
    {"strategies.md", kJsGlobals, "_GetSymbol", "`undefined` (kept for old scripts)", kJs, "_GetSymbol()", "undefined"},

    // ---- Price bars (30 m5 bars of EUR/USD are held, the newest closing at 1.129) ----
    {"strategies.md", kTsBuiltins, "_GetBarCount", "the number of completed bars held", kTs,
     "r = _GetBarCount(\"m5\");", "30"},
    {"strategies.md", kTsBuiltins, "_GetBarCount", "anything but one text ends the run", kTs, "r = _GetBarCount(5);",
     "ends: _GetBarCount argument error."},
    {"strategies.md", kTsBuiltins, "_GetPriceBarByPos", "a null object outside the list", kTs,
     "r = _GetPriceBarByPos(\"m5\", 30);", "null"},
    {"strategies.md", kTsBuiltins, "_GetPriceBarByPos", "-1 the newest", kTs,
     "b = _GetPriceBarByPos(\"m5\", -1); r = b.askclose;", "1.129"},
    {"strategies.md", kTsBuiltins, "_GetPriceBarByTime", "-1 the newest", kTs,
     "b = _GetPriceBarByTime(\"m5\", -1); c = _GetPriceBarByTime(\"m5\", 1704067500); r = b.askclose + c.askclose;",
     "2.23"},
    {"strategies.md", "Units and conventions", "", "`AskDrop`/`BidDrop` (high − low)", kTs,
     "a = _GetPriceArray(\"m5\", \"AskDrop\"); r = _Round(a.last, 0.0001);", "0.002"},
    {"strategies.md", kTsObjects, "", "an index outside an array with `<name> array index overflow.`", kTs,
     "a = _StrSplit(\"a\", \",\"); r = a[3];", "ends: a array index overflow."},
    {"strategies.md", kTsBuiltins, "_GetPriceArray", "empty for an unknown price kind", kTs,
     "a = _GetPriceArray(\"m5\", \"Mid\"); r = a.count;", "0"},
    {"strategies.md", kTsBuiltins, "_GetPriceArray", "a null array when no bars are held", kTs,
     "r = _GetPriceArray(\"H4\", \"AskClose\");", "null"},
    {"strategies.md", kTsObjects, "", "`last` (0 for an empty array)", kTs,
     "a = _GetPriceArray(\"m5\", \"Mid\"); r = a.last;", "0"},
    {"strategies.md", kTsBuiltins, "_GetOpenPriceOnDay", "0 without one", kTs, "r = _GetOpenPriceOnDay();", "0"},
    {"strategies.md", kTsBuiltins, "_GetTimeByPeriod", "-1 for an unknown period", kTs, "r = _GetTimeByPeriod(\"m7\");",
     "-1"},
    {"strategies.md", kTsBuiltins, "_GetMultiOn2Period", "(`_GetMultiOn2Period(\"m5\", \"H1\")` is 12)", kTs,
     "r = _GetMultiOn2Period(\"m5\", \"H1\");", "12"},
    {"strategies.md", kJsGlobals, "_GetBarCount", "number of completed bars held", kJs, "_GetBarCount('EUR/USD', 'm5')",
     "30"},
    {"strategies.md", kJsGlobals, "_GetPriceBarByPos", "`undefined` outside the list", kJs,
     "_GetPriceBarByPos('EUR/USD', 'm5', 30)", "undefined"},
    {"strategies.md", kJsGlobals, "_GetPosOnPriceBarByTime", "-1 when none", kJs,
     "_GetPosOnPriceBarByTime('EUR/USD', 'm5', 4102444800)", "-1"},
    {"strategies.md", kJsGlobals, "_GetPriceArray", "empty for an unknown kind", kJs,
     "_GetPriceArray('EUR/USD', 'm5', 'Mid')", "[]"},
    {"strategies.md", kJsGlobals, "_GetPriceArray", "a list element that is no price bar gives an empty array", kJs,
     "_GetPriceArray([1], 'AskClose')", "[]"},
    {"strategies.md", kJsGlobals, "_GetOpenPriceOnDay", "0 without one", kJs, "_GetOpenPriceOnDay('EUR/USD')", "0"},

    // ---- Indicators, over the SMA of masters.md's example ----
    {"strategies.md", kTsBuiltins, "indicator call", "an unknown name ends the run with `NAME is not exist.`", kTs,
     "r = _taNope(\"m5\", \"Bid\");", "ends: Nope is not exist."},
    {"strategies.md", kTsBuiltins, "indicator call", "a price kind that is none of these ends the run naming it and the kinds there are",
     kTs, "r = _taSMA(\"m5\", \"ask\", 10);",
     "ends: SMA execute error. TA_SMA failed: price kind ask is not Ask, Bid or one of AskClose, AskHigh, AskLow, "
     "AskOpen, BidClose, BidHigh, BidLow, BidOpen, AskDrop, AskMedian, AskTypical, AskWeighted, BidDrop, BidMedian, "
     "BidTypical, BidWeighted."},
    {"strategies.md", kTsObjects, "", "`startdate` gives the bars' start times", kTs,
     "s = _taSMA(\"m5\", \"Ask\", 10); a = s.startdate; r = a[29] - a[9];", "6000"},
    {"strategies.md", kTsObjects, "", "0 where the indicator has no value yet", kTs,
     "s = _taSMA(\"m5\", \"Ask\", 10); a = s.real; r = a[8];", "0"},
    {"strategies.md", kTsObjects, "", "(0 and `\"\"` before the first value)", kTs,
     "s = _taSMA(\"m5\", \"Ask\", 10); a = s.startdate; t = s.startdatetxt; r = a[8] + t[8];", "\"0.000000\""},
    {"strategies.md", kTsObjects, "", "`count` the number of values computed", kTs,
     "s = _taSMA(\"m5\", \"Ask\", 10); r = s.count;", "21"},
    {"strategies.md", kJsGlobals, "_TA(", "an unknown name throws `Bad arguments.\\nUsage: <name> is not exist.`", kJs,
     "_TA('Nope', 'EUR/USD', 'm5', 'Bid')", "threw: Bad arguments.\nUsage: Nope is not exist."},
    {"strategies.md", kJsGlobals, "_TA(", "a price kind that is none of these throws the same, naming it and the kinds there are",
     kJs, "_TA('SMA', 'EUR/USD', 'm5', 'ask', 10)",
     "threw: Bad arguments.\nUsage: SMA execute error. TA_SMA failed: price kind ask is not Ask, Bid or one of "
     "AskClose, AskHigh, AskLow, AskOpen, BidClose, BidHigh, BidLow, BidOpen, AskDrop, AskMedian, AskTypical, "
     "AskWeighted, BidDrop, BidMedian, BidTypical, BidWeighted."},
    {"strategies.md", kJsGlobals, "_TA(", "`undefined` when no bars are held", kJs,
     "_TA('SMA', 'EUR/USD', 'H4', 'Bid', 10)", "undefined"},
    {"strategies.md", kJsObjects, "", "`startdate` (array of the bars' start times, 0 before the first value)", kJs,
     "(function (s) { return [s.startdate[8], s.startdate[29] - s.startdate[9]]; })"
     "(_TA('SMA', 'EUR/USD', 'm5', 'Ask', 10))",
     "[0, 6000]"},
    {"strategies.md", kJsObjects, "", "one number per bar, oldest first, 0 before the first value", kJs,
     "(function (s) { return [s.real.length, s.real[8], s.real[9] > 1]; })(_TA('SMA', 'EUR/USD', 'm5', 'Ask', 10))",
     "[30, 0, true]"},
    {"masters.md", "(`Ta.xml`)", "", "replace the texts of the definition's children in order, for that call only", kJs,
     "(function (a, b) { return [a.real[18], a.real[19] > 1, b.real[9] > 1]; })"
     "(_TA('SMA', 'EUR/USD', 'm5', 'Ask', 20), _TA('SMA', 'EUR/USD', 'm5', 'Ask'))",
     "[0, true, true]"},
    {"strategies.md", kJsObjects, "", "A name the definition has no element for gives an empty array", kJs,
     "_TA('SMA', 'EUR/USD', 'm5', 'Ask', 10).macd", "[]"},

    // ---- Contexts, attributes, the run and the implementation parameters ----
    {"strategies.md", kTsBuiltins, "_SetTsContext(", "fewer than five arguments end the run", kTs,
     "_SetTsContext(\"o\", \"c\", \"n\", \"t\");", "ends: _SetTsContext argument error."},
    {"strategies.md", kTsBuiltins, "_GetTsContextAttr", "`\"\"` when absent", kTs, "r = _GetTsContextAttr(\"k\");",
     "\"\""},
    {"strategies.md", kTsBuiltins, "_GetTsShareAttr", "`\"\"` when absent", kTs, "r = _GetTsShareAttr(\"k\");", "\"\""},
    {"strategies.md", kTsBuiltins, "_GetTradeMethodName", "`\"\"` when none", kTs, "r = _GetTradeMethodName(\"o\");",
     "\"\""},
    {"strategies.md", kTsBuiltins, "_GetArgv", "`\"\"` outside the list", kTs, "r = _GetArgv(0);", "\"\""},
    {"strategies.md", kTsBuiltins, "_GetInstrument", "the run instrument", kTs, "r = _GetInstrument();", "\"EUR/USD\""},
    {"masters.md", "(`Instrument.xml`)", "", "The dealt symbols, in master order, are what `_GetDealInstrumentList()`",
     kTs, "a = _GetDealInstrumentList(); r = a.first + a.last;", "\"EUR/USDUSD/JPY\""},
    {"strategies.md", kTsBuiltins, "_GetTsContextObj", "`ctx.name` reads run attribute `name` as a number", kTs,
     "_SetTsContextAttr(\"k\", \"2.5\"); c = _GetTsContextObj(); r = c.k;", "2.5"},
    {"strategies.md", kTsBuiltins, "_ClearAllTsShareAttr", "empties the share attributes", kTs,
     "_SetTsShareAttr(\"k\", \"v\"); r = _GetTsShareAttr(\"k\"); _ClearAllTsShareAttr(); r = r + "
     "_GetTsShareAttr(\"k\");",
     "\"v\""},
    {"strategies.md", kTsBuiltins, "_GetDealCurrencyList", "sorted, each once", kTs,
     "a = _GetDealCurrencyList(); r = a.first + a[1] + a.last;", "\"EURJPYUSD\""},
    {"strategies.md", kTsBuiltins, "_GetMethodObj", "a null object when absent", kTs, "r = _GetMethodObj(\"exit\");",
     "null"},
    {"strategies.md", kTsBuiltins, "_LoadImplPlan", "without database or before login it logs", kTs,
     "_LoadImplPlan(\"a\");", "0", "_LoadImplPlan: no database or no connector."},
    {"strategies.md", kTsBuiltins, "_LoadImplPlan", "no argument ends the run", kTs, "_LoadImplPlan();",
     "ends: _LoadImplPlan argument error."},
    {"masters.md", kImpl, "method`", "so in a trade script `m.stop` reads 30", kTs,
     "m = _GetMethodObj(\"entry\"); r = m.stop;", "30"},
    {"masters.md", kImpl, "method`", "`m.stop` is `undefined`", kJs, "_GetMethod('EUR/USD', 'entry').stop",
     "undefined"},
    {"strategies.md", kTsBuiltins, "_GetMethodObj", "`\"\"` without an error when it has no such attribute", kTs,
     "m = _GetMethodObj(\"entry\"); r = m.nothing;", "\"\""},
    {"strategies.md", kTsObjects, "", "an attribute the method does not have reads as the empty text `\"\"`, without an error",
     kTs, "m = _GetMethodObj(\"entry\"); r = m.nothing + m.stop;", "\"30.000000\""},
    {"strategies.md", kJsGlobals, "_GetMethod(", "read with `getAttr`: `m.getAttr('stop')`, not `m.stop`", kJs,
     "(function (m) { return [m.getAttr('stop'), m.stop]; })(_GetMethod('EUR/USD', 'entry'))", "[\"30\", undefined]"},
    {"masters.md", kImpl, "method`", "`_GetMethod`", kJs, "_GetMethod('EUR/USD', 'entry').getAttr('stop')", "\"30\""},
    {"masters.md", kImpl, "method`", "`_GetMethods`", kJs,
     "_GetMethods('EUR/USD').map(function (m) { return m.getAttr('name'); })", "[\"entry\"]"},
    {"masters.md", kImpl, "placeorder` children", "they do not reach `_Params`", kJs,
     "[_Params['EUR/USDplaceorder'], _Params['EUR/USDfastperiod']]", "[undefined, undefined]"},
    {"masters.md", kImpl, "placeorder` children", "`getTagByAttr('group', 'name', 'fast')`", kJs,
     "_GetImplParam('EUR/USD').getTagByAttr('group', 'name', 'fast').getTagByNames('param').getAttr('value')",
     "\"10\""},
    {"strategies.md", kJsGlobals, "_Params", "`_Params['EUR/USDplaceorder']` is `undefined`", kJs,
     "_Params['EUR/USDplaceorder']", "undefined"},
    {"strategies.md", kJsGlobals, "_Params", "as texts", kJs, "(_Params.mine = 5, _Params.mine)", "\"5\""},
    {"strategies.md", kJsGlobals, "_GetImplParam", "`placeorder` element", kJs,
     "_GetImplParam('EUR/USD').getAttr('name')", "\"macross\""},
    {"strategies.md", kJsGlobals, "_GetMethod(", "`undefined` when none", kJs, "_GetMethod('EUR/USD', 'exit')",
     "undefined"},
    {"strategies.md", kJsGlobals, "_GetMethods", "`undefined` when no entry", kJs, "_GetMethods('AUD/NZD')",
     "undefined"},
    {"strategies.md", kJsGlobals, "_GetTradeMethodName", "recorded text, `\"\"` when none", kJs,
     "_GetTradeMethodName('o')", "\"\""},

    // ---- Text, numbers, time and output ----
    {"strategies.md", kTsBuiltins, "_StrLen", "length in bytes", kTs, "r = _StrLen(\"abc\");", "3"},
    {"strategies.md", kTsBuiltins, "_InStr", "18446744073709551616 (2^64) when absent", kTs,
     "r = _InStr(\"abc\", \"z\");", "18446744073709551616"},
    {"strategies.md", kTsBuiltins, "_InStr", "0-based byte position of part", kTs, "r = _InStr(\"abc\", \"c\");", "2"},
    {"strategies.md", kTsBuiltins, "_SubStr", "`\"\"` for a negative position or a length of 0 or less", kTs,
     "r = _SubStr(\"abc\", -1, 2) + _SubStr(\"abc\", 1, 0);", "\"\""},
    {"strategies.md", kTsBuiltins, "_SubStr", "a position past the end ends the run without a message", kTs,
     "r = _SubStr(\"abc\", 9, 1);", "ends: "},
    {"strategies.md", kTsBuiltins, "_StrSplit", "array of the pieces", kTs,
     "a = _StrSplit(\"a,b\", \",\"); r = a.first + a.last + a.count;", "\"ab2.000000\""},
    {"strategies.md", kTsBuiltins, "_ToNumber", "0 when it does not read", kTs,
     "r = _ToNumber(\"x\") + _ToNumber(\"1.5\");", "1.5"},
    {"strategies.md", kTsBuiltins, "_ToIntString", "the whole part as text", kTs, "r = _ToIntString(3.7);", "\"3\""},
    {"strategies.md", kTsBuiltins, "_Round", "(`_Round(1.23456, 0.01)` is 1.23); step 0 leaves it", kTs,
     "r = _Round(1.23456, 0.01) + _Round(1.5, 0);", "2.73"},
    {"strategies.md", kTsBuiltins, "_ToDate", "`\"UTC\"` reads the fields in UTC", kTs,
     "d = _ToDate(86399, \"UTC\"); r = d.year * 10000 + d.month * 100 + d.day + d.hour / 100;", "19700101.23"},
    {"strategies.md", kTsBuiltins, "_WriteFile", "another mode logs `Open mode error.`", kTs,
     "_WriteFile(\"out.txt\", \"x\", \"3\");", "0", "Open mode error."},
    {"strategies.md", "Maths", "", "NaN and infinities pass through", kTs, "r = _Sqrt(-1);", "NaN"},
    {"strategies.md", "Maths", "", "A wrong number of arguments ends the run", kTs, "r = _Abs(1, 2);",
     "ends: _Abs argument error."},
    {"strategies.md", kJsGlobals, "_Num2Str", "a text is read as a number first", kJs,
     "[_Num2Str(1.5), _Num2Str('1.5'), _Num2Str('x')]", "[\"1.500000\", \"1.500000\", \"nan\"]"},
    {"strategies.md", kJsGlobals, "_Num2Str", "an array of texts", kJs, "_Num2Str([2, '3'])",
     "[\"2.000000\", \"3.000000\"]"},
    {"strategies.md", kJsGlobals, "_Num2Str", "`undefined` for other types", kJs, "_Num2Str(true)", "undefined"},
    {"strategies.md", kJsGlobals, "", "throwing `<name>: the array holds more than N elements.`", kJs,
     "_Num2Str(new Array(1000001))", "threw: _Num2Str: the array holds more than 1000000 elements."},
    {"strategies.md", kJsGlobals, "_WritePng", "throws `_WritePng: the image holds more than 16777216 bytes.`", kJs,
     "_WritePng('big.png', [], 4097, 4096, 1)", "threw: _WritePng: the image holds more than 16777216 bytes."},
    {"strategies.md", kJsGlobals, "_GetPriceBarFromLocal", "`undefined` when fewer than count bars are found", kJs,
     "_GetPriceBarFromLocal('EUR/USD', 'm5', '2024-01-01 10:00:00', 3)", "undefined"},
    {"strategies.md", kJsGlobals, "_LoadImplPlan", "nothing without a database", kJs, "_LoadImplPlan('a')",
     "undefined"},
    {"strategies.md", kJsGlobals, "_WriteFile", "another mode logs `Open mode[m] error.`", kJs,
     "_WriteFile('out.txt', 'x', '3')", "undefined", "Open mode[3] error."},
    {"strategies.md", kJsObjects, "", "`toString()` (`YYYY/MM/DD hh:mm:ss`, local)", kJs, "_CDate(0).toString()",
     "\"1970/01/01 09:00:00\""},
    {"strategies.md", kTsObjects, "", "`text` (`YYYY/MM/DD hh:mm:ss`, local time)", kTs, "d = _ToDate(0); r = d.text;",
     "\"1970/01/01 09:00:00\""},
};

// Formats a JavaScript value the way the rows write results.
const char kJsFormat[] =
    "function fmt(v) {"
    "  if (v === undefined) return 'undefined';"
    "  if (v === null) return 'null';"
    "  if (typeof v === 'string') return JSON.stringify(v);"
    "  if (Array.isArray(v)) return '[' + v.map(fmt).join(', ') + ']';"
    "  if (typeof v === 'object') return 'object';"
    "  return String(v);"
    "}";

// The result a trade-script run hands over through _Result.
std::string g_tsResult;
// Set by _Result and cleared before each run, so runTs can tell a script that reached _Result from
// one that never did.
bool g_tsResultSet = false;

// Writes numbers the way JavaScript's String does for the values the rows use. A whole number
// under 1e21 in size prints without a fraction, so 2^64 prints as 18446744073709551616. Any other
// value gets 15 significant digits, so 2.73 stays "2.73". NaN is checked first and spelled "NaN".
std::string formatNumber(double v) {
  if (std::isnan(v)) return "NaN";
  char text[64];
  // 1e21 is where JavaScript's String starts writing whole numbers in exponent form.
  if (v == std::floor(v) && std::fabs(v) < 1e21) {
    snprintf(text, sizeof text, "%.0f", v);
  } else {
    snprintf(text, sizeof text, "%.15g", v);
  }
  return text;
}

// Registered as the trade-script built-in _Result, which runTs appends after each script. A plain
// number (kind 0) and a number symbol go through formatNumber, and a text symbol is wrapped in
// double quotes without escaping. An object symbol reads "null" when it holds no object and
// "object" plus its type name otherwise; anything else reads "none".
void resultBuiltin(std::string&, std::vector<_dat>& args, CTseMeta* meta) {
  // Only the first argument is read; with no arguments, _dat::none() is read instead.
  const _dat v = args.empty() ? _dat::none() : args[0];
  if (v.kind == 0) {
    g_tsResult = formatNumber(v.dbl);
  } else if (v.kind == 1 && v.sym->symType == SYM_NUMBER) {
    g_tsResult = formatNumber(v.sym->value.dbl);
  } else if (v.kind == 1 && v.sym->symType == SYM_STRING) {
    g_tsResult = std::string("\"") + v.sym->value.str + "\"";
  } else if (v.kind == 1 && v.sym->symType == SYM_OBJECT) {
    // A symbol holding no object prints as "null", the form the rows use for a null object.
    g_tsResult = v.sym->value.obj == nullptr ? "null" : "object " + v.sym->typeName;
  } else {
    g_tsResult = "none";
  }
  g_tsResultSet = true;
  // Every path hands back the number 0 as the call's own value.
  meta->push(_dat::number(0));
}

// Every row's script or expression runs against the configuration, masters and market data this
// fixture sets up once for the single test.
class DocResultsTest : public TokyoZone, public JsTest {
 protected:
  void SetUp() override {
    // The masters of masters.md's examples; EUR/USD has 30 m5 bars, an offer and two open trades.
    for (const char* master : {"(`Instrument.xml`)", "(`Rate.xml`)", "(`ImplParam.xml`)", "(`Ta.xml`)"}) {
      // Checked before any write, so that a manual which has lost an example fails naming its
      // heading instead of loading an empty master.
      ASSERT_FALSE(xmlExample("masters.md", master).empty()) << "masters.md shows no example under " << master;
    }
    write("mst/instrument.xml", xmlExample("masters.md", "(`Instrument.xml`)"));
    write("mst/rate.xml", xmlExample("masters.md", "(`Rate.xml`)"));
    write("mst/implparam.xml", xmlExample("masters.md", "(`ImplParam.xml`)"));
    write("mst/ta.xml", xmlExample("masters.md", "(`Ta.xml`)"));
    // configure is called only once the four masters from the manual are in place.
    ASSERT_NO_FATAL_FAILURE(configure("<script/>"));
    loadRecordTables();
    // Reads the indicator definitions from the loaded configuration for the _ta and _TA rows;
    // TearDown clears CTaImpl::m_mapTaFunTag.
    CTaImpl::loadTaFunInfo(m_config.get());
    auto* bars = new std::vector<CTblPriceBar*>;
    // Bar i starts 300 s after bar i-1 and closes at 1.1 + 0.001 i. So the newest bar (i = 29)
    // closes at 1.129, and the bar starting at 1704067500 (i = 1) closes at 1.101, giving 2.23 for
    // that row. The start times of bars 29 and 9 differ by 20 x 300 = 6000.
    for (int i = 0; i < 30; ++i) bars->push_back(bar(kFirstBar + 300L * i, 1.1 + 0.001 * i));
    m_fxData->setPriceBar("EUR/USD", "m5", bars, true);
    // The two prices are 0.0002 apart, two points of 0.0001, which the spread rows read as 2.
    CTblOffer* offer = new CTblOffer("1", "EUR/USD", 1.1305, 1.1303, kFirstBar, 0.0001);
    // SetUp stops unless updateOffer returns 1.
    ASSERT_EQ(1, m_fxData->updateOffer("EUR/USD", offer, true));
    // Two open trades of EUR/USD; "9" is the greater id as a text.
    for (const auto& open : {std::make_pair("9", 5.0), std::make_pair("10", -2.0)}) {
      CTblTrade* trade = new CTblTrade();
      trade->setTradeID(open.first);
      trade->setInstrument("EUR/USD");
      trade->setBS("B");
      trade->setAmount(1000);
      // The pl values 5 and -2 give the 3 that both _GetTradePLSum rows expect.
      trade->setPL(open.second);
      ASSERT_EQ(1, m_fxData->updateOpenTrade(open.first, trade, true));
      trade->release();
    }
    // start must succeed before the engine is initialised over the same configuration and data.
    ASSERT_EQ(0, start());
    CTse::initTse(m_config.get(), m_fxData.get(), nullptr);
    // _Result is added to the built-in map after initTse, and TearDown erases it again.
    CTse::m_mapPredComFun["_Result"] = resultBuiltin;
  }

  void TearDown() override {
    // TearDown undoes SetUp's static state: the engine and its library, the _Result entry, the
    // share attributes the rows set, and the indicator definitions, all class members that outlive
    // the fixture.
    CTse::freeTse();
    CTse::closeLibDornel();
    CTse::m_mapPredComFun.erase("_Result");
    CTse::m_TseContext.shareAttrs.clear();
    CTaImpl::m_mapTaFunTag.clear();
  }

  static constexpr long kFirstBar = 1704067200;  // 2024-01-01 00:00 UTC

  // Every price is an offset from the close. The ask high and low lie 0.001 on either side, so
  // each bar's AskDrop is 0.002, and the bid close sits 0.0002 under the ask close.
  static CTblPriceBar* bar(long start, double close) {
    auto* b = new CTblPriceBar();
    b->setInstrument("EUR/USD");
    b->setPeriod("m5");
    b->setStartDate(start);
    b->setAskOpen(close - 0.0005);
    b->setAskHigh(close + 0.001);
    b->setAskLow(close - 0.001);
    b->setAskClose(close);
    b->setBidOpen(close - 0.0007);
    b->setBidHigh(close + 0.0008);
    b->setBidLow(close - 0.0012);
    b->setBidClose(close - 0.0002);
    return b;
  }

  // Runs the script for EUR/USD with its implemented entry, as the engine does; the last run's r.
  std::string runTs(const Row& row) {
    // Drops the previous row's script, so each row is compiled on its own.
    CTse::freeTse();
    // _Result(r) is appended on its own line, so the row's r reaches g_tsResult; a script that
    // ends early never gets there.
    const int parsed = loadTseScript("t", std::string(row.code) + "\n_Result(r);\n");
    // A script that does not parse reports the log text rather than a result, so the row fails
    // showing why.
    if (parsed != 0) return "(does not parse: " + logText() + ")";
    if (CTse::ts_setCusFun() != 0) return "(functions not registered)";
    int rc = 0;
    // Each run clears the flag and the log and sets the instrument and ImplParam tag again, so the
    // result and log checked are the last run's, while script variables may carry over as the
    // runs-2 rows test.
    for (int i = 0; i < row.runs; ++i) {
      g_tsResultSet = false;
      clearLog();
      CTse::setInstrument("EUR/USD");
      // The EUR/USD tag comes from masters.md's ImplParam example, which the method rows read, for
      // example stop 30.
      CTse::setImplParamTag(m_config->m_mapImplParam["EUR/USD"]);
      rc = CTse::ts_exec("t");
    }
    if (rc == 0) return g_tsResultSet ? g_tsResult : "(no result)";
    // "Tse execute error in [t]. <message> (line n)"
    const std::string log = logText();
    const std::string head = "Tse execute error in [t]. ";
    // Without that head the run failed with no execute-error line, and the row reads "(failed
    // without its line)".
    const size_t at = log.find(head);
    if (at == std::string::npos) return "(failed without its line)";
    // The message runs from after the head to the end of that log line; when no newline follows,
    // the huge count makes substr take the rest.
    std::string message = log.substr(at + head.size(), log.find('\n', at) - at - head.size());
    const size_t line = message.rfind("(line ");
    if (line != std::string::npos) message.erase(line == 0 ? 0 : line - 1);
    return "ends: " + message;
  }

  // Evaluates fmt's definition followed by return fmt(code), so the value comes back written as
  // the rows write it; each run evaluates again, and the last run's text is kept.
  std::string runJs(const Row& row) {
    std::string result;
    for (int i = 0; i < row.runs; ++i) {
      clearLog();
      result = eval(std::string(kJsFormat) + "\nreturn fmt(" + row.code + ");");
    }
    CV8Runner::idleNotification();
    return result;
  }
};

// Each row is checked on both sides with EXPECT, so a failing row neither stops the loop nor hides
// which side broke, the manual's statement or the result. The log check reads what the row's last
// run left.
TEST_F(DocResultsTest, EachStatedResultHolds) {
  for (const Row& row : kRows) {
    // The trace names the row's doc, section, entry and code, so a failure points at its row.
    SCOPED_TRACE(std::string(row.doc) + " [" + row.section + "] " + row.entry + ": " + row.code);
    EXPECT_TRUE(states(row.doc, row.section, row.entry, row.text))
        << row.doc << " no longer states \"" << row.text << "\"";
    const std::string result = row.lang == kTs ? runTs(row) : runJs(row);
    EXPECT_EQ(row.result, result);
    if (*row.logs != '\0') {
      EXPECT_NE(std::string::npos, logText().find(row.logs)) << logText();
    }
  }
}

// Statements whose behaviour another suite holds (the test named on each row): the manual is
// kept stating them.
TEST(DocStatements, StatementsHeldByOtherSuitesStayStated) {
  // heldBy only names, in the failure message, the test that checks the behaviour; this test reads
  // nothing but the manuals.
  struct Stated {
    const char* doc;
    const char* section;
    const char* entry;
    const char* text;
    const char* heldBy;
  };
  const Stated rows[] = {
      {"strategies.md", kEvents, "A price changed",
       "virtual account: every 500 ms pass over the offer block, for each dealt symbol the block holds, whether "
       "or not its price changed",
       "Order2DemoEventsTest.OfferPassPostsEveryDealtOfferAndDropsTheOthers"},
      {"configuration.md", "`tradetool`", "tradetool/option/pricebar/source",
       "`f` the data files (`<dat>`) for the bars at the start", "InitPriceBar.SourceFReadsTheDataFilesAndTrimsToN"},
      {"rest-plugin.md", "Keys of every request section", "Reason",
       "the log says `[<section>] The broker did not carry the request out: <reason>`; a reason longer than 512 "
       "bytes is cut there and followed by `... (<n> bytes)`",
       "RestHostTest.CancelledOrderLogsTheBrokersReason"},
      {"back-test.md", "On the terminal", "",
       "a dot for each whole percent of the date range its clock has passed (a clock step of a range "
       "shorter than 100 steps passes several at once) and the percentage after every ten, one line each "
       "from `..........10%` to `..........100%`",
       "Order2BackClockTest.StandardOutputShowsStartProgressAndEnd"},
      {"configuration.md", "Starting the program", "",
       "The reason is not printed on standard output, which carries a command's data. A failure before the "
       "log is open has no log to name and ends the line after the reason",
       "TerminalLinesTest.FailedStartsSayWhy"},
      {"configuration.md", "Starting the program", "",
       "a main file without `mst` or one of its masters (`quillmar: [mst] is not exist in INI file.`)",
       "TerminalLinesTest.FailedStartsSayWhy"},
  };
  // The same check as for kRows: the entry's table row when an entry is named, otherwise the
  // section's joined prose.
  for (const Stated& row : rows) {
    EXPECT_TRUE(states(row.doc, row.section, row.entry, row.text))
        << row.doc << " no longer states \"" << row.text << "\" (held by " << row.heldBy << ")";
  }
}

}  // namespace
