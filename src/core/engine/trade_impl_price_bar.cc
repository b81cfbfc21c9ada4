// Price-bar upkeep: the initial histories (a paper account waits for its live daemon's first
// shared bars), their refresh from the configured source, the broker fetches behind both,
// merging into derived periods and saving to the database.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/config_file.h"
#include "common/logger.h"
#include "core/connectors/base_trade.h"
#include "core/engine/trade_impl.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"
#include "core/store/fx_share.h"
#include "core/store/mysql.h"

namespace {

// Two days in seconds. updPriceBarOnHistory subtracts it once for each unit getDiffWeekDays
// returns, so weekend time is not counted as lag.
const long kWeekendSeconds = 172800;
const char kFetchPrefix[] = "[getPriceBarFromHost]  ";

// The date as local-time text, used only in the debug lines of the fetches.
std::string localText(const CDate& date) {
  return CDate::getTimeString(date.getTime(), CDate::LOCAL, "");
}

// A source setting is read as a set of letters, so "dh" tests true for both 'd' and 'h'.
bool hasLetter(const std::string& source, char letter) {
  return source.find(letter) != std::string::npos;
}

// The hour of an "h[:m[:s]]" time-of-day text.
int hourOf(const std::string& timeOfDay) { return atoi(timeOfDay.c_str()); }

// How often the start looks again at a shared price-bar block that holds no bars yet.
const uint64_t kFirstBarsPollMs = 200;

// Milliseconds as seconds for a message ("60", "0.3").
std::string secondsText(long ms) {
  char text[32];
  snprintf(text, sizeof(text), "%g", static_cast<double>(ms) / 1000);
  return text;
}

}  // namespace

// Returns 0 on success, or -1 if any pair got no bars. The break leaves only the current
// instrument's remaining periods, and the outer loop still goes on to later instruments.
int CTradeImpl::initPriceBar(int n) {
  int result = 0;
  const bool live = m_pConfigFile->isTradeApi(m_sTradeApi);
  uint64_t waitEnd = 0;  // one wait for the first shared bars, over all blocks
  for (const auto& dealt : m_pConfigFile->m_mapDealInstrument) {
    const std::string& instrument = dealt.first;
    for (const std::string& period : basePeriods()) {
      const time_t now = m_pTradeObj->getStdTime();
      // The start lies far enough back for n + 10 bars of the period, counted back from the
      // connector's time.
      time_t from = m_pConfigFile->getPriceBarStartUTCTime(period, now, n + 10);
      std::vector<CTblPriceBar*> bars;
      std::string why;
      if (!live) {
        // Not live: only the order2back api fetches, asking for up to n bars from the start. Any
        // other non-live api leaves the list empty and ends in the error below.
        if (m_sTradeApi == "order2back") getPriceBarFromHost(instrument, period, CDate(from), n, bars);
      } else if (m_sPriceBarSource == "s") {
        why = readSharedBars(instrument, period, n, waitEnd, bars);
      } else {
        // 'd' takes precedence over 'f'. After either one, from moves to the newest bar's start,
        // so the host fetch only fills the gap after it.
        if (hasLetter(m_sPriceBarSource, 'd')) {
          m_pFxData->getPriceBarFromDB(instrument, period, from, now, bars);
          if (!bars.empty()) from = bars.back()->getStartDate();
        } else if (hasLetter(m_sPriceBarSource, 'f')) {
          // The end is the largest 32-bit second count, so the local read has no upper limit.
          m_pTradeObj->getPriceBarFromLocal(instrument, period, CDate(from),
                                            CDate(2147483647L), bars);
          if (!bars.empty()) from = bars.back()->getStartDate();
        }
        if (from < now && hasLetter(m_sPriceBarSource, 'h')) {
          getPriceBarFromHost(instrument, period, from, now, true, bars);
        }
      }
      if (bars.empty()) {
        // A cause from the shared wait is kept; only when none was given does noBarsCause supply
        // one.
        if (why.empty()) why = noBarsCause(instrument, live);
        m_pLogger->error("Cannot get historical data. [%s, %s]%s", instrument.c_str(),
                         period.c_str(), why.c_str());
        result = -1;
        break;
      }
      // Only the newest n bars are kept: with n = 100 and 110 bars, the first 10 are released and
      // erased.
      if (static_cast<int>(bars.size()) > n) {
        const size_t extra = bars.size() - static_cast<size_t>(n);
        for (size_t i = 0; i < extra; ++i) bars[i]->release();
        bars.erase(bars.begin(), bars.begin() + static_cast<long>(extra));
      }
      // The store owns the bars from here; the list stays readable (they are its newest).
      m_pFxData->addPriceBar(instrument, period, bars, false);
      // Derived periods are built from this list before it is saved or shared. The list is still
      // readable here because the store keeps the bars.
      mergePriceBarOnFirst(instrument, period, bars);
      // Bars are saved only when the source is exactly "dh".
      if (m_sPriceBarSource == "dh") savePriceBar(bars, instrument, period);
      CFxShare* share = m_pTradeObj->getFxShare();
      if (share != nullptr && !share->shmIsReadOnly("pricebar", instrument, period)) {
        share->writePriceBars(instrument, period, bars);
      }
      // The newest bar's start sets m_nDiffPeriodInterval, which the later lag test in
      // updPriceBarOnHistory uses.
      calcDiffPeriodInterval(period, bars.back()->getStartDate());
    }
  }
  return result;
}

