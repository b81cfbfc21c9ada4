// The indicator service: picks the calculator of a definition's kind, feeds it series cut from
// the bars with the definition's parameters, and turns its outputs into one row per bar.
#include "core/tse/ta/ta_impl.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

#include "common/config_file.h"
#include "common/logger.h"
#include "common/tag.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_ta_data.h"
#include "core/tse/ta/ta_adx.h"
#include "core/tse/ta/ta_atr.h"
#include "core/tse/ta/ta_bband.h"
#include "core/tse/ta/ta_candle_stick.h"
#include "core/tse/ta/ta_ht.h"
#include "core/tse/ta/ta_ma.h"
#include "core/tse/ta/ta_macd.h"
#include "core/tse/ta/ta_min_max.h"
#include "core/tse/ta/ta_mom.h"
#include "core/tse/ta/ta_po.h"
#include "core/tse/ta/ta_rsi.h"
#include "core/tse/ta/ta_sar.h"
#include "core/tse/ta/ta_stddev.h"
#include "core/tse/ta/ta_stoch.h"

// Definitions keyed by their name attribute, in one map shared by every instance and filled by
// loadTaFunInfo.
std::map<std::string, CTag*> CTaImpl::m_mapTaFunTag;

CTaImpl::CTaImpl() = default;

CTaImpl::CTaImpl(CLogger* logger, CTag* taTag) : m_pLogger(logger), m_pTaTag(taTag) {}

// Pairs each non-null child of taTag, in order, with the next text: children A, null, B and texts
// "5", "9" give A with "5" and B with "9". Pairing stops when the texts run out, and extra texts
// are dropped; m_bTextsDiffer is set when any paired text differs from its child's value.
CTaImpl::CTaImpl(CLogger* logger, CTag* taTag, std::vector<std::string> childTexts)
    : m_pLogger(logger), m_pTaTag(taTag) {
  if (taTag == nullptr) return;
  size_t k = 0;
  m_vecChildTexts.reserve(std::min(childTexts.size(), taTag->m_vecChildTag.size()));
  for (const CTag* child : taTag->m_vecChildTag) {
    if (k == childTexts.size()) break;
    if (child == nullptr) continue;
    if (childTexts[k] != child->m_sValue) m_bTextsDiffer = true;
    m_vecChildTexts.push_back({child, std::move(childTexts[k++])});
  }
}

CTaImpl::~CTaImpl() = default;

// Warns once per symbol and period across all instances and threads. The pair is recorded under
// the mutex before the logger is checked, so a first call with no logger also silences later ones;
// the warning itself is logged outside the lock.
void CTaImpl::warnNoBars(CLogger* logger, const std::string& name, const std::string& symbol,
                         const std::string& period) {
  static std::mutex lock;
  static std::set<std::string> warned;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!warned.insert(symbol + "\t" + period).second) return;
  }
  if (logger == nullptr) return;
  logger->warn("Indicator " + name + " asks for " + symbol + " " + period +
               " bars, which are not kept (is " + period +
               " a dealt period, target=\"1\", in the rate master?): its values stay empty.");
}

size_t CTaImpl::childCount(const CTag& definition) {
  const std::vector<CTag*>& children = definition.m_vecChildTag;
  return static_cast<size_t>(
      std::count_if(children.begin(), children.end(), [](const CTag* child) { return child != nullptr; }));
}

// emplace keeps the first definition of a name, so a later duplicate is ignored; a null config or
// root leaves the map unchanged.
void CTaImpl::loadTaFunInfo(CConfigFile* config) {
  CTag* root = config == nullptr ? nullptr : config->getTaTags();
  if (root == nullptr) return;
  for (CTag* definition : root->m_vecChildTag) {
    m_mapTaFunTag.emplace(definition->getTagAttr("name", ""), definition);
  }
}

CTag* CTaImpl::getTaTag() const {
  // When every text matches, the original tag serves as is. Otherwise a copy carrying the paired
  // texts is built on the first call and cached in m_pComputedTag for every later call.
  if (!m_bTextsDiffer) return m_pTaTag;
  if (m_pComputedTag == nullptr) {
    // The copy leaves null children out, so its children line up with the texts.
    std::unique_ptr<CTag> copy(new CTag(*m_pTaTag));
    for (size_t k = 0; k < m_vecChildTexts.size(); ++k) {
      copy->m_vecChildTag[k]->m_sValue = m_vecChildTexts[k].text;
    }
    m_pComputedTag = std::move(copy);
  }
  return m_pComputedTag.get();
}

