// Order operations: market orders with their stop-loss and take-profit orders, changes of those
// orders and closing a trade. Each call uses a channel of its own.
#include <cmath>
#include <cstdio>
#include <exception>

#include "rest/order2rest.h"

namespace {

// Six decimals, so 1.5 gives "1.500000".
std::string fixed(double value) {
  char text[400];
  snprintf(text, sizeof text, "%f", value);
  return text;
}

// The whole units as a double prints them: no integer type holds every amount.
std::string whole(double value) {
  char text[400];
  // Truncated toward zero: 1500.9 gives "1500" and -2.7 gives "-2". 400 bytes hold the widest
  // finite double.
  snprintf(text, sizeof text, "%.0f", std::trunc(value));
  return text;
}

}  // namespace

// Each call builds its own channel from the INI. Returns 0 once the trade is opened, even if a
// side order then fails.
int COrder2Rest::openMarketOrder(TblOrder* order) {
  try {
    std::shared_lock<std::shared_mutex> life(m_life);
    if (order == nullptr) return -1;
    std::unique_ptr<CCurlImpl> ch =
        makeChannel("OpenMarketOrder", true, false, nullptr, "Can't init [OpenMarketOrder] curl.");
    if (!ch) return -1;
    std::vector<ReqParam> params = {{"$symbol", transfSymbol(order->Symbol)}};
    std::string side = getIni("Side", order->BS);
    // With no [Side] entry for BS, the side rides on the sign. For example, BS "S" with Amount
    // 1000 sends "-1000.000000". Otherwise whole units go out with the mapped side.
    if (side.empty()) {
      double amount = std::string(order->BS) == "B" ? order->Amount : -order->Amount;
      params.push_back({"$amount", fixed(amount)});
    } else {
      params.push_back({"$amount", whole(order->Amount)});
      params.push_back({"$bs", side});
    }
    ch->setEasyPerform(&params);
    if (!performed(ch.get())) return -1;
    picojson::value root;
    picojson::object* data = nullptr;
    if (!parseJsonObject(ch.get(), root, &data)) return -1;
    std::unique_ptr<TblOrder> placed(makeOrder(ch.get(), *data));
    // The registry hears of the order before the trade is built from the same answer.
    m_registry->onOrder(TABLE_STATUS_NEW, placed.get());
    std::unique_ptr<TblTrade> trade(makeTrade(ch.get(), *data));
    // Each side order names the trade just opened; one that fails leaves the trade without
    // that level.
    for (bool stop : {true, false}) {
      double level = stop ? order->Stop : order->Limit;
      // A level of 0 means no side order.
      if (level == 0) continue;
      TblOrder side{};
      copyField(side.TradeID, sizeof side.TradeID, trade->TradeID);
      copyField(side.Symbol, sizeof side.Symbol, order->Symbol);
      (stop ? side.Stop : side.Limit) = level;
      if (placeSideOrder(&side, stop) == 0) {
        copyField(stop ? trade->StopOrderID : trade->LimitOrderID, sizeof trade->StopOrderID, side.OrderID);
        (stop ? trade->Stop : trade->Limit) = stop ? side.Stop : side.Limit;
      } else {
        report(MSG_LEVEL_ERROR, std::string("Trade ") + trade->TradeID + " opened without its " +
                                    (stop ? "stop-loss" : "take-profit") + " order at " +
                                    fixed(level) + ".");
        copyField(stop ? trade->StopOrderID : trade->LimitOrderID, sizeof trade->StopOrderID, "");
        (stop ? trade->Stop : trade->Limit) = 0;
      }
    }
    // Booked before the registry hears of it, so closeTrade knows the held amount. The row already
    // carries the side orders' ids and levels.
    copyField(trade->OpenOrderID, sizeof trade->OpenOrderID, placed->OrderID);
    bookTrade(*trade);
    m_registry->onOpenedTrade(TABLE_STATUS_NEW, trade.get());
    // The caller's order gets the broker's id.
    copyField(order->OrderID, sizeof order->OrderID, placed->OrderID);
    return 0;
  } catch (const std::exception& e) {
    report(MSG_LEVEL_ERROR, std::string("openMarketOrder: ") + e.what());
    return -1;
  }
}