// Returns "" when bars were read, when there is no share, or when the block has no name. Otherwise
// it returns the cause text. waitEnd belongs to the caller, so every block in one initPriceBar
// call shares a single deadline.
std::string CTradeImpl::readSharedBars(const std::string& instrument, const std::string& period,
                                       int n, uint64_t& waitEnd,
                                       std::vector<CTblPriceBar*>& bars) {
  CFxShare* share = m_pTradeObj->getFxShare();
  if (share == nullptr) return "";
  share->readPriceBars(instrument, period, n, bars, CFxShare::SHM_LOCK_WAIT);
  const std::string block = share->openPriceBarBlock(instrument, period);
  // The first read was not empty, or there is no block: nothing to wait for. An empty list with no
  // cause later gets noBarsCause's text.
  if (!bars.empty() || block.empty()) return "";
  // A paper account started just after its live daemon: the blocks are made before their bars.
  if (waitEnd == 0) {
    // The deadline is set only at the first empty block. Later empty blocks use what is left of
    // the same m_nFirstBarsWaitMs, so they do not each get a full wait. For example, 60000 ms
    // shows as "60 s".
    waitEnd = QUILLMAR_WIN_NAMESPACE::GetTickCount() + static_cast<uint64_t>(m_nFirstBarsWaitMs);
    m_pLogger->info("[initPriceBar] The price-bar block [%s] holds no bars yet: waiting up to "
                    "%s s for the live daemon that writes it.",
                    block.c_str(), secondsText(m_nFirstBarsWaitMs).c_str());
  }
  while (bars.empty()) {
    const uint64_t now = QUILLMAR_WIN_NAMESPACE::GetTickCount();
    if (now >= waitEnd) {
      return " The price-bar block [" + block + "] holds no bars yet after a wait of " +
             secondsText(m_nFirstBarsWaitMs) +
             " s: start the paper account once the live daemon that writes it trades.";
    }
    // m_stopAsked, when set, is checked before the sleep. Each pass then waits on the exit signal
    // for at most 200 ms, or less if the deadline is nearer. waitEnd - now cannot wrap, because
    // now < waitEnd was checked just above.
    const bool stop = (m_stopAsked && m_stopAsked()) ||
                      QUILLMAR_WIN_NAMESPACE::WaitForSingleObject(
                          m_pFxData->getExitSignal(),
                          static_cast<unsigned long>(std::min(kFirstBarsPollMs, waitEnd - now))) ==
                          QUILLMAR_WIN_NAMESPACE::WAIT_OBJECT_0;
    if (stop) {
      return " The stop was asked while waiting for the first bars of the price-bar block [" +
             block + "].";
    }
    share->readPriceBars(instrument, period, n, bars, CFxShare::SHM_LOCK_WAIT);
  }
  return "";
}