// Matches by pointer against the paired children only; an element found deeper in the tree, or one
// left unpaired, answers with its own stored value.
const std::string& CTaImpl::textOf(const CTag* element) const {
  for (const ChildText& entry : m_vecChildTexts) {
    if (entry.child == element) return entry.text;
  }
  return element->m_sValue;
}

// text is left as it was when no element of that name is found.
CTag* CTaImpl::findElement(const std::string& name, std::string& text) const {
  if (m_pTaTag == nullptr) return nullptr;
  CTag* found = m_pTaTag->getTagByName(name);
  if (found != nullptr) text = textOf(found);
  return found;
}

// Searches under each non-null child in order and returns the first match's text. The static
// string keeps the returned reference valid when nothing matches or there is no tag.
const std::string& CTaImpl::paramText(const char* name) const {
  static const std::string kNone;
  if (m_pTaTag == nullptr) return kNone;
  const std::string key(name);
  for (CTag* child : m_pTaTag->m_vecChildTag) {
    if (child == nullptr) continue;
    CTag* found = child->getTagByName(key);
    if (found != nullptr) return textOf(found);
  }
  return kNone;
}

int CTaImpl::intParam(const char* name) const {
  // Clamped, so that a huge value cannot wrap into a valid period; INT_MIN is left out because
  // the library reads it as "use the default".
  const long long value = strtoll(paramText(name).c_str(), nullptr, 10);
  // For example, text "99999999999" reads past INT_MAX and returns INT_MAX, "-99999999999" returns
  // -INT_MAX, and text with no leading digits reads as 0.
  if (value > INT_MAX) return INT_MAX;
  if (value < -INT_MAX) return -INT_MAX;
  return static_cast<int>(value);
}

double CTaImpl::realParam(const char* name) const {
  // Text that does not start with a number reads as 0.0, so a missing acceleration, maximum or
  // deviation becomes 0.
  return strtod(paramText(name).c_str(), nullptr);
}

// Each getter reads one element name. The period getters clamp through intParam, and the deviation
// and SAR getters parse through realParam.
int CTaImpl::getTimePeriod() const { return intParam("timeperiod"); }
int CTaImpl::getFastPeriod() const { return intParam("fastperiod"); }
int CTaImpl::getSlowPeriod() const { return intParam("slowperiod"); }
int CTaImpl::getSignalPeriod() const { return intParam("signalperiod"); }
int CTaImpl::getFastKPeriod() const { return intParam("fastkperiod"); }
int CTaImpl::getFastDPeriod() const { return intParam("fastdperiod"); }
int CTaImpl::getSlowKPeriod() const { return intParam("slowkperiod"); }
int CTaImpl::getSlowDPeriod() const { return intParam("slowdperiod"); }
double CTaImpl::getAcceleration() const { return realParam("acceleration"); }
double CTaImpl::getMaximum() const { return realParam("maximum"); }
double CTaImpl::getInNbDevUp() const { return realParam("nbdevup"); }
double CTaImpl::getInNbDevDn() const { return realParam("nbdevdn"); }
double CTaImpl::getInNbDev() const { return realParam("nbdev"); }
std::string CTaImpl::getFastMAType() const { return paramText("fastmatype"); }
std::string CTaImpl::getSlowMAType() const { return paramText("slowmatype"); }
std::string CTaImpl::getSignalMAType() const { return paramText("signalmatype"); }
std::string CTaImpl::getFastDMAType() const { return paramText("fastdmatype"); }
std::string CTaImpl::getSlowKMAType() const { return paramText("slowkmatype"); }
std::string CTaImpl::getSlowDMAType() const { return paramText("slowdmatype"); }
std::string CTaImpl::getMAType() const { return paramText("matype"); }

int CTaImpl::calTaData(std::vector<CTblPriceBar*>& bars, const std::string& priceKbn) {
  // A null tag fails without a failure message. The name attribute is tried as an indicator kind
  // first; only when it names none is the text of a name element read as a candlestick pattern.
  if (m_pTaTag == nullptr) return -1;
  const std::string name = m_pTaTag->getTagAttr("name", "");
  const CTa::TaKbn kind = CTa::getTaKbn(name);
  if (kind != CTa::TA_KBN_NONE) return calTaData(bars, kind, CTa::TA_CS_KBN_NONE, priceKbn);
  const CTa::TaCSKbn pattern = CTa::getTaCSKbn(paramText("name"));
  if (pattern == CTa::TA_CS_KBN_NONE) {
    m_sFailure = name + " names no indicator kind, and its name element no pattern.";
    return -1;
  }
  return calTaData(bars, CTa::CS, pattern, priceKbn);
}