// The trade id goes both into the path, through own, and into the request; makeChannel and
// prepared each refuse an empty one where their text holds $trade_id.
int COrder2Rest::placeSideOrder(TblOrder* order, bool stop) {
  std::unique_ptr<CCurlImpl> ch =
      makeChannel(stop ? "StopLossOrder" : "TakeProfitOrder", true, false, nullptr,
                  stop ? "Can't init [openStopLossOrder] curl." : "Can't init [openTakeProfitOrder] curl.",
                  {{"$trade_id", order->TradeID}});
  if (!ch) return -1;
  std::vector<ReqParam> params = {{stop ? "$stop" : "$limit", fixed(stop ? order->Stop : order->Limit)},
                                  {"$trade_id", order->TradeID}};
  if (!prepared(ch.get(), &params, {"$trade_id"})) return -1;
  std::unique_ptr<TblOrder> placed = sendSideOrder(ch.get(), order->Symbol);
  if (!placed) return -1;
  copyField(order->OrderID, sizeof order->OrderID, placed->OrderID);
  if (stop) {
    // The level is copied back as the broker answered it.
    order->Stop = placed->Stop;
  } else {
    order->Limit = placed->Limit;
  }
  return 0;
}

std::unique_ptr<TblOrder> COrder2Rest::sendSideOrder(CCurlImpl* ch, const char* symbol) {
  if (!performed(ch)) return nullptr;
  picojson::value root;
  picojson::object* data = nullptr;
  if (!parseJsonObject(ch, root, &data)) return nullptr;
  std::unique_ptr<TblOrder> placed(makeOrder(ch, *data));
  // Falls back to the caller's symbol when the broker omits it.
  if (placed->Symbol[0] == '\0') copyField(placed->Symbol, sizeof placed->Symbol, symbol);
  m_registry->onOrder(TABLE_STATUS_NEW, placed.get());
  return placed;
}

int COrder2Rest::changeStopLoss(TblTrade* trade) { return changeOrder(trade, true); }

int COrder2Rest::changeTakeProfit(TblTrade* trade) { return changeOrder(trade, false); }

// The trade's order id is replaced with the broker's answer, but trade->Stop and trade->Limit are
// not overwritten. An empty order id stops the call only if the path holds $order_id.
int COrder2Rest::changeOrder(TblTrade* trade, bool stop) {
  try {
    std::shared_lock<std::shared_mutex> life(m_life);
    if (trade == nullptr) return -1;
    // The path names this trade and its order, never those of an earlier call.
    std::unique_ptr<CCurlImpl> ch =
        makeChannel(stop ? "ChangeStopLoss" : "ChangeTakeProfit", true, false, nullptr,
                    stop ? "Can't init [changeStop] curl." : "Can't init [changeLimit] curl.",
                    {{"$order_id", stop ? trade->StopOrderID : trade->LimitOrderID},
                     {"$trade_id", trade->TradeID}});
    if (!ch) return -1;
    std::vector<ReqParam> params = {{stop ? "$stop" : "$limit", fixed(stop ? trade->Stop : trade->Limit)},
                                    {"$trade_id", trade->TradeID}};
    if (!prepared(ch.get(), &params, {"$trade_id"})) return -1;
    std::unique_ptr<TblOrder> placed = sendSideOrder(ch.get(), trade->Symbol);
    if (!placed) return -1;
    if (stop) {
      copyField(trade->StopOrderID, sizeof trade->StopOrderID, placed->OrderID);
    } else {
      copyField(trade->LimitOrderID, sizeof trade->LimitOrderID, placed->OrderID);
    }
    return 0;
  } catch (const std::exception& e) {
    report(MSG_LEVEL_ERROR, std::string("changeOrder: ") + e.what());
    return -1;
  }
}

