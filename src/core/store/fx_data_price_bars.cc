// The store's price-bar histories and unfinished bars of larger periods, keyed by instrument
// immediately followed by period.
#include <algorithm>

#include "core/records/tbl_offer.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/cond_lock.h"
#include "core/store/fx_data.h"

namespace {

// Widens the high, or else lowers the low, and sets the close: one tick or one smaller bar.
void mergeAsk(CTblPriceBar* bar, double high, double low, double close) {
  // Only one side changes per call: when the high rises, the low is not compared. For example, a
  // bar of 1.10 to 1.12 given 1.13 for all three values ends with a high of 1.13 and a close of
  // 1.13.
  if (high > bar->getAskHigh()) {
    bar->setAskHigh(high);
  } else if (low < bar->getAskLow()) {
    bar->setAskLow(low);
  }
  bar->setAskClose(close);
}

// Same rule as mergeAsk, applied to the bid columns.
void mergeBid(CTblPriceBar* bar, double high, double low, double close) {
  if (high > bar->getBidHigh()) {
    bar->setBidHigh(high);
  } else if (low < bar->getBidLow()) {
    bar->setBidLow(low);
  }
  bar->setBidClose(close);
}

}  // namespace

// Appends the keys to what keys already holds and does not clear it first.
void CFxData::getPriceBarKeys(std::vector<std::string>& keys, bool lock) {
  CCondLock hold(m_csPriceBars, lock);
  for (const auto& entry : m_mapPriceBars) keys.push_back(entry.first);
}

// The key is the instrument immediately followed by the period, with no separator.
std::vector<CTblPriceBar*>* CFxData::getPriceBar(std::string instrument, std::string period,
                                                 bool lock) {
  if (instrument.empty() || period.empty()) return nullptr;
  CCondLock hold(m_csPriceBars, lock);
  auto it = m_mapPriceBars.find(instrument + period);
  return it != m_mapPriceBars.end() ? it->second : nullptr;
}

// The store takes the vector itself as the new history and releases the previous list only after
// the swap.
void CFxData::setPriceBar(std::string instrument, std::string period,
                          std::vector<CTblPriceBar*>* bars, bool lock) {
  if (instrument.empty() || period.empty() || bars == nullptr) return;
  CCondLock hold(m_csPriceBars, lock);
  PriceBarList*& stored = m_mapPriceBars[instrument + period];
  if (stored == bars) return;  // already the history: releasing its bars would free them
  // Every reader of a history takes its bars as present.
  bars->erase(std::remove(bars->begin(), bars->end(), nullptr), bars->end());
  PriceBarList* previous = stored;
  stored = bars;
  release_list(previous);
}

// Null bars are skipped, and MAX_PRICE_BARS is not enforced on this path.
void CFxData::addPriceBar(std::string instrument, std::string period,
                          std::vector<CTblPriceBar*>& bars, bool lock) {
  if (instrument.empty() || period.empty() || bars.empty()) return;
  CCondLock hold(m_csPriceBars, lock);
  PriceBarList*& history = m_mapPriceBars[instrument + period];
  if (history == nullptr) history = new PriceBarList();
  for (CTblPriceBar* bar : bars) {
    if (bar != nullptr) history->push_back(bar);
  }
}

void CFxData::addPriceBar(std::string instrument, std::string period, CTblPriceBar* bar,
                          bool lock) {
  CCondLock hold(m_csPriceBars, lock);
  addPriceBar(instrument, period, bar);
}

// The caller must already hold m_csPriceBars. Once the history reaches MAX_PRICE_BARS, the oldest
// bar is released before each push, so this path never grows it past the cap.
void CFxData::addPriceBar(std::string instrument, std::string period, CTblPriceBar* bar) {
  if (instrument.empty() || period.empty() || bar == nullptr) return;
  PriceBarList*& history = m_mapPriceBars[instrument + period];
  if (history == nullptr) history = new PriceBarList();
  if (history->size() >= MAX_PRICE_BARS) {
    CTblPriceBar* oldest = history->front();
    history->erase(history->begin());
    if (oldest != nullptr) oldest->release();
  }
  history->push_back(bar);
}

// An existing unfinished bar wins: the given bar is then not stored, and the caller still owns it.
void CFxData::addMergePriceBar(std::string instrument, std::string period, CTblPriceBar* bar,
                               bool lock) {
  if (instrument.empty() || period.empty() || bar == nullptr) return;
  CCondLock hold(m_csPriceBars, lock);
  const std::string key = instrument + period;
  if (m_mapCurPriceBars.count(key) == 0) m_mapCurPriceBars[key] = bar;
}