int CTaImpl::calTaData(std::vector<CTblPriceBar*>& bars, const std::string& kindName,
                       const std::string& patternName, const std::string& priceKbn) {
  // Unknown kind or pattern names fail with -1 and leave m_sFailure and m_sTaParamText as they
  // were.
  const CTa::TaKbn kind = CTa::getTaKbn(kindName);
  if (kind == CTa::TA_KBN_NONE) return -1;
  CTa::TaCSKbn pattern = CTa::TA_CS_KBN_NONE;
  if (kind == CTa::CS) {
    pattern = CTa::getTaCSKbn(patternName);
    if (pattern == CTa::TA_CS_KBN_NONE) return -1;
  }
  return calTaData(bars, kind, pattern, priceKbn);
}

namespace {

// The series a kind reads.
enum class Reads { kSingle, kHighLow, kHighLowClose, kOhlc };

Reads readsOf(CTa::TaKbn kind) {
  // The ranges rely on the enum's order, and this test runs before the CS and SAR tests, so those
  // two must lie outside these ranges. For example, ATR gives kHighLowClose, CS gives kOhlc and
  // SAR gives kHighLow.
  if (kind <= CTa::ADXR || (kind >= CTa::STOCH && kind <= CTa::STOCHRSI) || kind >= CTa::ATR) {
    return Reads::kHighLowClose;
  }
  if (kind == CTa::CS) return Reads::kOhlc;
  if (kind == CTa::SAR) return Reads::kHighLow;
  return Reads::kSingle;
}

// The calculator of the kind's class; kind lies within 0-38.
std::unique_ptr<CTa> makeCalculator(CTa::TaKbn kind, CTa::TaCSKbn pattern, CLogger* logger) {
  // Each test catches the kinds between the previous boundary and this one, so the order of the
  // tests follows the enum; any kind no test above catches falls through to CTaAtr.
  if (kind <= CTa::ADXR) return std::make_unique<CTaAdx>(kind, logger);
  if (kind == CTa::CS) return std::make_unique<CTaCandleStick>(kind, pattern, logger);
  if (kind <= CTa::WMA) return std::make_unique<CTaMa>(kind, logger);
  if (kind <= CTa::MACD_EXT) return std::make_unique<CTaMacd>(kind, logger);
  if (kind <= CTa::CMO) return std::make_unique<CTaRsi>(kind, logger);
  if (kind == CTa::SAR) return std::make_unique<CTaSar>(kind, logger);
  if (kind <= CTa::STOCHRSI) return std::make_unique<CTaStoch>(kind, logger);
  if (kind <= CTa::HT_TRENDMODE) return std::make_unique<CTaHt>(kind, logger);
  if (kind == CTa::BBAND) return std::make_unique<CTaBBand>(kind, logger);
  if (kind <= CTa::MAX) return std::make_unique<CTaMinMax>(kind, logger);
  if (kind <= CTa::ROCR) return std::make_unique<CTaMom>(kind, logger);
  if (kind <= CTa::PPO) return std::make_unique<CTaPo>(kind, logger);
  if (kind == CTa::STDDEV) return std::make_unique<CTaStddev>(kind, logger);
  return std::make_unique<CTaAtr>(kind, logger);
}

// Cuts the open, high, low and close series of one side that the kind reads (close alone for a
// single-series kind), with each bar's start time, in one pass over the bars: each bar is
// visited once rather than once per series.
void cutSeries(const std::vector<CTblPriceBar*>& bars, bool ask, Reads reads,
               std::vector<double>& open, std::vector<double>& high, std::vector<double>& low,
               std::vector<double>& close, std::vector<long>& starts) {
  // Only the vectors the kind reads are sized; the rest stay as the caller left them, emptied in
  // calTaData. For kHighLow, close is not touched.
  const size_t n = bars.size();
  starts.resize(n);
  if (reads != Reads::kSingle) {
    high.resize(n);
    low.resize(n);
  }
  if (reads != Reads::kHighLow) close.resize(n);
  if (reads == Reads::kOhlc) open.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const CTblPriceBar* bar = bars[i];
    starts[i] = bar->getStartDate();
    if (reads != Reads::kHighLow) close[i] = ask ? bar->getAskClose() : bar->getBidClose();
    if (reads == Reads::kSingle) continue;
    high[i] = ask ? bar->getAskHigh() : bar->getBidHigh();
    low[i] = ask ? bar->getAskLow() : bar->getBidLow();
    if (reads == Reads::kOhlc) open[i] = ask ? bar->getAskOpen() : bar->getBidOpen();
  }
}