int COrder2Rest::closeTrade(TblTrade* trade) {
  try {
    std::shared_lock<std::shared_mutex> life(m_life);
    if (trade == nullptr) return -1;
    std::unique_ptr<CCurlImpl> ch = makeChannel("CloseTrade", true, false, nullptr,
                                                "Can't init [CloseTrade] curl.",
                                                {{"$trade_id", trade->TradeID}});
    if (!ch) return -1;
    // Whole units only: an amount of 1000.5 sends "1000".
    std::vector<ReqParam> params = {{"$amount", whole(trade->Amount)}};
    ch->setEasyPerform(&params);
    if (!performed(ch.get())) return -1;
    picojson::value root;
    picojson::object* data = nullptr;
    if (!parseJsonObject(ch.get(), root, &data)) return -1;
    std::unique_ptr<TblOrder> placed(makeOrder(ch.get(), *data));
    copyField(placed->TradeID, sizeof placed->TradeID, trade->TradeID);
    m_registry->onOrder(TABLE_STATUS_NEW, placed.get());

    // What the trade held before, when the plugin saw it open.
    double held = 0;
    std::string side;
    // On a miss, held stays 0 and side stays empty, so the side falls back to the caller's BS.
    bool known = bookedTrade(trade->TradeID, &held, &side);
    if (side.empty()) side = trade->BS;
    const double closing = std::fabs(trade->Amount);
    // For example, held 1000 and Amount 400 is partial, leaving 600 open. An amount of 0, the full
    // 1000, or a trade never booked gives a full close.
    const bool partial = known && closing > 0 && closing < held;

    // Built from the broker's answer, then overlaid with the caller's trade so the closed row
    // matches what was open.
    std::unique_ptr<TblTrade> closed(makeTrade(ch.get(), *data));
    const std::string closedId = closed->TradeID;
    copyField(closed->TradeID, sizeof closed->TradeID, trade->TradeID);
    if (closed->Symbol[0] == '\0') copyField(closed->Symbol, sizeof closed->Symbol, trade->Symbol);
    copyField(closed->BS, sizeof closed->BS, side);
    closed->Amount = closing;
    closed->Open = trade->Open;
    closed->Stop = trade->Stop;
    closed->Limit = trade->Limit;
    closed->High = trade->High;
    closed->Low = trade->Low;
    closed->OpenTime = trade->OpenTime;
    copyField(closed->OpenOrderID, sizeof closed->OpenOrderID, trade->OpenOrderID);
    copyField(closed->StopOrderID, sizeof closed->StopOrderID, trade->StopOrderID);
    copyField(closed->LimitOrderID, sizeof closed->LimitOrderID, trade->LimitOrderID);

    if (!partial) {
      // Amount 0 removes the trade from the book.
      TblTrade gone = *trade;
      gone.Amount = 0;
      bookTrade(gone);
      m_registry->onOpenedTrade(TABLE_STATUS_REMOVED, closed.get());
      m_registry->onClosedTrade(TABLE_STATUS_NEW, closed.get());
      return 0;
    }
    // A partial close: the trade stays open with the rest.
    TblTrade rest = *trade;
    // The rest is computed from the booked amount, not from the caller's row.
    rest.Amount = held - closing;
    copyField(rest.BS, sizeof rest.BS, side);
    rest.Close = 0;
    rest.CloseTime = 0;
    bookTrade(rest);
    m_registry->onOpenedTrade(TABLE_STATUS_CHANGED, &rest);
    // The closed part is booked only under an id of its own, which the broker gives; under the
    // trade's id it would close the part that stays open.
    if (!closedId.empty() && closedId != trade->TradeID) {
      copyField(closed->TradeID, sizeof closed->TradeID, closedId);
      m_registry->onClosedTrade(TABLE_STATUS_NEW, closed.get());
    }
    return 0;
  } catch (const std::exception& e) {
    report(MSG_LEVEL_ERROR, std::string("closeTrade: ") + e.what());
    return -1;
  }
}

void COrder2Rest::bookTrade(const TblTrade& trade) {
  // Trades with no id are ignored; a non-positive amount removes the entry.
  if (trade.TradeID[0] == '\0') return;
  std::lock_guard<std::mutex> hold(m_bookLock);
  if (trade.Amount <= 0) {
    m_book.erase(trade.TradeID);
  } else {
    m_book[trade.TradeID] = Booked{trade.Amount, trade.BS};
  }
}

bool COrder2Rest::bookedTrade(const std::string& id, double* amount, std::string* side) {
  std::lock_guard<std::mutex> hold(m_bookLock);
  auto it = m_book.find(id);
  // On a miss the outputs are left untouched.
  if (it == m_book.end()) return false;
  *amount = it->second.amount;
  *side = it->second.side;
  return true;
}