std::string CTradeImpl::noBarsCause(const std::string& instrument, bool live) const {
  // The back test holds bars only of symbols that have an entry: there the data files are
  // not the reason.
  if (m_sTradeApi == "order2back" && m_pConfigFile->m_mapImplParam.count(instrument) == 0) {
    return " A back test reads bars only for dealt symbols with an ImplParam entry, and " +
           instrument + " has none: add one, or set target=\"0\" on " + instrument +
           " in the instrument master.";
  }
  if (!live) return "";
  if (m_sPriceBarSource == "s") {
    return " The bars come from shared memory: read the price-bar blocks with <b "
           "shared=\"read\">pricebar</b> in tradetool/option/shm, written by a live daemon "
           "with <b shared=\"write\">pricebar</b>.";
  }
  // Without the broker's time the bars asked for end at no time.
  const std::string refusal = m_pTradeObj->clockRefusal();
  // With no clock refusal there is nothing to add, and the error line ends after the pair.
  if (refusal.empty()) return "";
  return " " + refusal +
         ", so no bars can be asked for: check this machine's clock and the time the broker "
         "sends.";
}

int CTradeImpl::updPriceBarOnHistory(std::vector<std::string>& instruments) {
  // The later of the last offer time and the connector time counts as now. If neither is positive,
  // nothing is fetched and 0 is returned with the list untouched.
  const time_t now = std::max<time_t>(m_pFxData->getLastOfferTime(), m_pTradeObj->getStdTime());
  if (now <= 0) return 0;
  const std::vector<std::string>& periods = basePeriods();
  bool backOff = false;
  for (const auto& dealt : m_pConfigFile->m_mapDealInstrument) {
    const std::string& instrument = dealt.first;
    size_t newBars = 0;
    // Periods are walked in reverse order of basePeriods().
    for (auto it = periods.rbegin(); it != periods.rend(); ++it) {
      const std::string& period = *it;
      std::vector<CTblPriceBar*>* history = m_pFxData->getPriceBar(instrument, period, false);
      if (history == nullptr || history->empty()) continue;
      const time_t last = history->back()->getStartDate();
      const long weeks = CDate(static_cast<long>(last)).getDiffWeekDays(now);
      const time_t length = CTblPriceBar::getTimetByPeriod(period.c_str());
      // For example, an m1 bar (length 60) at last 1000, with now 1200, no weekend and
      // m_nDiffPeriodInterval 2, gives lag 1200 - (1000 + 120) = 80. Since 80 > 0, a fetch
      // follows.
      const long lag = now - kWeekendSeconds * weeks - (last + length * m_nDiffPeriodInterval);
      if (lag <= 0) continue;

      std::vector<CTblPriceBar*> fresh;
      // 'h' takes precedence. Exactly "s" reads the newest shared bars instead.
      if (hasLetter(m_sPriceBarSource, 'h')) {
        getPriceBarFromHost(instrument, period, last, now, false, fresh);
      } else if (m_sPriceBarSource == "s") {
        getPriceBarFromLocal(instrument, period, last, now, fresh);
      }
      if (fresh.empty()) {
        // Only a lag over 60 seconds sets the back-off. A shorter lag with no bars is skipped
        // without waiting.
        if (lag > 60) {
          m_pLogger->debug("[updPriceBarOnHistory] %s %s sleep(1000) lastTime:%d  "
                           "lastOfferTime:%d  diffTimes:%d",
                           instrument.c_str(), period.c_str(), static_cast<int>(last),
                           static_cast<int>(now), static_cast<int>(lag));
          backOff = true;
        }
        continue;
      }
      // Derived periods are updated from the fresh bars before the bars go into the store.
      mergePriceBarGoOn(instrument, period, fresh);
      calcDiffPeriodInterval(period, fresh.back()->getStartDate());

      for (CTblPriceBar* bar : fresh) {
        bar->addRef();  // kept readable below, whatever the store's length limit drops
        m_pFxData->addPriceBar(instrument, period, bar, false);
      }
      if (m_sPriceBarSource == "dh") savePriceBar(fresh, instrument, period);
      CFxShare* share = m_pTradeObj->getFxShare();
      if (share != nullptr && !share->shmIsReadOnly("pricebar", instrument, period)) {
        share->writePriceBars(instrument, period, fresh);
      }
      // Only periods configured "1" count toward listing the instrument, and each instrument is
      // pushed at most once per call.
      if (m_pConfigFile->getPeriodIsImpl(period) == "1") newBars += fresh.size();
      if (debugOn()) {
        m_pLogger->debug("%s %s  size:%d", instrument.c_str(), period.c_str(),
                         static_cast<int>(fresh.size()));
        if (fresh.size() >= 2) {
          m_pLogger->debug("[front] %s", fresh.front()->toString(CDate::UTC).c_str());
        }
        m_pLogger->debug(" [back] %s", fresh.back()->toString(CDate::UTC).c_str());
      }
      // Drops the extra reference taken before addPriceBar, so the store's own reference is the
      // only one left.
      releaseBars(fresh);
    }
    if (newBars > 0) instruments.push_back(instrument);
  }
  // One back-off for all lagging pairs together, so that the thread is held once per timer
  // message however many pairs wait for bars; a shutdown goes through at once.
  if (backOff) {
    QUILLMAR_WIN_NAMESPACE::WaitForSingleObject(m_pFxData->getExitSignal(), m_nBarBackOffMs);
  }
  // The returned count includes any entries the caller's vector held before the call.
  return static_cast<int>(instruments.size());
}

