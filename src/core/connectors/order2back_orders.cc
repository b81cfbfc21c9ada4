// The back-test connector's orders and trades: market orders filled at the current tick bar,
// trades revalued and settled at their stop or limit every clock step, and closed into the
// store's closed trades and the Trade table.
#include <cmath>
#include <string>
#include <vector>

#include "core/connectors/order2back.h"
#include "core/connectors/order_request.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"
#include "core/store/mysql.h"

namespace {

// The close order id that marks a trade the back test closed.
const char kCloseOrderId[] = "99999999";

// The Trade columns a close writes; the table has no "UntTrlMove", which the update skips.
const char* const kCloseColumns[] = {
    "Stop",      "Limit",        "UntTrlMove",   "High",         "Low",      "Close",
    "PL",        "GrossPL",      "CloseTime",    "MaxSumPL",     "MaxSumPLCount",
    "MaxSumPLTime", "CloseOrderID", "CurSumPL", "CurSumPLCount", "Reserve",
};

// The bar's prices on one side: bids value a buy, asks a sell.
struct SidePrices {
  double open;
  double high;
  double low;
  double close;
};

SidePrices sideOf(const CTblPriceBar& bar, bool buy) {
  if (buy) return {bar.getBidOpen(), bar.getBidHigh(), bar.getBidLow(), bar.getBidClose()};
  return {bar.getAskOpen(), bar.getAskHigh(), bar.getAskLow(), bar.getAskClose()};
}

// Whether the bar opened past a level (0 is none) lying below the price (falling, true) or
// above it: an order resting there is filled at the open, not at its level.
bool openedPast(const SidePrices& bar, double level, bool falling, double tolerance) {
  if (level == 0) return false;
  return falling ? bar.open < level - tolerance : bar.open > level + tolerance;
}

// Whether the bar's range reached a level (0 is none) lying below the price (falling, true) or
// above it, within tolerance.
bool rangeReached(const SidePrices& bar, double level, bool falling, double tolerance) {
  if (level == 0) return false;
  return falling ? bar.low <= level + tolerance : bar.high >= level - tolerance;
}

// The fill of a trade's stop or limit on this bar: a level the bar opened past first, at the
// open; otherwise the stop, then the limit, that the range went through, at the level.
bool reached(const SidePrices& bar, double stop, double limit, bool buy, double tolerance,
             double* fill) {
  // A buy's stop lies below and its limit above; a sell's the other way round.
  if (openedPast(bar, stop, buy, tolerance) || openedPast(bar, limit, !buy, tolerance)) {
    *fill = bar.open;
    return true;
  }
  if (rangeReached(bar, stop, buy, tolerance)) {
    *fill = stop;
    return true;
  }
  if (rangeReached(bar, limit, !buy, tolerance)) {
    *fill = limit;
    return true;
  }
  return false;
}

// Inserts a record's row, logged, under the connection lock; nothing without a database, where
// no SQL text is built either (a back test without one may open thousands of orders).
template <typename Record>
void insertRow(CFxData* store, const Record& record) {
  CMysql* mysql = store->getMysql();
  if (mysql != nullptr) mysql->exec(record.getInsSql().c_str(), true, true);
}

}  // namespace

std::string COrder2Back::ticketText(bool advance) {
  const std::string id = std::to_string(m_nTicketNo);
  if (advance) ++m_nTicketNo;
  return id;
}

CTblOrder* COrder2Back::makeOrder(CTblOrder& order) {
  return newOrderFromRequest(order, ticketText(false), m_sAccountId,
                             m_pFxData->getOfferID(order.getInstrument(), false), getStdTime());
}

