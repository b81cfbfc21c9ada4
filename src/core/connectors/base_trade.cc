// The connector base: shared members, the standard time and the local-file and conversion
// services every connector may use.
#include "core/connectors/base_trade.h"

#include <algorithm>

#include "common/config_file.h"
#include "common/logger.h"
#include "common/thread.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"
#include "core/store/fx_file.h"

namespace {
// Layout of the UTC times written into the clock refusal and into the bar log lines below.
const char* const kTimeFormat = "%Y/%m/%d %H:%M:%S";
// How far a broker's clock may lie from the local one and still be taken.
const long kTrustedClockSkew = 86400;
}  // namespace

CBaseTrade::CBaseTrade()
    : m_pConfigFile(nullptr),
      m_pLogger(nullptr),
      m_pFxData(nullptr),
      m_pFxShare(nullptr),
      m_tStdTime(0),
      m_bTimeWarned(false),
      m_nDiffPeriodInterval(0),
      m_pTradeEventThread(nullptr) {}

// A null store leaves the logger null as well; every logging path in this file checks for that,
// but setSums and getGrossInstrument need a store.
CBaseTrade::CBaseTrade(CConfigFile* config, CFxData* fxData)
    : m_pConfigFile(config),
      m_pLogger(fxData != nullptr ? fxData->getLogger() : nullptr),
      m_pFxData(fxData),
      m_pFxShare(nullptr),
      m_tStdTime(0),
      m_bTimeWarned(false),
      m_nDiffPeriodInterval(0),
      m_pTradeEventThread(nullptr) {}

CBaseTrade::~CBaseTrade() {}

int CBaseTrade::fwdStdTime() { return 0; }

void CBaseTrade::handleRemainingEvents() {}

// Strictly later: a trade closed at the very first instant of the week counts as last week's.
bool CBaseTrade::closedThisWeek(long closeTime) {
  return closeTime > CDate::getWeekFirstDate(CDate::getNowTime());
}

void CBaseTrade::setSums(CTblTrade* trade) {
  // The same sum and count fill both the maximum and the current pair, so the trade starts with
  // its maximum equal to its current value.
  const double sum = m_pFxData->getOpenTradePLSum("", true);
  const int count = m_pFxData->getOpenTradeCount("", true);
  trade->setMaxSumPL(sum);
  trade->setMaxSumPLCount(count);
  trade->setMaxSumPLTime(getStdTime());
  trade->setCurSumPL(sum);
  trade->setCurSumPLCount(count);
}

void CBaseTrade::setStdTime(long t) {
  if (t == -1) return;
  m_tStdTime.store(t);
}

long CBaseTrade::setStdTimeA(long t) {
  // On failure compare_exchange_weak reloads current with the latest value, so the loop ends once
  // t is no longer later or the store succeeds; a spurious failure just retries. With 100 stored,
  // t = 90 stores nothing and t = 120 stores 120, both returning 100.
  long current = m_tStdTime.load();
  while (t > current && !m_tStdTime.compare_exchange_weak(current, t)) {
  }
  return current;
}

QUILLMAR_WIN_NAMESPACE::HANDLE CBaseTrade::getTradeTerminateEvent() const {
  return m_pTradeEventThread != nullptr ? m_pTradeEventThread->m_hFinishEvent : nullptr;
}

bool CBaseTrade::isTradeEventThreadRunning() const {
  return m_pTradeEventThread != nullptr && m_pTradeEventThread->isRunning();
}

long CBaseTrade::brokerTime(long t) {
  if (t == 0 || t == -1) return t;
  const long now = CDate::getNowTime();
  // The window is inclusive: with now = 1,000,000, t = 1,086,400 is taken and t = 1,086,401 is
  // refused with -1.
  if (t >= now - kTrustedClockSkew && t <= now + kTrustedClockSkew) return t;
  // A broker clock years ahead would have the engine fetch bars up to that year.
  if (!m_bTimeWarned.exchange(true)) {
    // Only the call that flipped m_bTimeWarned, across all threads, builds the text and warns;
    // every later refusal just returns -1.
    const std::string refusal = "The server time " +
                                CDate::getTimeString(t, CDate::UTC, kTimeFormat) +
                                " (UTC) is more than a day from the local clock " +
                                CDate::getTimeString(now, CDate::UTC, kTimeFormat) + " (UTC)";
    {
      // Under the lock so that clockRefusal on another thread never reads a half-written text.
      std::lock_guard<std::mutex> hold(m_clockLock);
      m_sClockRefusal = refusal;
    }
    if (m_pLogger != nullptr) {
      m_pLogger->warn("[BaseTrade::brokerTime] " + refusal +
                      "; it is not used as the standard time.");
    }
  }
  return -1;
}

std::string CBaseTrade::clockRefusal() const {
  std::lock_guard<std::mutex> hold(m_clockLock);
  return m_sClockRefusal;
}

int CBaseTrade::getPriceBarFromLocal(std::string instrument, std::string period,
                                     const CDate& start, const CDate& end,
                                     std::vector<CTblPriceBar*>& bars) {
  std::string folder = instrument;
  // Slashes become dashes and the result is appended to the data path as it is, so "EUR/USD" reads
  // from getDatPath() + "EUR-USD".
  std::replace(folder.begin(), folder.end(), '/', '-');
  folder = m_pConfigFile->getDatPath() + folder;

  CFxFile file(CFxFile::FX_FILE_PRICEBAR, m_pLogger, false);
  file.setFileInfo(folder.c_str(), "", m_pConfigFile->getDatExt().c_str());
  int result = file.read(instrument, period, start, end, bars);

  // Without a logger the read result comes back unlogged; with one, the front and back entries of
  // the caller's list are logged too.
  if (m_pLogger == nullptr) return result;
  m_pLogger->debug("[BaseTrade::getPriceBarFromLocal] instrument:" + instrument +
                   " period:" + period + " Start(UTC):" + start.toString(CDate::UTC, kTimeFormat) +
                   " End(UTC):" + end.toString(CDate::UTC, kTimeFormat) +
                   " GetCount:" + std::to_string(bars.size()));
  if (!bars.empty()) {
    m_pLogger->debug("[Front] " + bars.front()->toString(CDate::UTC));
    m_pLogger->debug("[Back] " + bars.back()->toString(CDate::UTC));
  }
  return result;
}

std::string CBaseTrade::getGrossInstrument(std::string instrument, std::string accountId) {
  size_t slash = instrument.find('/');
  // The quote is the text after the first slash: "EUR/JPY" gives "JPY", and a name without a slash
  // gives an empty quote.
  std::string quote = slash == std::string::npos ? "" : instrument.substr(slash + 1);
  std::string currency = m_pFxData->getAccountCurrency(accountId.c_str(), true);
  if (quote == currency) return "";
  // Quote-first is tried before account-first: with a "JPY" quote and a "USD" account, "JPY/USD"
  // wins over "USD/JPY" when both are dealt.
  if (m_pConfigFile->isDealInstrument(quote + "/" + currency)) return quote + "/" + currency;
  if (m_pConfigFile->isDealInstrument(currency + "/" + quote)) return currency + "/" + quote;
  return "";
}