// Never fetches anything and always returns 0.
int CTradeImpl::updPriceBarOnOffer(std::vector<std::string>&) { return 0; }

int CTradeImpl::getPriceBarFromHost(std::string instrument, std::string period, time_t from,
                                    time_t to, bool first, std::vector<CTblPriceBar*>& bars) {
  CDate start(static_cast<long>(from));
  CDate end(static_cast<long>(to));
  if (debugOn()) {
    m_pLogger->debug("%s(%s %s)  startDate:%s  endDate:%s", kFetchPrefix, instrument.c_str(),
                     period.c_str(), localText(start).c_str(), localText(end).c_str());
  }
  // A plugin api gets the connector's range fetch, a backward-data api walks back from to, and any
  // other api walks forward from from. The first flag matters only in the first two paths.
  if (m_pConfigFile->isPlugin(m_sTradeApi)) {
    return m_pTradeObj->getPriceBarFromHost(instrument, period, start, end, first, bars);
  }
  if (m_pConfigFile->hisDataOnBwd(m_sTradeApi)) {
    return getPriceBarFromHostBwd(instrument, period, from, to, first, bars);
  }
  return getPriceBarFromHostFwd(instrument, period, from, to, bars);
}

int CTradeImpl::getPriceBarFromHostFwd(std::string instrument, std::string period, time_t from,
                                       time_t to, std::vector<CTblPriceBar*>& bars) {
  const time_t length = CTblPriceBar::getTimetByPeriod(period.c_str());
  // A non-positive period length adds nothing and returns the list's current size.
  if (length <= 0) return static_cast<int>(bars.size());
  const int openWday = m_pConfigFile->getOptionMarketOpenWday();
  // The configured market open is taken two hours earlier and the close two hours later, for the
  // day-off skip below.
  const int openHour = hourOf(m_pConfigFile->getOptionMarketOpenTimeS()) - 2;
  const int closeWday = m_pConfigFile->getOptionMarketCloseWday();
  const int closeHour = hourOf(m_pConfigFile->getOrder2GoMarketCloseTimeS()) + 2;
  // The first fetch starts one bar before from, so the bar that begins just after from is
  // included.
  time_t cursor = from - length;
  std::vector<CTblPriceBar*> fetched;
  for (;;) {
    fetched.clear();
    getPriceBarFromHost(instrument, period, CDate(static_cast<long>(cursor)), 240, fetched);
    bool appended = false;
    if (!fetched.empty()) {
      const time_t newest = fetched.back()->getStartDate();
      const time_t floor = bars.empty() ? from : bars.back()->getStartDate();
      for (CTblPriceBar* bar : fetched) {
        const time_t start = bar->getStartDate();
        // A bar is kept only if it is newer than the last one kept (or newer than from at first)
        // and starts at least one length before to. For example, with length 300 and to 10000, a
        // bar at 9800 is dropped. Duplicates from overlapping windows are released here.
        if (start > floor && start <= to - length) {
          bars.push_back(bar);
          appended = true;
        } else {
          bar->release();
        }
      }
      // Caught up: with length 300 and to 10000, a newest bar at 9500 gives 9500 + 600 > 10000, so
      // the loop ends.
      if (to < newest + 2 * length) break;
      if (appended) {
        cursor = newest - length;
        continue;
      }
    }
    // An empty fetch, or one with nothing new, jumps the cursor past the market's day-off. The
    // loop ends if the jump does not move the cursor forward or lands past to.
    const time_t next = CTblPriceBar::overUTCDayoff(CDate(static_cast<long>(cursor)), period,
                                                    openWday, openHour, closeWday, closeHour)
                            .getTime();
    if (next <= cursor) break;
    cursor = next;
    if (cursor > to) break;
  }
  return static_cast<int>(bars.size());
}

