// Price kinds and the bar-placing calendar of CTblPriceBar (the period table lives in common).
#include "core/records/tbl_price_bar.h"

#include "common/ext_fun.h"

// Index i names kind i, which loadPriceKbnText and outTitle rely on. The null entry ends the
// loading loop.
const char* const CTblPriceBar::PriceKbnText[] = {
    "AskClose",  "AskHigh",   "AskLow",     "AskOpen",     "BidClose",  "BidHigh",
    "BidLow",    "BidOpen",   "AskDrop",    "AskMedian",   "AskTypical", "AskWeighted",
    "BidDrop",   "BidMedian", "BidTypical", "BidWeighted", nullptr,
};

// This map stays empty until loadPriceKbnText runs. Until then getPriceKbn gives -1, getPrice by
// name gives 0, and getPriceList by name leaves out as it was.
std::map<std::string, CTblPriceBar::PriceKbn> CTblPriceBar::m_mapPriceKbnText;

namespace {

const time_t kSecondsPerWeek = 7 * 86400;

// Weekday in the process's local time zone: 0 is Sunday and 6 is Saturday.
int localWeekday(time_t t) {
  struct tm cal;
  localtime_r(&t, &cal);
  return cal.tm_wday;
}

// Local midnight of the Monday after t, which lies on a Saturday or a Sunday.
time_t followingMonday(time_t t) {
  struct tm cal;
  localtime_r(&t, &cal);
  // Saturday moves two days and Sunday one. mktime carries a day past the month's end into the
  // next month.
  cal.tm_mday += (cal.tm_wday == 6) ? 2 : 1;
  cal.tm_hour = 0;
  cal.tm_min = 0;
  cal.tm_sec = 0;
  // -1 lets mktime decide whether daylight saving applies at the new midnight, so the result is
  // local midnight.
  cal.tm_isdst = -1;
  return mktime(&cal);
}

}  // namespace

void CTblPriceBar::loadPriceKbnText() {
  for (int i = 0; PriceKbnText[i] != nullptr; ++i) {
    m_mapPriceKbnText.insert(std::make_pair(std::string(PriceKbnText[i]), static_cast<PriceKbn>(i)));
  }
}

CTblPriceBar::PriceKbn CTblPriceBar::getPriceKbn(std::string& name) {
  auto it = m_mapPriceKbnText.find(name);
  // -1 is no enumerator; passed on to getPrice, it falls through the switch and yields 0.
  return it == m_mapPriceKbnText.end() ? static_cast<PriceKbn>(-1) : it->second;
}

void CTblPriceBar::getPriceList(std::vector<CTblPriceBar*>& bars, PriceKbn kind,
                                std::vector<double>& out) {
  // assign sizes out to the bar count and zeroes it, dropping whatever out held.
  out.assign(bars.size(), 0.0);
  for (size_t i = 0; i < bars.size(); ++i) {
    out[i] = bars[i]->getPrice(kind);
  }
}

void CTblPriceBar::getPriceList(std::vector<CTblPriceBar*>& bars, std::string name,
                                std::vector<double>& out) {
  auto it = m_mapPriceKbnText.find(name);
  if (it == m_mapPriceKbnText.end()) return;
  getPriceList(bars, it->second, out);
}

std::string CTblPriceBar::outTitle(PriceKbn kind) {
  return std::string("StartDate") + m_cDelimit + PriceKbnText[kind];
}

double CTblPriceBar::getPrice(PriceKbn kind) const {
  switch (kind) {
    case PK_ASK_CLOSE: return AskClose;
    case PK_ASK_HIGH: return AskHigh;
    case PK_ASK_LOW: return AskLow;
    case PK_ASK_OPEN: return AskOpen;
    case PK_BID_CLOSE: return BidClose;
    case PK_BID_HIGH: return BidHigh;
    case PK_BID_LOW: return BidLow;
    case PK_BID_OPEN: return BidOpen;
    case PK_ASK_DROP: return getAskDrop();
    case PK_ASK_MEDIAN: return getAskMedian();
    case PK_ASK_TYPICAL: return getAskTypical();
    case PK_ASK_WEIGHTED: return getAskWeighted();
    case PK_BID_DROP: return getBidDrop();
    case PK_BID_MEDIAN: return getBidMedian();
    case PK_BID_TYPICAL: return getBidTypical();
    case PK_BID_WEIGHTED: return getBidWeighted();
  }
  // Reached for any value outside 0..15, including the -1 of an unknown name.
  return 0;
}