// The first bar for a key is stored as a copy carrying this period, and null is returned. Later
// bars merge into it. When getPlaceOnMerge gives 2, the merged bar moves into the history and is
// returned, and the next call starts a new unfinished bar.
CTblPriceBar* CFxData::updateMergePriceBar(std::string instrument, std::string period,
                                           CTblPriceBar* bar, bool lock) {
  if (instrument.empty() || period.empty() || bar == nullptr) return nullptr;
  CCondLock hold(m_csPriceBars, lock);
  const std::string key = instrument + period;
  auto it = m_mapCurPriceBars.find(key);
  if (it == m_mapCurPriceBars.end()) {
    CTblPriceBar* unfinished = new CTblPriceBar(*bar);
    unfinished->setPeriod(period.c_str());
    m_mapCurPriceBars[key] = unfinished;
    return nullptr;
  }
  CTblPriceBar* unfinished = it->second;
  mergeAsk(unfinished, bar->getAskHigh(), bar->getAskLow(), bar->getAskClose());
  mergeBid(unfinished, bar->getBidHigh(), bar->getBidLow(), bar->getBidClose());
  if (bar->getPlaceOnMerge(period) != 2) return nullptr;
  // The unfinished bar's reference moves into the history.
  m_mapCurPriceBars.erase(it);
  addPriceBar(instrument, period, unfinished);
  return unfinished;
}

// The unfinished bar stays current, so later merges also change the bar now shown at the end of
// the history.
void CFxData::pushMergePriceBar(std::string instrument, std::string period, bool lock) {
  if (instrument.empty() || period.empty()) return;
  CCondLock hold(m_csPriceBars, lock);
  const std::string key = instrument + period;
  auto cur = m_mapCurPriceBars.find(key);
  auto history = m_mapPriceBars.find(key);
  if (cur == m_mapCurPriceBars.end() || history == m_mapPriceBars.end()) return;
  if (cur->second == nullptr || history->second == nullptr) return;
  // The history holds its own reference, so each place can release the bar on its own.
  cur->second->addRef();
  history->second->push_back(cur->second);
}

// Runs only while an unfinished bar exists for the key. It drops the history's last bar without
// checking that it is the pushed one.
void CFxData::popMergePriceBar(std::string instrument, std::string period, bool lock) {
  if (instrument.empty() || period.empty()) return;
  CCondLock hold(m_csPriceBars, lock);
  const std::string key = instrument + period;
  auto history = m_mapPriceBars.find(key);
  if (m_mapCurPriceBars.count(key) == 0 || history == m_mapPriceBars.end()) return;
  PriceBarList* bars = history->second;
  if (bars == nullptr || bars->empty()) return;
  CTblPriceBar* last = bars->back();
  bars->pop_back();
  if (last != nullptr) last->release();
}

// A tick before the end of the newest bar merges into it. A later tick closes that bar with status
// 3 and starts one with status 2 exactly one length after its start. For example, with a start of
// 10:00, 300 seconds and a tick at 10:07, the new bar starts at 10:05. The result is the change
// made for the last pair handled: 1 merged, 2 new bar, 0 none.
int CFxData::updatePriceBar(std::vector<CTblOffer*>& offers, std::vector<std::string>& periods,
                            bool lock) {
  CCondLock hold(m_csPriceBars, lock);
  int result = 0;
  for (CTblOffer* offer : offers) {
    if (offer == nullptr) continue;
    const std::string instrument = offer->getInstrument();
    for (const std::string& period : periods) {
      auto it = m_mapPriceBars.find(instrument + period);
      if (it == m_mapPriceBars.end() || it->second == nullptr || it->second->empty()) continue;
      const time_t length = CTblPriceBar::getTimetByPeriod(period.c_str());
      if (length <= 0) continue;  // not a period: no bar could ever end
      CTblPriceBar* newest = it->second->back();
      if (offer->getTime() < newest->getStartDate() + length) {
        // A single tick counts as the high, the low and the close all at once.
        mergeAsk(newest, offer->getAsk(), offer->getAsk(), offer->getAsk());
        mergeBid(newest, offer->getBid(), offer->getBid(), offer->getBid());
        result = 1;
        continue;
      }
      newest->setStatusKbn(3);
      CTblPriceBar* next = new CTblPriceBar();
      next->setInstrument(instrument.c_str());
      next->setPeriod(period.c_str());
      next->setStartDate(newest->getStartDate() + length);
      // The new bar opens at the previous close, not at the tick.
      next->setAskOpen(newest->getAskClose());
      next->setAskHigh(offer->getAsk());
      next->setAskLow(offer->getAsk());
      next->setAskClose(offer->getAsk());
      next->setBidOpen(newest->getBidClose());
      next->setBidHigh(offer->getBid());
      next->setBidLow(offer->getBid());
      next->setBidClose(offer->getBid());
      next->setStatusKbn(2);
      addPriceBar(instrument, period, next);
      result = 2;
    }
  }
  return result;
}