int CTradeImpl::getPriceBarFromHostBwd(std::string instrument, std::string period, time_t from,
                                       time_t to, bool first, std::vector<CTblPriceBar*>& bars) {
  const time_t length = CTblPriceBar::getTimetByPeriod(period.c_str());
  time_t cursor = to;
  std::vector<CTblPriceBar*> collected;
  std::vector<CTblPriceBar*> fetched;
  // Each fetch ends at the cursor and is treated as oldest first. Only one fetch is made unless
  // first is true.
  while (cursor >= from) {
    fetched.clear();
    const int got = getPriceBarFromHost(instrument, period, CDate(static_cast<long>(cursor)),
                                        "ASK", first, fetched);
    if (got < 1 || fetched.empty()) {
      releaseBars(fetched);
      break;
    }
    size_t head = 0;
    // Bars at or before from are released from the head. Bars at or after the oldest already
    // collected are released from the tail, so each window adds only older bars.
    while (head < fetched.size() && fetched[head]->getStartDate() <= from) {
      fetched[head++]->release();
    }
    size_t tail = fetched.size();
    if (!collected.empty()) {
      const time_t oldest = collected.front()->getStartDate();
      while (tail > head && fetched[tail - 1]->getStartDate() >= oldest) {
        fetched[--tail]->release();
      }
    }
    if (head == tail) break;
    collected.insert(collected.begin(), fetched.begin() + static_cast<long>(head),
                     fetched.begin() + static_cast<long>(tail));
    if (!first) break;
    // The next window ends one length after the oldest bar collected, so it overlaps the current
    // window by one bar.
    const time_t next = collected.front()->getStartDate() + length;
    if (next >= cursor) break;  // no step back: the broker repeats itself
    cursor = next;
  }
  // The collected bars, oldest first, are appended after whatever bars the caller passed in.
  bars.insert(bars.end(), collected.begin(), collected.end());
  return static_cast<int>(bars.size());
}

// Reads the newest 30 shared bars without waiting for the lock, and keeps only those starting
// after after. The end argument is ignored. Without a share, the list stays unchanged.
int CTradeImpl::getPriceBarFromLocal(std::string instrument, std::string period, time_t after,
                                     time_t, std::vector<CTblPriceBar*>& bars) {
  CFxShare* share = m_pTradeObj->getFxShare();
  if (share == nullptr) return static_cast<int>(bars.size());
  std::vector<CTblPriceBar*> read;
  share->readPriceBars(instrument, period, 30, read, CFxShare::SHM_LOCK_TRY);
  for (CTblPriceBar* bar : read) {
    if (bar->getStartDate() > after) {
      bars.push_back(bar);
    } else {
      bar->release();
    }
  }
  return static_cast<int>(bars.size());
}

int CTradeImpl::getPriceBarFromHost(std::string instrument, std::string period, CDate start,
                                    int count, std::vector<CTblPriceBar*>& bars) {
  if (debugOn()) {
    m_pLogger->debug("%s(%s %s)  startDate:%s  maxNumber:%d", kFetchPrefix, instrument.c_str(),
                     period.c_str(), localText(start).c_str(), count);
  }
  return m_pTradeObj->getPriceBarFromHost(instrument, period, start, count, bars);
}