CTblTrade* COrder2Back::makeTrade(CTblOrder& order) {
  const std::string tradeId = ticketText(true);
  const std::string instrument = order.getInstrument();
  const double pointSize = m_pFxData->getOfferPointSize(instrument, false);
  const CTblPriceBar* bar = getPriceBar(instrument, m_sTickPeriod);
  const double ask = bar != nullptr ? bar->getAskClose() : 0;
  const double bid = bar != nullptr ? bar->getBidClose() : 0;
  const bool buy = order.getBS() == "B";

  CTblTrade* trade = new CTblTrade();
  trade->setTradeID(tradeId.c_str());
  trade->setAccountID(m_sAccountId.c_str());
  trade->setOfferID(m_pFxData->getOfferID(instrument, false).c_str());
  trade->setInstrument(instrument.c_str());
  trade->setAmount(order.getAmount());
  trade->setBS(order.getBS().c_str());

  // A market order (rate 0) fills at the ask for a buy and the bid for a sell.
  const double open = order.getRate() != 0 ? order.getRate() : (buy ? ask : bid);
  const double close = buy ? bid : ask;
  const double pl = (buy ? close - open : open - close) / pointSize;
  trade->setOpen(open);
  trade->setClose(close);
  trade->setPL(pl);
  trade->setGrossPL(pl);
  trade->setOpenTime(getStdTime());

  // Distances count from the fill, which for a market order is not its rate of 0.
  CTblOrder filled(order);
  filled.setRate(open);
  trade->setStop(filled.getStop(pointSize));
  trade->setLimit(filled.getLimit(pointSize));

  trade->setHigh(close);
  trade->setLow(close);
  trade->setUntTrlMove(static_cast<double>(order.getTrlMinMove()));
  trade->setOpenOrderID(order.getOrderID().c_str());
  trade->setOpenOrderReqID(order.getOrderID().c_str());
  trade->setLoginId(m_sAccountId.c_str());
  return trade;
}

std::string COrder2Back::openEntryOrder(CTblOrder& order) {
  CTblOrder* made = makeOrder(order);
  // The entry order keeps its number: the next market order must not replace it.
  ticketText(true);
  const std::string orderId = made->getOrderID();
  m_pFxData->updateOrder(orderId, made, false);
  made->release();
  return orderId;
}

std::string COrder2Back::openMarketOrder(CTblOrder& order, std::string, int) {
  const std::string instrument = order.getInstrument();
  if (getPriceBar(instrument, m_sTickPeriod) == nullptr) {
    logError("[openMarketOrder] ", instrument + " has no current " + m_sTickPeriod +
                                       " bar; the order is not filled.");
    return "";
  }
  if (order.getOrderID().empty()) {
    CTblOrder* made = makeOrder(order);
    const std::string orderId = made->getOrderID();
    m_pFxData->updateOrder(orderId, made, false);
    insertRow(m_pFxData, *made);
    order.setOrderID(orderId.c_str());
    made->release();
  }
  CTblTrade* trade = makeTrade(order);
  insertRow(m_pFxData, *trade);
  m_pFxData->updateOpenTrade(trade->getTradeID(), trade, false);
  trade->release();
  return order.getOrderID();
}

int COrder2Back::changeEntryOrder(CTblOrder&) { return 0; }
int COrder2Back::deleteEntryOrderSL(std::string, int) { return 0; }
int COrder2Back::deleteEntryOrder(std::string) { return 0; }
int COrder2Back::deleteTradeSL(std::string, int) { return 0; }

int COrder2Back::changeTradeSL(std::string tradeId, double stop, double limit, int trailingMove) {
  return m_pFxData->changeTradeSL(tradeId, stop, limit, trailingMove, false);
}

int COrder2Back::openStopLossOrder(std::string tradeId, double rate) {
  CTblTrade* trade = findOpenTrade(tradeId);
  if (trade == nullptr) return -1;
  trade->setStop(rate);
  return 0;
}

int COrder2Back::openTakeProfitOrder(std::string tradeId, double rate) {
  CTblTrade* trade = findOpenTrade(tradeId);
  if (trade == nullptr) return -1;
  trade->setLimit(rate);
  return 0;
}

int COrder2Back::changeStopLoss(std::string tradeId, double stop) {
  CBaseTrade* connector = this;
  return connector->openStopLossOrder(tradeId, stop);
}