double CTblPriceBar::getPrice(std::string& name) const {
  auto it = m_mapPriceKbnText.find(name);
  return it == m_mapPriceKbnText.end() ? 0 : getPrice(it->second);
}

// For example, with high 4, low 2 and close 3.5 the drop is 2, the median 3, the typical price
// (4+2+3.5)/3 ≈ 3.167, and the weighted price (4+2+3.5+3.5)/4 = 3.25.
double CTblPriceBar::getAskDrop() const { return AskHigh - AskLow; }
double CTblPriceBar::getAskMedian() const { return (AskHigh + AskLow) * 0.5; }
double CTblPriceBar::getAskTypical() const { return ((AskHigh + AskLow) + AskClose) / 3; }
double CTblPriceBar::getAskWeighted() const { return ((AskHigh + AskLow) + (AskClose + AskClose)) * 0.25; }
double CTblPriceBar::getBidDrop() const { return BidHigh - BidLow; }
double CTblPriceBar::getBidMedian() const { return (BidHigh + BidLow) * 0.5; }
double CTblPriceBar::getBidTypical() const { return ((BidHigh + BidLow) + BidClose) / 3; }
double CTblPriceBar::getBidWeighted() const { return ((BidHigh + BidLow) + (BidClose + BidClose)) * 0.25; }

std::string CTblPriceBar::toString(PriceKbn kind, bool withDate) const {
  std::string price = CExtFun::dblToStr(getPrice(kind));
  if (!withDate) return price;
  return CDate::getTimeString(StartDate, CDate::UTC, "") + m_cDelimit + price;
}

std::string CTblPriceBar::toString(std::string name, bool withDate) const {
  auto it = m_mapPriceKbnText.find(name);
  return toString(it == m_mapPriceKbnText.end() ? static_cast<PriceKbn>(-1) : it->second, withDate);
}

int CTblPriceBar::getPlaceOnMerge(std::string period) {
  time_t own = getTimetByPeriod(Period.c_str());
  time_t target = getTimetByPeriod(period.c_str());
  if (own < 0 || target < 0) return -1;
  // ratio is how many own bars make one target bar. A target shorter than this bar's period gives
  // 0 and returns -1.
  int ratio = static_cast<int>(target / own);
  if (ratio == 0) return -1;

  struct tm cal;
  time_t start = StartDate;
  gmtime_r(&start, &cal);
  int minute = cal.tm_min;
  int hour = cal.tm_hour;
  // Only the target name's first letter picks the unit: 'm' counts minutes and 'H' counts hours.
  // Any other target returns 1 below.
  bool byMinute = period[0] == 'm';
  bool byHour = period[0] == 'H';

  // A bar shorter than the target's unit has no place counted in that unit.
  int index = 0;
  if (byMinute) {
    time_t unit = own / 60;
    if (unit == 0) return -1;
    // With a five-minute bar and a fifteen-minute target (ratio 3), minute 10 gives index 10/5 =
    // 2.
    index = static_cast<int>(minute / unit);
  } else if (byHour) {
    time_t unit = own / 3600;
    if (unit == 0) return -1;
    index = static_cast<int>(hour / unit);
  }

  // An index divisible by ratio is the first bar; in the example above that is minute 0 or 15. An
  // hour target also needs minute 0.
  if ((byMinute || (byHour && minute == 0)) && index % ratio == 0) return 0;
  if ((!byMinute && !byHour) || (byHour && minute != 0)) return 1;
  // ratio - index % ratio == 1 marks the last slot. Index 2 gives 3 - 2 = 1, so minute 10 returns
  // 2, while index 1 gives 2 and returns 1.
  return (ratio - index % ratio == 1) ? 2 : 1;
}

time_t CTblPriceBar::getNextStartDate(int n) {
  time_t seconds = getTimetByPeriod(Period.c_str());
  if (n < 1 || seconds <= 0) return StartDate;
  time_t step = seconds * n;
  time_t t = StartDate + step;
  while (true) {
    int wday = localWeekday(t);
    if (wday != 6 && wday != 0) break;
    // A step of a week or more lands on the same weekday again: leave the weekend directly.
    if (step >= kSecondsPerWeek) return followingMonday(t);
    // Landing on a weekend adds whole steps, so the result stays on the period's grid. An hourly
    // bar moves hour by hour until local time reaches Monday.
    t += step;
  }
  return t;
}
