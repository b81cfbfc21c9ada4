// The back-test connector's object, configuration, loading of the bar histories, the
// simulated clock, the bar and offer queries and the operations it does not support.
#include "core/connectors/order2back.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/config_file.h"
#include "common/date.h"
#include "common/ext_fun.h"
#include "common/logger.h"
#include "common/tag.h"
#include "common/thread.h"
#include "core/connectors/stored_ticket.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_row.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/mysql.h"

namespace {

// Bars kept before a newly read file when a list grows, and before the start date at load.
const int kKeptBars = 540;
// The end that makes the data-file reader read the one file holding the start.
const long kOneFileOnly = 2147483647L;
// Room reserved for one file in the reload buffer.
const size_t kReloadBars = 48000;
// The forward-step multiple when no dealt period is configured.
const int32_t kNoFwdStep = 99999;

std::string utcText(time_t t) { return CDate::getTimeString(t, CDate::UTC, ""); }
std::string localText(time_t t) { return CDate::getTimeString(t, CDate::LOCAL, ""); }

// UTC year * 12 + month of t: equal exactly for two instants of the same UTC month.
int utcMonth(time_t t) {
  // tm_year counts years since 1900 and tm_mon runs 0 to 11, so the value rises by one each month
  // and by 12 each year.
  tm cal;
  gmtime_r(&t, &cal);
  return cal.tm_year * 12 + cal.tm_mon;
}

// The first instant of t's UTC month.
time_t utcMonthFirst(time_t t) {
  tm cal;
  gmtime_r(&t, &cal);
  // Day 1 at 00:00:00 of the same month; timegm reads the fields as UTC.
  cal.tm_mday = 1;
  cal.tm_hour = 0;
  cal.tm_min = 0;
  cal.tm_sec = 0;
  return timegm(&cal);
}

// Bars to reserve for a list of the period: about 48,000 minutes' worth.
size_t reservedBars(const std::string& period, time_t length) {
  // An empty period or an unknown length reserves nothing; the list then just grows as bars come.
  if (period.empty() || length <= 0) return 0;
  time_t unit = 0;
  size_t budget = 0;
  // The budget is divided by the period's length in base units: a minute period five m1 lengths
  // long reserves 48000 / 5 = 9600, an hour period four H1 lengths long 9600 / 4 = 2400; any day
  // period gets a flat 960 and other leading letters nothing.
  switch (period[0]) {
    case 'm':
      unit = CTblPriceBar::getTimetByPeriod("m1");
      budget = 48000;
      break;
    case 'H':
      unit = CTblPriceBar::getTimetByPeriod("H1");
      budget = 9600;
      break;
    case 'D':
      return 960;
    default:
      return 0;
  }
  // A length shorter than one base unit gives 0 units and so no reservation.
  const time_t units = unit > 0 ? length / unit : 0;
  return units > 0 ? budget / static_cast<size_t>(units) : 0;
}

// An `Offer` row with its stored point size, which the record itself turns into 1.0 when it
// is not usable; the loader warns about such rows.
struct OfferRow {
  // The point size is read from the row as stored, before the offer record may replace it, so the
  // loader can tell which rows to warn about; the loader then keeps the offer and deletes the row
  // wrapper.
  explicit OfferRow(const CTblRow& row)
      : offer(new CTblOffer(row)), pointSize(row.getDbl("PointSize")) {}
  CTblOffer* offer;
  double pointSize;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Object

COrder2Back::COrder2Back(CConfigFile* config, CFxData* fxData)
    : CBaseTrade(config, fxData),
      m_nTicketNo(1),
      m_tTickLength(0),
      m_nFwdStepMulti(0),
      m_nProcRatio(1) {
  // Only this constructor creates the event thread, which runs tradeEventsProcess with this
  // connector as its argument; after the default constructor there is none, so starting and ending
  // it answer -1.
  ThreadFunAttr attr = {&COrder2Back::tradeEventsProcess, this};
  m_pTradeEventThread = new CThread(attr);
}

COrder2Back::COrder2Back()
    : CBaseTrade(), m_nTicketNo(1), m_tTickLength(0), m_nFwdStepMulti(0), m_nProcRatio(1) {
  m_pTradeEventThread = nullptr;
}

COrder2Back::~COrder2Back() {
  // The same -1 that closeCore hands CDate, for a connector deleted without closeCore.
  CDate::setSimulatedNow(-1);
  delete m_pTradeEventThread;
  m_pTradeEventThread = nullptr;
  // closeCore normally frees the lists; a connector deleted without it must not leak them.
  for (auto& entry : m_mapSeries) release_list(entry.second.bars);
  m_mapSeries.clear();
  for (CTblPriceBar* bar : m_vecReload) bar->release();
  // Swapping with an empty vector also frees the reserved capacity, which clear alone would keep.
  std::vector<CTblPriceBar*>().swap(m_vecReload);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

int COrder2Back::initCore() {
  printf("Start: %s\n", CDate::getLocalTimeText("").c_str());
  fflush(stdout);

  m_sTickPeriod = m_pConfigFile->getOrder2BackTick();
  const long ticketNo = m_pConfigFile->getOrder2BackTicketNo();
  // A configured ticket number of 0 starts the numbering at 1.
  m_nTicketNo = ticketNo == 0 ? 1u : static_cast<uint32_t>(ticketNo);
  m_tTickLength = CTblPriceBar::getTimetByPeriod(m_sTickPeriod.c_str());

  // An unknown length would step the clock backwards; a period shorter than the tick could
  // never keep up with one bar per step.
  if (m_tTickLength <= 0) {
    logError("[initCore] ", "Tick period [" + m_sTickPeriod + "] is not a known period.");
    return -1;
  }
  // A reference, not a copy, so the insert below changes the configuration's own list.
  std::vector<std::string>& periods = m_pConfigFile->m_vecDealPeriod;
  for (const std::string& period : periods) {
    const time_t length = CTblPriceBar::getTimetByPeriod(period.c_str());
    if (length <= 0) {
      logError("[initCore] ", "Dealt period [" + period + "] is not a known period.");
      return -1;
    }
    // Equal lengths pass, so the tick period itself may be a dealt period.
    if (length < m_tTickLength) {
      logError("[initCore] ", "Dealt period [" + period + "] is shorter than the tick period [" +
                                  m_sTickPeriod + "].");
      return -1;
    }
  }

  if (periods.empty()) {
    m_sFwdStepPeriod.clear();
    // Without dealt periods the forward-step period stays empty and the multiple is the large
    // kNoFwdStep.
    m_nFwdStepMulti = kNoFwdStep;
  } else {
    m_sFwdStepPeriod = periods.front();
    // Integer division: a first dealt period 60 times the tick's length gives 60, one 2.5 times as
    // long gives 2.
    m_nFwdStepMulti = static_cast<int32_t>(
        CTblPriceBar::getTimetByPeriod(m_sFwdStepPeriod.c_str()) / m_tTickLength);
  }
  // Everything that walks the dealt periods later (the engine's loop too) sees the tick first.
  if (m_sFwdStepPeriod != m_sTickPeriod) periods.insert(periods.begin(), m_sTickPeriod);

  // One series per dealt instrument among the implementation parameters and per period, keyed by
  // getMapKey so the tick series sits under the bare instrument; a tick period dealt later in the
  // list was inserted in front as well and so appears twice, which the check below skips.
  for (const auto& impl : m_pConfigFile->m_mapImplParam) {
    const std::string& symbol = impl.first;
    if (!m_pConfigFile->isDealInstrument(symbol)) continue;
    for (const std::string& period : periods) {
      const std::string key = getMapKey(symbol, period);
      if (m_mapSeries.count(key) != 0) continue;  // the tick period listed twice
      BarSeries series;
      series.instrument = symbol;
      series.period = period;
      series.length = CTblPriceBar::getTimetByPeriod(period.c_str());
      series.bars = new std::vector<CTblPriceBar*>();
      series.bars->reserve(reservedBars(period, series.length));
      series.pos = 0;
      // -1 marks no month found empty yet and no day seen yet; extendSeries and setDayRange test
      // these.
      series.failedMonth = -1;
      series.day = -1;
      series.dayHigh = 0;
      series.dayLow = 0;
      m_mapSeries.emplace(key, series);
    }
  }
  // One shared buffer receives every file read, for all series; appendReloaded empties it after
  // each.
  m_vecReload.reserve(kReloadBars);

  logDebug("[initCore] ", "TickPeriod:" + m_sTickPeriod + " FwdStepPeriod:" + m_sFwdStepPeriod +
                              " FwdStepMulti:" + CExtFun::intToStr(m_nFwdStepMulti));
  return 0;
}

int COrder2Back::login() {
  m_sAccountId = m_pConfigFile->getAccountId();
  const std::string startText = m_pConfigFile->getOrder2BackStartDate();
  const std::string endText = m_pConfigFile->getOrder2BackEndDate();
  // A back test over dates that were mistyped would run over some other span, or none.
  if (!readDate("startdate", startText, m_dtStartDate) ||
      !readDate("enddate", endText, m_dtEndDate)) {
    // readDate has already logged which date is wrong.
    return -1;
  }
  // Equal start and end pass: the run then ends at its first step.
  if (m_dtEndDate.getTime() < m_dtStartDate.getTime()) {
    logError("[login] ", "The back test ends before it starts: enddate [" +
                             localText(m_dtEndDate.getTime()) + "] is before startdate [" +
                             localText(m_dtStartDate.getTime()) + "].");
    return -1;
  }
  // The standard time starts at the start date itself; the first fwdStdTime moves it one tick on.
  setStdTime(m_dtStartDate.getTime());
  // Whatever a strategy reads as "now" (a default date, the week's close) is the simulated time.
  CDate::setSimulatedNow(m_dtStartDate.getTime());

  // The store learns the account id before loadTradeData reads the stored account.
  CTblAccount* account = new CTblAccount();
  account->setAccountID(m_sAccountId.c_str());
  m_pFxData->updateAccount(account, false);

  logInfo("[login] ", "Id:" + m_sAccountId + " StartDate(Local):" +
                          localText(m_dtStartDate.getTime()) + " EndDate(Local):" +
                          localText(m_dtEndDate.getTime()));
  return 0;
}

int COrder2Back::logout() { return 0; }

int COrder2Back::closeCore() {
  // The end line is printed only once fwdStdTime has run, so a run that failed while loading
  // prints none.
  CDate::setSimulatedNow(-1);
  for (auto& entry : m_mapSeries) release_list(entry.second.bars);
  m_mapSeries.clear();
  if (m_bStepped.load()) {
    printf("End:%s%s\n", CDate::getLocalTimeText("").c_str(), m_sEndNote.c_str());
    fflush(stdout);
  }
  return 0;
}

int COrder2Back::loadTradeData() {
  // Account, offers and ticket number come first; the series then load one by one, and the first
  // that fails ends the load with -1, leaving the earlier ones loaded.
  loadAccount();
  loadOffers();
  raiseTicketNo();
  int total = 0;
  for (auto& entry : m_mapSeries) {
    const int count = loadSeries(entry.second);
    if (count < 0) return -1;
    total += count;
  }
  // The sum of all series' bar counts; with no series it is 0, which the engine takes as a failed
  // load.
  return total;
}

int COrder2Back::getAccountInfo() { return 0; }

int COrder2Back::startTradeEventThread() {
  return m_pTradeEventThread != nullptr ? m_pTradeEventThread->_start() : -1;
}

int COrder2Back::endTradeEventThread() {
  return m_pTradeEventThread != nullptr ? m_pTradeEventThread->terminate() : -1;
}

void* COrder2Back::tradeEventsProcess(void* arg) {
  COrder2Back* self = static_cast<COrder2Back*>(arg);
  // A back test has no broker events: the thread logs its begin and end and returns at once.
  if (self == nullptr) return nullptr;
  self->logDebug("[tradeEventsProcess] ", "Order2Back event thread begin...");
  self->logDebug("[tradeEventsProcess] ", "Order2Back event thread end.");
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Loading

void COrder2Back::loadAccount() {
  CMysql* mysql = m_pFxData->getMysql();
  // Without a database the account created at login stays as it is.
  if (mysql == nullptr) return;
  const std::string sql =
      "SELECT * FROM `Account` WHERE `AccountID` = " + CTextEscape::sqlQuoted(m_sAccountId);
  std::vector<CTblAccount*> accounts;
  mysql->select(sql.c_str(), accounts, true, true);
  for (size_t i = 0; i < accounts.size(); ++i) {
    // Only the first matching row reaches the store, with the account id as its login id; any
    // further rows are released.
    if (i == 0) {
      accounts[i]->setLoginId(m_sAccountId.c_str());
      m_pFxData->updateAccount(accounts[i], true);
    } else {
      accounts[i]->release();
    }
  }
}

void COrder2Back::loadOffers() {
  std::vector<CTblOffer*> offers;
  CMysql* mysql = m_pFxData->getMysql();
  if (mysql != nullptr) {
    std::vector<OfferRow*> rows;
    mysql->select("SELECT * FROM `Offer`", rows, true, true);
    // Each row's offer goes into the list and only the row wrapper is deleted.
    for (OfferRow* row : rows) {
      if (!(row->pointSize > 0)) {
        logWarn("[loadTradeData] ", row->offer->getInstrument() +
                                        " has no usable point size; 1.0 is used.");
      }
      offers.push_back(row->offer);
      delete row;
    }
  }
  // Offers come from the configuration only when the database gave none or there is no database:
  // one per dealt instrument, from its id and pointsize attributes.
  if (offers.empty()) {
    for (const auto& deal : m_pConfigFile->m_mapDealInstrument) {
      CTag* element = deal.second;
      const std::string id = element != nullptr ? element->getTagAttr("id", "") : "";
      const std::string size = element != nullptr ? element->getTagAttr("pointsize", "") : "";
      // A missing or non-numeric attribute gives 0, which draws the warning.
      const double pointSize = strtod(size.c_str(), nullptr);
      if (!(pointSize > 0)) {
        logWarn("[loadTradeData] ", deal.first + " has no usable point size; 1.0 is used.");
      }
      offers.push_back(new CTblOffer(id.c_str(), deal.first.c_str(), 0, 0, 0, pointSize));
    }
  }
  m_pFxData->updateOffers(offers);
  // The start time, set at login, becomes the last offer time.
  m_pFxData->setLastOfferTime(getStdTime());
}

void COrder2Back::raiseTicketNo() {
  // A rerun on the same database must not hand out the ids of the rows already there.
  const uint32_t greatest = greatestStoredTicket(m_pFxData->getMysql(), m_sAccountId, true);
  // Configured 1 with 41 stored gives 42; configured 100 with 41 stored keeps 100; configured 100
  // with 100 stored gives 101.
  if (greatest >= m_nTicketNo) m_nTicketNo = greatest + 1;
}

int COrder2Back::loadSeries(BarSeries& series) {
  const time_t start = m_dtStartDate.getTime();
  // Reading begins at the time the configuration gives for kKeptBars bars of the period before the
  // start.
  readFile(series, m_pConfigFile->getPriceBarStartUTCTime(series.period, start, kKeptBars));
  // Each read appends one file; the loop reads the next month's file until the last bar reaches
  // the start or a read comes back empty.
  while (!m_vecReload.empty()) {
    appendReloaded(series);
    const time_t last = series.bars->back()->getStartDate();
    if (start <= last) break;
    // The next read begins at the first UTC date of the month after the last bar.
    readFile(series, CDate(last).getNextMonthFirstDate(m_tTickLength, CDate::UTC).getTime());
  }

  const std::string& instrument = series.instrument;
  const std::string& period = series.period;
  if (series.bars->empty()) {
    std::string folder = instrument;
    std::replace(folder.begin(), folder.end(), '/', '-');
    logError("[loadTradeData] ", instrument + "-" + period + " get nothing from data file. No " +
                                     period + " bars in " + m_pConfigFile->getDatPath() + folder +
                                     "/ for the start " + localText(start) + ".");
    return -1;
  }
  const time_t last = series.bars->back()->getStartDate();
  if (start > last) {
    logError("[loadTradeData] ", instrument + "-" + period + " StartDate[" + localText(start) +
                                     "] is later than BackDate[" + localText(last) +
                                     "] of data file.");
    return -1;
  }
  // An initPos of -1 finds the last bar that has ended by the start, which becomes the current
  // bar; none has when the start falls within or before the first bar.
  const int pos = locatePricaBar(period, start, series.bars, -1);
  if (pos < 0) {
    // The earliest start that would work: the end of the first bar.
    const time_t firstEnd = series.bars->front()->getStartDate() + series.length;
    logError("[loadTradeData] ",
             instrument + " " + period + " Please input from " + localText(firstEnd));
    return -1;
  }
  series.pos = static_cast<uint32_t>(pos);
  return static_cast<int>(series.bars->size());
}

void COrder2Back::readFile(const BarSeries& series, time_t from) {
  // Appends to m_vecReload, which appendReloaded empties between reads; kOneFileOnly limits the
  // read to the file holding from.
  getPriceBarFromLocal(series.instrument, series.period, CDate(static_cast<long>(from)),
                       CDate(kOneFileOnly), m_vecReload);
}

void COrder2Back::appendReloaded(BarSeries& series) {
  // The pointers move into the list, which now holds their references, so the buffer is cleared
  // without releasing them.
  series.bars->insert(series.bars->end(), m_vecReload.begin(), m_vecReload.end());
  m_vecReload.clear();
}

// ---------------------------------------------------------------------------------------------
// Clock

long COrder2Back::getServerTime(bool) { return getStdTime(); }

int COrder2Back::fwdStdTime() {
  m_bStepped.store(true);
  // fetch_add returns the old time: 1000 stored with a tick of 60 seconds gives a clock of 1060,
  // which is also what is now stored.
  const time_t clock = m_tStdTime.fetch_add(m_tTickLength) + m_tTickLength;
  CDate::setSimulatedNow(clock);
  m_pFxData->setLastOfferTime(clock);
  const bool debug = debugOn();
  if (debug) logDebug("[fwdStdTime] ", "StdTime(UTC):" + utcText(clock));

  // A clock equal to the end still steps; only passing it stops trading through the store's flag
  // and ends the run with -1.
  if (m_dtEndDate.getTime() < clock) {
    m_pFxData->m_nTradeStop.exchange(1);
    return -1;
  }

  int result = 0;
  for (auto& entry : m_mapSeries) {
    BarSeries& series = entry.second;
    if (series.bars == nullptr || series.bars->empty()) continue;
    // The bar after the current one cannot be complete yet.
    if (clock < (*series.bars)[series.pos]->getStartDate() + 2 * series.length) continue;
    // This point is reached only once the current bar's successor has ended: a current bar
    // starting at 0 with length 300 has a successor covering 300 to 600, so from clock 600 on. At
    // the end of the list the next file is read in; when nothing comes the series waits.
    if (series.pos + 1 >= series.bars->size()) extendSeries(series, clock);
    if (series.pos + 1 >= series.bars->size()) continue;
    CTblPriceBar* next = (*series.bars)[series.pos + 1];
    // A gap in the data puts the next bar's end after the clock; the series then stays on its
    // current bar.
    if (next->getStartDate() + series.length > clock) continue;

    // A series moves at most one bar per step.
    ++series.pos;
    if (debug) {
      logDebug("[fwdStdTime] ", "instrument:" + series.instrument + " period:" + series.period +
                                    " nowPos++:" + CExtFun::lngToStr(series.pos));
      logDebug("", "[now] " + next->toString(CDate::UTC));
    }
    // Only the tick series moves the offer, to its close prices, and the day's range; a step in
    // any other series makes the result 1.
    if (series.period == m_sTickPeriod) {
      m_pFxData->updateOffer(series.instrument, clock, next->getAskClose(), next->getBidClose(),
                             -1.0, false);
      setDayRange(series);
      if (debug) {
        logDebug("[fwdStdTime] ", "[SetOffer] " + series.instrument + " Time(UTC):" +
                                      utcText(clock) + " Ask:" +
                                      CExtFun::dblToStr(next->getAskClose()) + " Bid:" +
                                      CExtFun::dblToStr(next->getBidClose()));
      }
    } else {
      result = 1;
    }
  }

  printProgress(clock);
  if (debug) logDebug("[fwdStdTime] ", "FwdStep:" + CExtFun::intToStr(result));
  return result;
}

void COrder2Back::extendSeries(BarSeries& series, time_t clock) {
  time_t from;
  // The first look after a successful read: the month after the current bar's.
  if (series.failedMonth < 0) {
    from = CDate((*series.bars)[series.pos]->getStartDate())
               .getNextMonthFirstDate(m_tTickLength, CDate::UTC)
               .getTime();
  } else {
    // A month without data is a gap like a weekend: look again once the clock is in another
    // month, from that month's start, rather than at every step.
    if (utcMonth(clock) == series.failedMonth) return;
    from = utcMonthFirst(clock);
  }
  readFile(series, from);
  // Nothing read marks the clock's month as failed, so the next attempt waits for another month.
  if (m_vecReload.empty()) {
    series.failedMonth = utcMonth(clock);
    return;
  }
  series.failedMonth = -1;

  std::vector<CTblPriceBar*>& bars = *series.bars;
  size_t delSize = 0;
  // Keeps the last kKeptBars bars: a list of 2000 releases its first 1460 and keeps 540.
  if (bars.size() > static_cast<size_t>(kKeptBars)) {
    delSize = bars.size() - kKeptBars;
    for (size_t i = 0; i < delSize; ++i) bars[i]->release();
    bars.erase(bars.begin(), bars.begin() + static_cast<long>(delSize));
  }
  // Only called when the current bar is the last, so after the trim it is still the last one,
  // index 539 in a list of 540.
  series.pos = static_cast<uint32_t>(bars.size() - 1);
  appendReloaded(series);
  if (debugOn()) {
    logDebug("[fwdStdTime] ", "instrument:" + series.instrument + " period:" + series.period +
                                  " delSize:" + CExtFun::lngToStr(static_cast<long>(delSize)) +
                                  " nowPos:" + CExtFun::lngToStr(series.pos));
    logDebug("", "[Locate] " + bars[series.pos]->toString(CDate::UTC));
  }
}

void COrder2Back::setDayRange(BarSeries& series) {
  const std::vector<CTblPriceBar*>& bars = *series.bars;
  const CTblPriceBar* bar = bars[series.pos];
  // Whole UTC days since the epoch: bars starting in the same 86,400-second span share a day.
  const long day = static_cast<long>(bar->getStartDate() / 86400);
  if (day == series.day) {
    series.dayHigh = std::max(series.dayHigh, bar->getBidHigh());
    series.dayLow = std::min(series.dayLow, bar->getBidLow());
  } else {
    // A new day, or the first step: the day's bars loaded before the start count too.
    series.day = day;
    series.dayHigh = bar->getBidHigh();
    series.dayLow = bar->getBidLow();
    // Walks back from the current bar over earlier bars of the same day; on later steps of that
    // day only the new bar is added above.
    for (uint32_t i = series.pos; i > 0 && bars[i - 1]->getStartDate() / 86400 == day; --i) {
      series.dayHigh = std::max(series.dayHigh, bars[i - 1]->getBidHigh());
      series.dayLow = std::min(series.dayLow, bars[i - 1]->getBidLow());
    }
  }
  CTblOffer* offer = m_pFxData->getOffer(series.instrument, false, false);
  // Without an offer in the store the range stays in the series only.
  if (offer == nullptr) return;
  offer->setHi(series.dayHigh);
  offer->setLow(series.dayLow);
}

void COrder2Back::printProgress(time_t clock) {
  const double span = static_cast<double>(m_dtEndDate.getTime() - m_dtStartDate.getTime());
  // Percent of the span the clock has covered; m_nProcRatio is the next percent to print, starting
  // at 1.
  const double ratio = static_cast<double>(clock - m_dtStartDate.getTime()) * 100.0 / span;
  // A step of a short range passes several percent: a dot for each.
  if (!(m_nProcRatio <= 100 && ratio >= m_nProcRatio)) return;
  // From 0 to 1000, a clock at 35 gives 3.5: dots for 1, 2 and 3, and m_nProcRatio becomes 4;
  // every tenth dot adds the percent and a line break.
  for (; m_nProcRatio <= 100 && ratio >= m_nProcRatio; ++m_nProcRatio) {
    fputs(".", stdout);
    if (m_nProcRatio % 10 == 0) printf("%d%%\n", m_nProcRatio);
  }
  fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// Bars and offers

int COrder2Back::getTableColsID(std::string, std::vector<std::string>&) { return 0; }
int COrder2Back::getTablesID(std::vector<std::string>&) { return 0; }

int COrder2Back::getPriceBarFromHost(std::string instrument, std::string period, CDate& start,
                                     int count, std::vector<CTblPriceBar*>& bars) {
  auto it = m_mapSeries.find(getMapKey(instrument, period));
  if (it == m_mapSeries.end() || it->second.bars == nullptr) return -1;
  const BarSeries& series = it->second;
  const std::vector<CTblPriceBar*>& list = *series.bars;
  // from reaches one length back, so the bar ending at start is included; lastStart keeps out bars
  // not yet complete at the standard time.
  const time_t from = start.getTime() - series.length;
  const time_t lastStart = getStdTime() - series.length;

  // A count of 0 or below has no limit and scans from the first bar.
  size_t i = 0;
  // count - 1 as unsigned wraps for counts of 0 or below, which leaves them at 0; with pos 10 and
  // count 3 the scan starts at 8, the last three bars up to the current one, and a count above pos
  // + 1 also starts at 0.
  if (static_cast<uint32_t>(count - 1) <= series.pos) i = series.pos + 1 - count;
  int appended = 0;
  for (; i < list.size(); ++i) {
    CTblPriceBar* bar = list[i];
    if (bar->getStartDate() < from) continue;
    if (bar->getStartDate() > lastStart) break;
    // Each appended bar gets its own reference for the caller.
    bar->addRef();
    bars.push_back(bar);
    // A count of 0 or below never equals the running total, so it sets no cap.
    if (++appended == count) break;
  }

  if (debugOn()) {
    logDebug("[getPriceBarFromHost] ",
             "instrument:" + instrument + " period:" + period + " StartDate(UTC):" +
                 utcText(start.getTime()) + " MaxNumber:" + CExtFun::intToStr(count) +
                 " GetCount:" + CExtFun::lngToStr(static_cast<long>(bars.size())));
    if (!bars.empty()) logDebug("", "[Back] " + bars.back()->toString(CDate::UTC));
    if (bars.size() > 1) logDebug("", "[Front] " + bars.front()->toString(CDate::UTC));
  }
  return static_cast<int>(bars.size());
}

int COrder2Back::getPriceBarFromHost(std::string, std::string, CDate&, CDate&, int,
                                     std::vector<CTblPriceBar*>&) {
  // The back test answers only the count form.
  return 0;
}

int COrder2Back::getPriceBarFromHost(std::string, std::string, CDate&, CDate&, bool,
                                     std::vector<CTblPriceBar*>&) {
  return 0;
}

int COrder2Back::getPriceBarFromHost(std::string, std::string, double, double, int,
                                     std::vector<CTblPriceBar*>&) {
  return 0;
}

int COrder2Back::getPriceBarFromHost(std::string, std::string, CDate&, std::string, bool,
                                     std::vector<CTblPriceBar*>&) {
  return 0;
}

CTblPriceBar* COrder2Back::getPriceBar(const std::string& instrument,
                                       const std::string& period) const {
  auto it = m_mapSeries.find(getMapKey(instrument, period));
  // The series' current bar, or null for an unknown series.
  return it == m_mapSeries.end() ? nullptr : currentBar(it->second);
}

CTblPriceBar* COrder2Back::currentBar(const BarSeries& series) {
  if (series.bars == nullptr || series.pos >= series.bars->size()) return nullptr;
  return (*series.bars)[series.pos];
}

std::string COrder2Back::getMapKey(const std::string& instrument, const std::string& period) const {
  // With the tick period "EUR/USD" keys as "EUR/USD"; with "H1" as "EUR/USDH1".
  return period == m_sTickPeriod ? instrument : instrument + period;
}

int COrder2Back::locatePricaBar(const std::string& period, long time,
                                std::vector<CTblPriceBar*>* bars, int initPos) const {
  if (bars == nullptr) return -1;
  const long size = static_cast<long>(bars->size());
  const time_t length = CTblPriceBar::getTimetByPeriod(period.c_str());
  long result = -1;
  // -1 searches backwards for the last bar ended by time; an initPos inside the list searches
  // forwards from there for the first such bar; any other negative gives -1.
  if (initPos == -1) {
    for (long i = size - 1; i >= 0; --i) {
      if ((*bars)[i]->getStartDate() + length <= time) {
        result = i;
        break;
      }
    }
  } else if (initPos >= size) {
    result = initPos == size ? -1 : initPos;
  } else if (initPos >= 0) {
    for (long i = initPos; i < size; ++i) {
      if ((*bars)[i]->getStartDate() + length <= time) {
        result = i;
        break;
      }
    }
  }

  if (size > 0 && debugOn()) {
    logDebug("[locatePriceBar] ", "instrument:" + bars->front()->getInstrument() + " period:" +
                                      period + " StdTime(UTC):" + utcText(time) + " initPos:" +
                                      CExtFun::intToStr(initPos) + " retPos:" +
                                      CExtFun::lngToStr(result));
    if (initPos >= 0 && initPos < size) {
      logDebug("", "[Init] " + (*bars)[initPos]->toString(CDate::UTC));
    }
    if (result >= 0 && result < size) {
      logDebug("", "[Locate] " + (*bars)[result]->toString(CDate::UTC));
    }
  }
  return static_cast<int>(result);
}

// Every instrument trades in units of one.
int COrder2Back::getBaseUnitSize(std::string) { return 1; }

CTblOffer* COrder2Back::getOffer(std::string instrument) {
  return m_pFxData->getOffer(instrument, true, false);
}

std::string COrder2Back::getLoginId() const { return m_sAccountId; }
std::string COrder2Back::getActiveAccountId() const { return m_sAccountId; }

// ---------------------------------------------------------------------------------------------
// Helpers

bool COrder2Back::readDate(const char* what, const std::string& text, CDate& date) {
  // An empty text leaves the date at CDate's default and counts as valid.
  if (text.empty()) {
    date = CDate();
    return true;
  }
  // A day or month out of range would otherwise be carried into another day, and the run
  // would cover a span nobody asked for.
  if (!CDate::isCalendarText(text) || CDate::str2Time(text, CDate::LOCAL) == -1) {
    logError("[login] ", std::string("The back test's ") + what + " [" + text +
                             "] is not a date: write it as YYYY/MM/DD hh:mm:ss.");
    return false;
  }
  date = CDate(text);
  return true;
}

bool COrder2Back::debugOn() const {
  // Lets callers skip building long debug texts when debug logging is off.
  return m_pLogger != nullptr && m_pLogger->getLoggerLevel() >= CLogger::DEBUG;
}

void COrder2Back::logDebug(const char* op, const std::string& text) const {
  if (debugOn()) m_pLogger->debug(op + text);
}

void COrder2Back::logInfo(const char* op, const std::string& text) const {
  // Each log helper does nothing without a logger.
  if (m_pLogger != nullptr) m_pLogger->info(op + text);
}

void COrder2Back::logWarn(const char* op, const std::string& text) const {
  if (m_pLogger != nullptr) m_pLogger->warn(op + text);
}

void COrder2Back::logError(const char* op, const std::string& text) const {
  if (m_pLogger != nullptr) m_pLogger->error(op + text);
}