int COrder2Back::changeTakeProfit(std::string tradeId, double limit) {
  CBaseTrade* connector = this;
  return connector->openTakeProfitOrder(tradeId, limit);
}

CTblTrade* COrder2Back::settlePosition(CTblTrade* trade) {
  if (trade == nullptr) return nullptr;
  const std::string instrument = trade->getInstrument();
  const CTblPriceBar* bar = getPriceBar(instrument, m_sTickPeriod);
  if (bar == nullptr) return nullptr;

  const bool buy = trade->isBuy();
  const SidePrices prices = sideOf(*bar, buy);
  const double pointSize = m_pFxData->getOfferPointSize(instrument, false);
  // Levels come from arithmetic and prices from six-decimal text: a thousandth of a point
  // keeps an exact touch a touch.
  const double tolerance = pointSize / 1000.0;

  // The bar a trade opened on passed before the trade existed: it only values it.
  const bool opening = bar->getStartDate() < trade->getOpenTime();
  double fill = 0;
  bool hit = false;
  if (!opening) hit = reached(prices, trade->getStop(), trade->getLimit(), buy, tolerance, &fill);
  const double price = hit ? fill : prices.close;
  const double pl = (buy ? price - trade->getOpen() : trade->getOpen() - price) / pointSize;
  trade->setPL(pl);
  trade->setGrossPL(pl);
  if (!opening) trade->setHighLow(prices.high, prices.low, getStdTime());
  trade->setClose(price);
  return hit ? trade : nullptr;
}

int COrder2Back::closeTrade(std::string tradeId, double amount, double, std::string, int) {
  CTblTrade* trade = findOpenTrade(tradeId);
  if (trade == nullptr) return -1;
  const std::string instrument = trade->getInstrument();
  const bool buy = trade->isBuy();

  double close = trade->getClose();
  double pl = trade->getPL();
  if (close == 0) {
    // Never valued: close at the instrument's current offer.
    close = buy ? m_pFxData->getOfferBid(instrument, false)
                : m_pFxData->getOfferAsk(instrument, false);
    const double pointSize = m_pFxData->getOfferPointSize(instrument, false);
    pl = (buy ? close - trade->getOpen() : trade->getOpen() - close) / pointSize;
  }
  trade->setAmount(amount);
  trade->setCloseTime(getStdTime());
  trade->setClose(close);
  trade->setPL(pl);
  trade->setGrossPL(pl);
  trade->setCloseOrderID(kCloseOrderId);

  CMysql* mysql = m_pFxData->getMysql();
  if (mysql != nullptr) {
    std::vector<std::string> columns(std::begin(kCloseColumns), std::end(kCloseColumns));
    mysql->exec(trade->getUpdSql(columns).c_str(), true, true);
  }

  // The closed trades hold their own reference before the open trades drop theirs.
  m_pFxData->updateClosedTrade(tradeId, trade, false);
  m_pFxData->updateLastClosedTrade(instrument, tradeId, false);
  m_pFxData->removeOpenTrade(tradeId, false);
  m_pFxData->saveTsContext(trade, false);
  return 0;
}

int COrder2Back::CloseTradesByInstr(std::string instrument, bool buy, double, std::string, int) {
  std::vector<CTblTrade*> trades;
  m_pFxData->getOpenTrades(instrument, trades, false, false);
  // Ids and amounts first: every close changes the open trades.
  std::vector<std::pair<std::string, double>> targets;
  for (CTblTrade* trade : trades) {
    if (trade->isBuy() == buy) {
      targets.emplace_back(trade->getTradeID(), std::trunc(trade->getAmount()));
    }
  }
  CBaseTrade* connector = this;
  for (const auto& target : targets) connector->closeTrade(target.first, target.second, 0.0, "", 0);
  return 0;
}

CTblTrade* COrder2Back::findOpenTrade(const std::string& tradeId) const {
  std::vector<CTblTrade*> trades;
  m_pFxData->getOpenTrades("", trades, false, false);
  for (CTblTrade* trade : trades) {
    if (trade->getTradeID() == tradeId) return trade;
  }
  return nullptr;
}

