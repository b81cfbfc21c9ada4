// Per-offer position summary: reference handling and dump.
#include "core/records/tbl_summary.h"

#include "common/ext_fun.h"

CTblSummary::CTblSummary() = default;

// When the returned count is 0, the record has already been deleted, so the caller must not touch
// it again.
int64_t CTblSummary::release() {
  int64_t count = subRef();
  if (count == 0) delete this;
  return count;
}

// The dump shows only the offer, the symbol and the net profit and amount of each side. The
// averages, close prices, totals, pip figures and status are left out.
std::string CTblSummary::toString() const {
  std::string out = "\n>>>> [Summary] <<<<";
  out += "\nOfferID: " + m_sOfferID;
  out += "\nInstrument: " + m_sInstrument;
  out += "\nSellNetPL: " + CExtFun::dblToStr(m_dSellNetPL);
  out += "\nSellAmount: " + CExtFun::dblToStr(m_dSellAmount);
  out += "\nBuyNetPL: " + CExtFun::dblToStr(m_dBuyNetPL);
  out += "\nBuyAmount: " + CExtFun::dblToStr(m_dBuyAmount);
  return out;
}
