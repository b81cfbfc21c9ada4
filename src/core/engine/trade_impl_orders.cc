// Order operations that strategies call back: each builds an order or passes a trade id and
// calls the active connector.
#include <cmath>

#include "core/connectors/base_trade.h"
#include "core/engine/trade_impl.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"

namespace {

// The order of openMarketOrder (rate 0) and openEntryOrder, before the connector sees it.
void fillOrder(CTblOrder& order, const std::string& instrument, const std::string& bs,
               double amount, double rate, int kind, double stop, double limit, int trailMove) {
  order.setInstrument(instrument.c_str());
  order.setBS(bs.c_str());
  order.setAmount(amount);
  order.setRate(rate);
  // A type is set only for a side that has a price: with stop 0 the stop type stays as a new
  // CTblOrder holds it, while the zero price itself is still written two lines below.
  if (stop != 0) order.setTypeStop(kind);
  if (limit != 0) order.setTypeLimit(kind);
  order.setStop(stop);
  order.setLimit(limit);
  order.setTrlMinMove(trailMove);
}

}  // namespace

// Returns true only when the store's exit flag for index 0 is set. Until then every order passes
// and nothing is logged.
bool CTradeImpl::refuseNewOrder(const std::string& instrument) {
  if (!m_pFxData->isExit(0)) return false;
  // Once: a strategy that loops over orders would fill the log.
  if (!m_bOrderRefused.exchange(true)) {
    m_pLogger->warn("[CTradeImpl] The program is stopping: no new order is sent (the first "
                    "refused was for %s).",
                    instrument.c_str());
  }
  return true;
}

std::string CTradeImpl::openMarketOrder(std::string instrument, std::string bs, double amount,
                                        int kind, double stop, double limit, int trailMove) {
  CTblOrder order;
  // A NaN amount fails !(amount > 0) just as zero or a negative amount does. Such an amount
  // returns an empty id at once, so refuseNewOrder is not called and no stop warning is logged for
  // it.
  if (!(amount > 0) || refuseNewOrder(instrument)) return "";
  fillOrder(order, instrument, bs, amount, 0, kind, stop, limit, trailMove);
  // The connector gets the filled order with an empty string and 0 as its other arguments.
  // Whatever id or failure value it returns goes straight back to the strategy.
  return m_pTradeObj->openMarketOrder(order, "", 0);
}

// A short form that fixes kind to 1 and the trailing move to 0. The stop check runs here, while
// the amount is passed on as given.
std::string CTradeImpl::openMarketOrder(std::string instrument, std::string bs, double amount,
                                        double stop, double limit) {
  CTblOrder order;
  if (refuseNewOrder(instrument)) return "";
  fillOrder(order, instrument, bs, amount, 0, 1, stop, limit, 0);
  return m_pTradeObj->openMarketOrder(order, "", 0);
}

// The same checks as openMarketOrder, but the caller's rate is kept and the order goes to the
// connector's entry-order call.
std::string CTradeImpl::openEntryOrder(std::string instrument, std::string bs, double amount,
                                       double rate, int kind, double stop, double limit,
                                       int trailMove) {
  CTblOrder order;
  if (!(amount > 0) || refuseNewOrder(instrument)) return "";
  fillOrder(order, instrument, bs, amount, rate, kind, stop, limit, trailMove);
  return m_pTradeObj->openEntryOrder(order);
}

// Multiplies lots by the connector's base unit size for the instrument: 2.5 lots at a unit size of
// 1000 give 2500. An infinite or NaN product leaves *amount untouched and returns false, and each
// caller then returns its own failure value ("" or -1).
bool CTradeImpl::lotAmount(const std::string& instrument, double lots, double* amount) {
  const double product = lots * m_pTradeObj->getBaseUnitSize(instrument);
  if (!std::isfinite(product)) return false;
  *amount = product;
  return true;
}

// The converted amount still meets openMarketOrder's own checks, so zero lots end in an empty id
// there.
std::string CTradeImpl::openMarketOrderWithLot(std::string instrument, std::string bs,
                                               double lots, int kind, double stop, double limit,
                                               int trailMove) {
  double amount = 0;
  if (!lotAmount(instrument, lots, &amount)) return "";
  return openMarketOrder(instrument, bs, amount, kind, stop, limit, trailMove);
}

std::string CTradeImpl::openEntryOrderWithLot(std::string instrument, std::string bs,
                                              double lots, double rate, int kind, double stop,
                                              double limit, int trailMove) {
  double amount = 0;
  if (!lotAmount(instrument, lots, &amount)) return "";
  return openEntryOrder(instrument, bs, amount, rate, kind, stop, limit, trailMove);
}

