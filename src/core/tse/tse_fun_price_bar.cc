// Price-bar built-ins over the store's histories of the run's instrument. A stored list is
// read after the store's lock is released: only the script thread changes the lists.

#include "common/logger.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"
#include "core/tse/tse.h"

namespace {

std::vector<CTblPriceBar*>* runBars(const std::string& period) {
  if (CTse::m_pFxData == nullptr) return nullptr;
  // Returns null when there is no store; otherwise it returns the store's list for the run's
  // instrument and the given period.
  return CTse::m_pFxData->getPriceBar(CTse::m_TseContext.instrument, period, true);
}

// A copy of the bar as "CTblPriceBar", released after the run; null when there is none.
void pushBarCopy(CTseMeta* meta, const CTblPriceBar* bar) {
  // A copy is pushed so the script holds no pointer into the store's list; a null bar pushes a
  // null "CTblPriceBar".
  CTblPriceBar* copy = bar ? new CTblPriceBar(*bar) : nullptr;
  if (copy != nullptr) meta->dump(copy, PTR_PRICEBAR);
  meta->push(copy, "CTblPriceBar");
}

}  // namespace

void CTse::fun_GetBarCount(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  // The period must be a text symbol; a missing history counts as 0 bars.
  param_check(args.size() != 1 || !symIsStr(args[0]), name);
  std::vector<CTblPriceBar*>* bars = runBars(dat2str(args[0]));
  meta->push(bars ? static_cast<double>(bars->size()) : 0.0);
}

void CTse::fun_GetPriceBarByPos(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 2, name);
  std::vector<CTblPriceBar*>* bars = runBars(dat2str(args[0]));
  int64_t pos = dat2int(args[1]);
  const CTblPriceBar* bar = nullptr;
  if (bars != nullptr && !bars->empty()) {
    // Position -1 means the newest bar; any other negative position, or one past the end, gives a
    // null bar.
    if (pos == -1) bar = bars->back();
    else if (pos >= 0 && pos < static_cast<int64_t>(bars->size())) bar = (*bars)[pos];
  }
  pushBarCopy(meta, bar);
}

void CTse::fun_GetPriceBarByTime(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 2, name);
  std::vector<CTblPriceBar*>* bars = runBars(dat2str(args[0]));
  int64_t t = dat2long(args[1]);
  const CTblPriceBar* bar = nullptr;
  if (bars != nullptr && !bars->empty()) {
    // Time -1 means the newest bar; otherwise the search runs from the newest bar backwards and
    // takes the first bar whose start date equals the time exactly, so a time between two bars
    // finds nothing.
    if (t == -1) {
      bar = bars->back();
    } else {
      for (auto it = bars->rbegin(); it != bars->rend() && bar == nullptr; ++it) {
        if ((*it)->getStartDate() == t) bar = *it;
      }
    }
  }
  pushBarCopy(meta, bar);
}

void CTse::fun_GetPriceArray(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 2 || !symIsStr(args[0]) || !symIsStr(args[1]), name);
  std::vector<CTblPriceBar*>* bars = runBars(dat2str(args[0]));
  std::vector<double>* prices = nullptr;
  if (bars != nullptr) {
    // A missing history pushes a null list; an empty history pushes an empty one.
    prices = new std::vector<double>();
    meta->dump(prices, PTR_DOUBLES);
    CTblPriceBar::getPriceList(*bars, dat2str(args[1]), *prices);
  }
  meta->push(prices, "double[]");
}

void CTse::fun_GetOpenPriceOnDay(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(!args.empty(), name);
  std::vector<CTblPriceBar*>* bars = runBars("D1");
  // Pushes the ask close of the last bar in the "D1" list, or 0 when that list is missing or
  // empty.
  meta->push(bars && !bars->empty() ? bars->back()->getAskClose() : 0.0);
}

void CTse::fun_GetTimeByPeriod(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 1, name);
  std::string period = dat2str(args[0]);
  meta->push(static_cast<double>(CTblPriceBar::getTimetByPeriod(period.c_str())));
}

void CTse::fun_MakePriceBar(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 5, name);
  if (!symIsStr(args[0])) throw ExecErr{0, name + " period argument is not string."};
  // Each message lines up with arguments 1 to 4, so a bad third argument reports "low".
  static const char* const kWhich[] = {" open argument error.", " high argument error.",
                                       " low argument error.", " close argument error."};
  const std::vector<double>* lists[4];
  for (int i = 0; i < 4; ++i) {
    const _dat& a = args[i + 1];
    // Each price argument must be a variable of type "double[]"; a literal or another type is
    // refused.
    if (!symIsVar(a) || a.sym->typeName != "double[]") throw ExecErr{0, name + kWhich[i]};
    lists[i] = static_cast<std::vector<double>*>(a.sym->value.obj);
  }
  // A null list counts as size 0, and all four sizes must equal the first: an open list of 3 with
  // a close list of 2 throws.
  size_t n = lists[0] ? lists[0]->size() : 0;
  for (int i = 1; i < 4; ++i) {
    if ((lists[i] ? lists[i]->size() : 0) != n) throw ExecErr{0, name + " argument size is not equal."};
  }
  const std::string period = dat2str(args[0]);
  const std::string& instrument = m_TseContext.instrument;
  // The store refuses an empty key: a list built for it would have no owner.
  if (instrument.empty() || period.empty() || m_pFxData == nullptr) {
    meta->push(nullptr, "CTblPriceBar[]");
    return;
  }
  auto* bars = new std::vector<CTblPriceBar*>();
  for (size_t i = 0; i < n; ++i) {
    // Only the ask prices are set; the other fields of the bar keep their defaults.
    CTblPriceBar* bar = new CTblPriceBar();
    bar->setInstrument(instrument.c_str());
    bar->setPeriod(period.c_str());
    bar->setAskOpen((*lists[0])[i]);
    bar->setAskHigh((*lists[1])[i]);
    bar->setAskLow((*lists[2])[i]);
    bar->setAskClose((*lists[3])[i]);
    bars->push_back(bar);
  }
  m_pFxData->setPriceBar(instrument, period, bars, true);
  // The store owns the list and its bars now; the run only holds a handle.
  meta->push(bars, "CTblPriceBar[]");
}

void CTse::fun_OutPriceBar(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 2, name);
  std::string instrument = dat2str(args[0]);
  std::string period = dat2str(args[1]);
  // These store built-ins take the instrument from their arguments, not from the run.
  if (m_pFxData != nullptr) m_pFxData->outPriceBar(instrument, period, true);
}

void CTse::fun_PushUnPriceBar(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 2, name);
  std::string instrument = dat2str(args[0]);
  std::string period = dat2str(args[1]);
  // Without a store the call does nothing and reports nothing.
  if (m_pFxData != nullptr) m_pFxData->pushMergePriceBar(instrument, period, true);
}

void CTse::fun_PopUnPriceBar(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 2, name);
  std::string instrument = dat2str(args[0]);
  std::string period = dat2str(args[1]);
  // Pops the merge state for the named instrument and period, like PushUnPriceBar in reverse;
  // without a store it does nothing.
  if (m_pFxData != nullptr) m_pFxData->popMergePriceBar(instrument, period, true);
}