// Only newest bars with status 2 change. A bar that has ended gets status 3, but no next bar is
// created here. The result follows the last key handled.
int CFxData::updatePriceBar(std::map<std::string, CTblOffer*>& offers, bool lock) {
  // The key's instrument is a symbol of this many characters, such as EUR/USD.
  const size_t kSymbolLength = 7;
  CCondLock hold(m_csPriceBars, lock);
  int result = 0;
  for (auto& entry : m_mapPriceBars) {
    // A key of 7 characters or fewer has no period and is skipped.
    if (entry.first.size() <= kSymbolLength) continue;
    const std::string instrument = entry.first.substr(0, kSymbolLength);
    const std::string period = entry.first.substr(kSymbolLength);
    auto found = offers.find(instrument);
    if (found == offers.end() || found->second == nullptr) continue;
    if (entry.second == nullptr || entry.second->empty()) continue;
    CTblPriceBar* newest = entry.second->back();
    if (newest->getStatusKbn() != 2) continue;
    CTblOffer* offer = found->second;
    const time_t length = CTblPriceBar::getTimetByPeriod(period.c_str());
    if (length <= 0) continue;
    if (offer->getTime() >= newest->getStartDate() + length) {
      newest->setStatusKbn(3);
      result = 2;
    } else {
      mergeAsk(newest, offer->getAsk(), offer->getAsk(), offer->getAsk());
      mergeBid(newest, offer->getBid(), offer->getBid(), offer->getBid());
      result = 1;
    }
  }
  return result;
}

// Both texts are built under the lock and logged after it is released.
void CFxData::outInitPriceBar(bool lock) {
  std::string updated = "<<<< updated >>>>\n";
  std::string updating = "<<<< updating >>>>\n";
  {
    CCondLock hold(m_csPriceBars, lock);
    for (auto& entry : m_mapPriceBars) {
      PriceBarList* bars = entry.second;
      if (bars == nullptr || bars->empty()) continue;
      CTblPriceBar* front = bars->front();
      CTblPriceBar* back = bars->back();
      updated += front->getInstrument() + " " + front->getPeriod() +
                 "  size:" + std::to_string(bars->size()) + "\n[Front] " +
                 front->toString(CDate::UTC) + "\n [Back] " + back->toString(CDate::UTC) + "\n";
    }
    for (auto& entry : m_mapCurPriceBars) {
      CTblPriceBar* bar = entry.second;
      if (bar == nullptr) continue;
      updating += bar->getInstrument() + " " + bar->getPeriod() + " " +
                  bar->toString(CDate::UTC) + "\n";
    }
  }
  logDebug(updated);
  logDebug(updating);
}

// Logs nothing when the key is missing or either name is empty.
void CFxData::outPriceBar(std::string instrument, std::string period, bool lock) {
  std::string text;
  {
    CCondLock hold(m_csPriceBars, lock);
    auto it = m_mapPriceBars.find(instrument + period);
    if (instrument.empty() || period.empty() || it == m_mapPriceBars.end() ||
        it->second == nullptr) {
      return;
    }
    text = "[PriceBar] " + instrument + " " + period + " count:" +
           std::to_string(it->second->size());
    for (CTblPriceBar* bar : *it->second) {
      if (bar != nullptr) text += "\n" + bar->toString(CDate::UTC);
    }
  }
  logDebug(text);
}

// Releases every history and every unfinished bar.
void CFxData::freeAllPriceBar() {
  CSectionLock hold(m_csPriceBars);
  for (auto& entry : m_mapPriceBars) release_list(entry.second);
  m_mapPriceBars.clear();
  for (auto& entry : m_mapCurPriceBars) {
    if (entry.second != nullptr) entry.second->release();
  }
  m_mapCurPriceBars.clear();
}