int CTradeImpl::getPriceBarFromHost(std::string instrument, std::string period, CDate start,
                                    CDate end, int count, std::vector<CTblPriceBar*>& bars) {
  if (debugOn()) {
    m_pLogger->debug("%s(%s %s)  startDate:%s  endDate:%s  maxNumber:%d", kFetchPrefix,
                     instrument.c_str(), period.c_str(), localText(start).c_str(),
                     localText(end).c_str(), count);
  }
  // A backward-data api ignores start and count and fetches back from end on the ASK side.
  if (m_pConfigFile->hisDataOnBwd(m_sTradeApi)) {
    return m_pTradeObj->getPriceBarFromHost(instrument, period, end, "ASK", true, bars);
  }
  return m_pTradeObj->getPriceBarFromHost(instrument, period, start, end, count, bars);
}

int CTradeImpl::getPriceBarFromHost(std::string instrument, std::string period, CDate end,
                                    std::string dataType, bool flag,
                                    std::vector<CTblPriceBar*>& bars) {
  if (debugOn()) {
    m_pLogger->debug("%s(%s %s)  endDate:%s  dataType:%s", kFetchPrefix, instrument.c_str(),
                     period.c_str(), localText(end).c_str(), dataType.c_str());
  }
  return m_pTradeObj->getPriceBarFromHost(instrument, period, end, dataType, flag, bars);
}

int CTradeImpl::getPriceBarFromHost(std::string instrument, std::string period, double from,
                                    double to, int count, std::vector<CTblPriceBar*>& bars) {
  return m_pTradeObj->getPriceBarFromHost(instrument, period, from, to, count, bars);
}

// Walks back from the connector's time in steps of 100 bars, fetching 115 bars per step so that
// neighbouring windows overlap. The empty counter is never reset, so 10 empty fetches in total end
// the walk. The list can finish with more than n bars, and all of them are appended.
int CTradeImpl::getPriceBarFromHost(std::string instrument, std::string period, int n,
                                    std::vector<CTblPriceBar*>& bars) {
  const time_t length = CTblPriceBar::getTimetByPeriod(period.c_str());
  if (length <= 0) return static_cast<int>(bars.size());
  time_t cursor = m_pTradeObj->getStdTime();
  std::vector<CTblPriceBar*> collected;  // newest first
  std::vector<CTblPriceBar*> fetched;
  int empty = 0;
  while (static_cast<int>(collected.size()) < n) {
    cursor -= 100 * length;
    fetched.clear();
    getPriceBarFromHost(instrument, period, CDate(static_cast<long>(cursor)), 115, fetched);
    if (fetched.empty()) {
      if (++empty >= 10) break;
      continue;
    }
    for (auto it = fetched.rbegin(); it != fetched.rend(); ++it) {
      // fetched is walked from newest to oldest. Only bars older than the oldest already collected
      // are kept; the rest are released.
      if (!collected.empty() && (*it)->getStartDate() >= collected.back()->getStartDate()) {
        (*it)->release();
      } else {
        collected.push_back(*it);
      }
    }
    // collected cannot be empty here: on the first pass every bar is kept, and on later passes it
    // already holds bars.
    cursor = collected.back()->getStartDate() - length;
  }
  bars.insert(bars.end(), collected.rbegin(), collected.rend());
  return static_cast<int>(bars.size());
}

std::vector<std::string> CTradeImpl::derivedPeriods(const std::string& period) const {
  std::vector<std::string> targets;
  // m_mapPeriodDependOn maps each derived period to the period it is built from.
  for (const auto& derived : m_pConfigFile->m_mapPeriodDependOn) {
    const std::string& target = derived.first;
    // "m1" feeds "m5" and "m30", never "H1".
    if (derived.second == period && !target.empty() && target[0] == period[0]) {
      targets.push_back(target);
    }
  }
  return targets;
}