// The price kinds' names in table order, joined by ", ".
std::string priceKindNames() {
  std::string names;
  // Walks the table until its null entry, so the message lists every kind the table holds.
  for (const char* const* name = CTblPriceBar::PriceKbnText; *name != nullptr; ++name) {
    names += (names.empty() ? "" : ", ") + std::string(*name);
  }
  return names;
}

}  // namespace

int CTaImpl::calTaData(std::vector<CTblPriceBar*>& bars, CTa::TaKbn kind, CTa::TaCSKbn pattern,
                       const std::string& priceKbn) {
  // A pattern outside the table would name no function; OHLC kinds over another price than
  // "Ask" or "Bid" would compute over zeros.
  const bool ask = priceKbn == "Ask";
  const bool bid = priceKbn == "Bid";
  // The range test rejects numbers cast into the enums that name no kind; a pattern is checked
  // only for CS.
  if (kind < 0 || kind >= CTa::kTaKbnCount ||
      (kind == CTa::CS && (pattern < 0 || pattern >= CTa::kTaCSKbnCount))) {
    m_sTaParamText.clear();
    m_sFailure = "No indicator kind or pattern of that number.";
    return -1;
  }
  if (readsOf(kind) != Reads::kSingle && !ask && !bid) {
    m_sTaParamText.clear();
    m_sFailure = "TA_" + CTa::getTaKbnText(kind) + " failed: price kind " + priceKbn +
                 " is not Ask or Bid.";
    return -1;
  }
  // A name outside the table would leave the series empty, and the library would only say that
  // nothing computes.
  std::string named = priceKbn;
  // Reached only by single-series kinds, since the check above refused the others; getPriceKbn is
  // given a copy of the name.
  if (!ask && !bid && CTblPriceBar::getPriceKbn(named) < 0) {
    m_sTaParamText.clear();
    m_sFailure = "TA_" + CTa::getTaKbnText(kind) + " failed: price kind " + priceKbn +
                 " is not Ask, Bid or one of " + priceKindNames() + ".";
    return -1;
  }

  std::unique_ptr<CTa> ta = makeCalculator(kind, pattern, m_pLogger);
  // The series are cut into storage kept per thread: every call needs the same sizes.
  thread_local std::vector<double> open, high, low, close;
  thread_local std::vector<long> starts;
  // Cleared on each call so that a series cut for an earlier kind on this thread is not passed on.
  // Kept thread-local so threads never share the buffers whose addresses doTa receives.
  open.clear();
  high.clear();
  low.clear();
  close.clear();
  const Reads reads = readsOf(kind);
  // Ask or Bid cuts the sides the kind reads; any other name fills close from that named price
  // kind alone.
  if (ask || bid) {
    cutSeries(bars, ask, reads, open, high, low, close, starts);
  } else {
    // A price kind by name: the single series it names.
    CTblPriceBar::getPriceList(bars, priceKbn, close);
    starts.resize(bars.size());
    for (size_t i = 0; i < bars.size(); ++i) starts[i] = bars[i]->getStartDate();
  }

  // The parameters the kind uses; a missing element gives 0 and replaces the default.
  switch (kind) {
    // CS and the Hilbert-transform kinds read no parameters here.
    case CTa::CS:
    case CTa::HT_DCPERIOD:
    case CTa::HT_DCPHASE:
    case CTa::HT_PHASOR:
    case CTa::HT_QUADRA:
    case CTa::HT_SINE:
    case CTa::HT_TRENDLINE:
    case CTa::HT_TRENDMODE:
      break;
    case CTa::MACD:
    case CTa::MACD_FIX:
    case CTa::MACD_EXT:
      ta->setInFastPeriod(getFastPeriod());
      ta->setInSlowPeriod(getSlowPeriod());
      ta->setInSignalPeriod(getSignalPeriod());
      ta->setInFastMAType(CTa::getMAType(getFastMAType()));
      ta->setInSlowMAType(CTa::getMAType(getSlowMAType()));
      ta->setInSignalMAType(CTa::getMAType(getSignalMAType()));
      break;
    case CTa::SAR:
      ta->setInAcceleration(getAcceleration());
      ta->setInMaximum(getMaximum());
      break;
    case CTa::STOCH:
    case CTa::STOCHF:
    case CTa::STOCHRSI:
      ta->setInTimePeriod(getTimePeriod());
      ta->setInFastKPeriod(getFastKPeriod());
      ta->setInFastDPeriod(getFastDPeriod());
      ta->setInSlowKPeriod(getSlowKPeriod());
      ta->setInSlowDPeriod(getSlowDPeriod());
      ta->setInFastDMAType(CTa::getMAType(getFastDMAType()));
      ta->setInSlowKMAType(CTa::getMAType(getSlowKMAType()));
      ta->setInSlowDMAType(CTa::getMAType(getSlowDMAType()));
      break;
    case CTa::BBAND:
      ta->setInTimePeriod(getTimePeriod());
      ta->setInNbDevUp(getInNbDevUp());
      ta->setInNbDevDn(getInNbDevDn());
      ta->setInMAType(CTa::getMAType(getMAType()));
      break;
    case CTa::APO:
    case CTa::PPO:
      ta->setInFastPeriod(getFastPeriod());
      ta->setInSlowPeriod(getSlowPeriod());
      ta->setInMAType(CTa::getMAType(getMAType()));
      break;
    case CTa::STDDEV:
      ta->setInTimePeriod(getTimePeriod());
      // STDDEV's nbdev element is stored in the NbDevUp slot.
      ta->setInNbDevUp(getInNbDev());
      break;
    default:
      ta->setInTimePeriod(getTimePeriod());
  }

  // All four series go by position; a calculator that reads close alone ignores the rest.
  const int rc = ta->doTa(&open, &high, &low, &close);
  // The parameter text is taken before rc is checked, so it describes failed runs too.
  m_sTaParamText = ta->getParamText();
  if (rc != 0) {
    m_sFailure = ta->getFailure();
    if (m_sFailure.empty()) {
      // Used only when the calculator gave no text: one message for no bars, and a general one
      // otherwise.
      m_sFailure = "TA_" + CTa::getTaKbnText(kind) + " failed: " +
                   (bars.empty() ? "no bars." : "the values do not compute.");
    }
    return rc;
  }
  m_sFailure.clear();

  const int count = ta->getOutNbElement();
  const size_t begin = static_cast<size_t>(ta->getOutBegIdx());
  // Rows start at begin and run for count bars. With 100 bars, begin 13 and count 88 would end at
  // 101 and throw, while begin 13 and count 87 fits exactly.
  if (count > 0 && begin + static_cast<size_t>(count) > bars.size()) {
    throw std::out_of_range("CTaImpl::calTaData: value past the last bar");
  }
  std::vector<double> real1, real2, real3;
  std::vector<int32_t> integer;
  // The outputs are taken from the calculator through swapOutputs before it is destroyed at
  // return.
  ta->swapOutputs(real1, real2, real3, integer);
  m_nIndicatorCount = count;
  // A negative count is stored as is in m_nIndicatorCount but passed to assign as 0.
  m_vecTaData.assign(kind, pattern, bars, starts, begin,
                     count > 0 ? static_cast<size_t>(count) : 0, real1, real2, real3, integer);
  return 0;
}

void CTaImpl::getTaData(const std::string& name, std::vector<double>& out) const {
  // Each getter leaves out untouched when there is no data; the name is mapped through
  // CTblTaData::getTaDataKbn.
  if (m_vecTaData.empty()) return;
  m_vecTaData.values(CTblTaData::getTaDataKbn(name), out);
}

void CTaImpl::getTaData(const std::string& name, std::vector<long>& out) const {
  // Only the name startdate fills the start times; any other name leaves out unchanged.
  if (m_vecTaData.empty() || name != "startdate") return;
  m_vecTaData.startDates(out);
}

void CTaImpl::getTaData(const std::string& name, std::vector<std::string>& out) const {
  if (m_vecTaData.empty() || name != "startdatetxt") return;
  m_vecTaData.startDateTexts(out);
}

double CTaImpl::getTaData(const std::string& name) const {
  // Returns 0.0 with no data; otherwise lastValue's answer for the named column.
  if (m_vecTaData.empty()) return 0.0;
  return m_vecTaData.lastValue(CTblTaData::getTaDataKbn(name));
}