// The instrument argument is ignored. Unlike fillOrder, both types are set whatever the prices:
// kind 1 gives type 1 on both sides, and any other kind gives stop type 3 and limit type 2.
int CTradeImpl::changeEntryOrder(std::string, std::string orderId, double amount, double rate,
                                 int kind, double stop, double limit, int trailMove) {
  CTblOrder order;
  order.setOrderID(orderId.c_str());
  order.setAmount(amount);
  order.setRate(rate);
  order.setTypeStop(kind == 1 ? 1 : 3);
  order.setTypeLimit(kind == 1 ? 1 : 2);
  order.setStop(stop);
  order.setLimit(limit);
  order.setTrlMinMove(trailMove);
  return m_pTradeObj->changeEntryOrder(order);
}

// A lot count that converts to a non-finite amount returns -1 without calling the connector.
int CTradeImpl::changeEntryOrderWithLot(std::string instrument, std::string orderId,
                                        double lots, double rate, int kind, double stop,
                                        double limit, int trailMove) {
  double amount = 0;
  if (!lotAmount(instrument, lots, &amount)) return -1;
  return changeEntryOrder(instrument, orderId, amount, rate, kind, stop, limit, trailMove);
}

int CTradeImpl::closeTrade(std::string, std::string tradeId, double amount, double rate) {
  // Whole units as a double: every amount a trade can hold, far beyond any int.
  const double whole = std::trunc(amount);
  // trunc drops the fraction, so 1500.7 becomes 1500. A non-finite amount skips the connector
  // entirely. That case, and any nonzero connector result, logs the error and returns -1.
  if (std::isfinite(whole) && m_pTradeObj->closeTrade(tradeId, whole, rate, "", 10) == 0) return 0;
  m_pLogger->error("[CTradeImpl] trade %s: closing %.15g units failed.", tradeId.c_str(), whole);
  return -1;
}

int CTradeImpl::closeTradeWithLot(std::string instrument, std::string tradeId, double lots,
                                  double rate) {
  double amount = 0;
  if (!lotAmount(instrument, lots, &amount)) return -1;
  return closeTrade(instrument, tradeId, amount, rate);
}

// bs is compared with "B" exactly, so any other text, lowercase "b" included, passes false to the
// connector.
int CTradeImpl::CloseTradesByInstr(std::string instrument, std::string bs) {
  return m_pTradeObj->CloseTradesByInstr(instrument, bs == "B", 0.0, "", 0);
}

// Returns how many closes the connector answered with 0. An id whose lookup gives null is skipped.
// Each trade that was found is released after its close attempt, whether or not the close worked.
// Each trade is closed in full at its own getClose() rate.
int CTradeImpl::closeTradeByPeriod(std::string period) {
  int closed = 0;
  std::vector<std::string> ids;
  m_pFxData->getOpenTradeIdListByPeriod(period, ids, true);
  for (const std::string& id : ids) {
    CTblTrade* trade = m_pFxData->getOpenTradeById(id, true);
    if (trade == nullptr) continue;
    if (closeTrade(trade->getInstrument(), id, trade->getAmount(), trade->getClose()) == 0) {
      ++closed;
    }
    trade->release();
  }
  return closed;
}

int CTradeImpl::closeAllTrade(std::string spare) {
  int closed = 0;
  std::vector<std::string> ids;
  m_pFxData->getOpenTradeIdList(ids, true);
  for (const std::string& id : ids) {
    CTblTrade* trade = m_pFxData->getOpenTradeById(id, true);
    if (trade == nullptr) continue;
    // Trades whose opening order's method name equals spare are kept. The && stops before
    // closeTrade for them, so they are neither closed nor counted.
    if (m_pFxData->getTradeMethodName(trade->getOpenOrderID(), true) != spare &&
        closeTrade(trade->getInstrument(), id, trade->getAmount(), trade->getClose()) == 0) {
      ++closed;
    }
    trade->release();
  }
  return closed;
}

// These calls forward their arguments to the connector unchanged and return its result.
int CTradeImpl::changeTradeSL(std::string tradeId, double stop, double limit, int trailMove) {
  return m_pTradeObj->changeTradeSL(tradeId, stop, limit, trailMove);
}

int CTradeImpl::deleteTradeSL(std::string tradeId, int flag) {
  return m_pTradeObj->deleteTradeSL(tradeId, flag);
}

int CTradeImpl::deleteEntryOrder(std::string orderId) {
  return m_pTradeObj->deleteEntryOrder(orderId);
}

int CTradeImpl::deleteEntryOrderSL(std::string orderId, int flag) {
  return m_pTradeObj->deleteEntryOrderSL(orderId, flag);
}

CTblOffer* CTradeImpl::getOffer(std::string instrument) {
  return m_pTradeObj->getOffer(instrument);
}