int CTradeImpl::mergePriceBarOnFirst(std::string instrument, std::string period,
                                     std::vector<CTblPriceBar*>& bars) {
  if (period.empty() || bars.empty()) return 0;
  int count = 0;
  for (const std::string& target : derivedPeriods(period)) {
    std::vector<CTblPriceBar*>* history = m_pFxData->getPriceBar(instrument, target, false);
    // Targets that already hold bars are left to mergePriceBarGoOn. A missing list is created
    // empty first.
    if (history != nullptr && !history->empty()) continue;
    if (history == nullptr) {
      m_pFxData->setPriceBar(instrument, target, new std::vector<CTblPriceBar*>(), true);
      history = m_pFxData->getPriceBar(instrument, target, false);
    }
    size_t i = 0;
    while (i < bars.size() && bars[i]->getPlaceOnMerge(target) != 0) ++i;
    CTblPriceBar* current = nullptr;
    for (; i < bars.size(); ++i) {
      CTblPriceBar* bar = bars[i];
      if (bar->getPlaceOnMerge(target) == 0) {
        // A bar with place 0 is copied and its period is changed to the target's, so the copy
        // keeps that bar's open. The bars that follow widen the copy's highs and lows and replace
        // its closes.
        current = new CTblPriceBar(*bar);
        current->setPeriod(target.c_str());
        history->push_back(current);
        ++count;
        continue;
      }
      current->setAskHigh(std::max(current->getAskHigh(), bar->getAskHigh()));
      current->setBidHigh(std::max(current->getBidHigh(), bar->getBidHigh()));
      current->setAskLow(std::min(current->getAskLow(), bar->getAskLow()));
      current->setBidLow(std::min(current->getBidLow(), bar->getBidLow()));
      current->setAskClose(bar->getAskClose());
      current->setBidClose(bar->getBidClose());
    }
    // Unless the last source bar reports place 2, the newest derived bar is taken off the history
    // and handed to addMergePriceBar. It is then not counted. For example, places 0,1,1,1,2 give
    // one counted bar, while 0,1,1 give none.
    if (bars.back()->getPlaceOnMerge(target) != 2 && !history->empty()) {
      CTblPriceBar* open = history->back();
      history->pop_back();
      m_pFxData->addMergePriceBar(instrument, target, open, false);
      --count;
    }
  }
  return count;
}

int CTradeImpl::mergePriceBarGoOn(std::string instrument, std::string period,
                                  std::vector<CTblPriceBar*>& bars) {
  if (period.empty() || bars.empty()) return 0;
  int count = 0;
  for (const std::string& target : derivedPeriods(period)) {
    for (CTblPriceBar* bar : bars) {
      // A non-null return is a derived bar that this source bar completed. Only those are counted
      // and logged.
      CTblPriceBar* done = m_pFxData->updateMergePriceBar(instrument, target, bar, false);
      if (done == nullptr) continue;
      ++count;
      if (debugOn()) {
        m_pLogger->debug(instrument + " " + target + " " + done->toString(CDate::UTC));
      }
    }
  }
  return count;
}

void CTradeImpl::calcDiffPeriodInterval(std::string period, time_t newest) {
  // Works only while the interval is below 1. The first accepted value, 1 or 2, then stays for
  // good, and periods configured "0" are ignored.
  if (m_nDiffPeriodInterval >= 1) return;
  if (m_pConfigFile->getPeriodIsImpl(period) == "0") return;
  const time_t length = CTblPriceBar::getTimetByPeriod(period.c_str());
  if (length <= 0) return;
  // For example, length 300 with the newest bar 450 s old gives 450 / 300 + 1 = 2. An age under
  // 300 gives 1, and an age of 600 or more gives 3 or more, which is rejected.
  const long k = (m_pTradeObj->getStdTime() - newest) / length + 1;
  if (k > m_nDiffPeriodInterval && k <= 2) {
    m_nDiffPeriodInterval = static_cast<int>(k);
    m_pLogger->debug("%s %s:%d", period.c_str(), "DiffPeriodInterval", m_nDiffPeriodInterval);
  }
}

void CTradeImpl::savePriceBar(std::vector<CTblPriceBar*>& bars, std::string instrument,
                              std::string period) {
  // -1 means no bar in the database, so every bar in the list counts as newer.
  time_t floor = -1;
  CTblPriceBar* back = m_pFxData->getBackPriceBarFromDB(instrument, period);
  if (back != nullptr) {
    floor = back->getStartDate();
    back->release();
  }
  size_t first = bars.size();
  while (first > 0 && bars[first - 1]->getStartDate() > floor) --first;
  if (first == bars.size()) return;
  std::vector<CTblPriceBar*> fresh(bars.begin() + static_cast<long>(first), bars.end());
  CMysql* mysql = m_pFxData->getMysql();
  if (mysql != nullptr) mysql->insert(fresh, true);
}
