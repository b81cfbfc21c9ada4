// Market, calendar and configuration built-ins: pivot levels, the market's weekly close,
// period lengths, the run's instrument and the dealt lists.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "common/config_file.h"
#include "common/date.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"
#include "core/tse/tse.h"

// The kind is a letter with an optional level: "R2" asks for resistance level 2, "P" needs no
// level, and any other first letter pushes 0.
void CTse::fun_GetPivotPoint(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 2, name);
  std::string kind = dat2str(args[0]);
  int index = dat2int(args[1]);
  double v = 0;
  if (!kind.empty() && m_pFxData != nullptr) {
    // The level is the decimal number after the letter (never hexadecimal, "inf" or "nan"),
    // held within the integer kind's limits.
    long digits = strtol(kind.c_str() + 1, nullptr, 10);
    // strtol gives 0 for "P" or for a kind with no digits, and a value out of range such as
    // "R99999999999" is clamped to INT_MAX.
    int level = static_cast<int>(std::max<long>(INT_MIN, std::min<long>(INT_MAX, digits)));
    const std::string& instrument = m_TseContext.instrument;
    if (kind[0] == 'P') v = m_pFxData->getPivotPoint(instrument, index, true);
    else if (kind[0] == 'R') v = m_pFxData->getResistancePoint(instrument, level, index, true);
    else if (kind[0] == 'S') v = m_pFxData->getSupportPoint(instrument, level, index, true);
  }
  meta->push(v);
}

void CTse::fun_GetStartDate(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(!args.empty(), name);
  // Without a store the pushed time is 0.
  time_t t = m_pFxData ? m_pFxData->getStartDateOnDay(m_TseContext.instrument, true) : 0;
  meta->push(static_cast<double>(t));
}

void CTse::fun_GetMarketCloseTime(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() > 1, name);
  // With no argument, -1 is passed as the base.
  long base = args.empty() ? -1 : dat2long(args[0]);
  CDate* date = nullptr;
  if (m_pConfigInfo != nullptr) {
    CDate close = m_pConfigInfo->getOrder2GoMarketCloseWdayTime(base, CDate::UTC);
    // The close time is copied into a run-registered CDate; without configuration the pushed CDate
    // is null.
    date = new CDate(close.getTime(CDate::UTC));
    meta->dump(date, PTR_DATE);
  }
  meta->push(date, "CDate");
}

void CTse::fun_GetMultiOn2Period(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 2, name);
  std::string first = dat2str(args[0]);
  std::string second = dat2str(args[1]);
  double a = static_cast<double>(CTblPriceBar::getTimetByPeriod(first.c_str()));
  double b = static_cast<double>(CTblPriceBar::getTimetByPeriod(second.c_str()));
  // The result is the second period's length divided by the first's; lengths of 3600 and 86400
  // give 24.
  meta->push(b / a);
}

void CTse::fun_GetInstrument(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(!args.empty(), name);
  pushText(meta, m_TseContext.instrument);
}

namespace {

// A run-owned copy of a configuration list, so nothing the script holds points into it.
void pushList(CTseMeta* meta, const std::vector<std::string>* source) {
  // A missing source still gives an empty list, so the pushed value is never null.
  auto* copy = new std::vector<std::string>();
  if (source != nullptr) *copy = *source;
  meta->dump(copy, PTR_STRINGS);
  meta->push(copy, "string[]");
}

}  // namespace

void CTse::fun_GetDealInstrumentList(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(!args.empty(), name);
  pushList(meta, m_pConfigInfo ? &m_pConfigInfo->m_vecDealSymbol : nullptr);
}

void CTse::fun_GetDealCurrencyList(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(!args.empty(), name);
  pushList(meta, m_pConfigInfo ? &m_pConfigInfo->m_vecDealCurrency : nullptr);
}
