// Order operations: market orders with their stop-loss and take-profit orders, changes of those
// orders and closing a trade. Each call uses a channel of its own.
#include <cstdio>
#include <exception>

#include "rest/order2rest.h"

namespace {

std::string fixed(double value) {
  char text[400];
  snprintf(text, sizeof text, "%f", value);
  return text;
}

std::string whole(double value) {
  char text[64];
  snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  return text;
}

}  // namespace

int COrder2Rest::openMarketOrder(TblOrder* order) {
  try {
    if (order == nullptr) return -1;
    std::unique_ptr<CCurlImpl> ch =
        makeChannel("OpenMarketOrder", true, false, nullptr, "Can't init [OpenMarketOrder] curl.");
    if (!ch) return -1;
    std::vector<ReqParam> params = {{"$symbol", transfSymbol(order->Symbol)}};
    std::string side = getIni("Side", order->BS);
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
    m_registry->onOrder(TABLE_STATUS_NEW, placed.get());
    std::unique_ptr<TblTrade> trade(makeTrade(ch.get(), *data));
    if (order->Stop != 0) {
      TblOrder stop{};
      copyField(stop.TradeID, sizeof stop.TradeID, trade->TradeID);
      copyField(stop.Symbol, sizeof stop.Symbol, order->Symbol);
      stop.Stop = order->Stop;
      if (placeSideOrder(&stop, true) == 0) {
        copyField(trade->StopOrderID, sizeof trade->StopOrderID, stop.OrderID);
        trade->Stop = stop.Stop;
      }
    }
    if (order->Limit != 0) {
      TblOrder limit{};
      copyField(limit.TradeID, sizeof limit.TradeID, trade->TradeID);
      copyField(limit.Symbol, sizeof limit.Symbol, order->Symbol);
      limit.Limit = order->Limit;
      if (placeSideOrder(&limit, false) == 0) {
        copyField(trade->LimitOrderID, sizeof trade->LimitOrderID, limit.OrderID);
        trade->Limit = limit.Limit;
      }
    }
    copyField(trade->OpenOrderID, sizeof trade->OpenOrderID, placed->OrderID);
    m_registry->onOpenedTrade(TABLE_STATUS_NEW, trade.get());
    copyField(order->OrderID, sizeof order->OrderID, placed->OrderID);
    return 0;
  } catch (const std::exception& e) {
    report(MSG_LEVEL_ERROR, std::string("openMarketOrder: ") + e.what());
    return -1;
  }
}

int COrder2Rest::placeSideOrder(TblOrder* order, bool stop) {
  std::unique_ptr<CCurlImpl> ch =
      makeChannel(stop ? "StopLossOrder" : "TakeProfitOrder", true, false, nullptr,
                  stop ? "Can't init [openStopLossOrder] curl." : "Can't init [openTakeProfitOrder] curl.");
  if (!ch) return -1;
  std::vector<ReqParam> params = {{stop ? "$stop" : "$limit", fixed(stop ? order->Stop : order->Limit)},
                                  {"$trade_id", order->TradeID}};
  std::unique_ptr<TblOrder> placed = sendSideOrder(ch.get(), &params, order->Symbol);
  if (!placed) return -1;
  copyField(order->OrderID, sizeof order->OrderID, placed->OrderID);
  if (stop) {
    order->Stop = placed->Stop;
  } else {
    order->Limit = placed->Limit;
  }
  return 0;
}

std::unique_ptr<TblOrder> COrder2Rest::sendSideOrder(CCurlImpl* ch, std::vector<ReqParam>* params,
                                                   const char* symbol) {
  ch->setEasyPerform(params);
  if (!performed(ch)) return nullptr;
  picojson::value root;
  picojson::object* data = nullptr;
  if (!parseJsonObject(ch, root, &data)) return nullptr;
  std::unique_ptr<TblOrder> placed(makeOrder(ch, *data));
  if (placed->Symbol[0] == '\0') copyField(placed->Symbol, sizeof placed->Symbol, symbol);
  m_registry->onOrder(TABLE_STATUS_NEW, placed.get());
  return placed;
}

int COrder2Rest::changeStopLoss(TblTrade* trade) { return changeOrder(trade, true); }

int COrder2Rest::changeTakeProfit(TblTrade* trade) { return changeOrder(trade, false); }

int COrder2Rest::changeOrder(TblTrade* trade, bool stop) {
  try {
    if (trade == nullptr) return -1;
    {
      std::lock_guard<std::mutex> hold(m_placeLock);
      m_placeholders["$order_id"] = stop ? trade->StopOrderID : trade->LimitOrderID;
    }
    std::unique_ptr<CCurlImpl> ch =
        makeChannel(stop ? "ChangeStopLoss" : "ChangeTakeProfit", true, false, nullptr,
                    stop ? "Can't init [changeStop] curl." : "Can't init [changeLimit] curl.");
    if (!ch) return -1;
    std::vector<ReqParam> params = {{stop ? "$stop" : "$limit", fixed(stop ? trade->Stop : trade->Limit)},
                                    {"$trade_id", trade->TradeID}};
    std::unique_ptr<TblOrder> placed = sendSideOrder(ch.get(), &params, trade->Symbol);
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
    if (trade == nullptr) return -1;
    {
      std::lock_guard<std::mutex> hold(m_placeLock);
      m_placeholders["$trade_id"] = trade->TradeID;
    }
    std::unique_ptr<CCurlImpl> ch =
        makeChannel("CloseTrade", true, false, nullptr, "Can't init [CloseTrade] curl.");
    if (!ch) return -1;
    std::vector<ReqParam> params = {{"$amount", whole(trade->Amount)}};
    ch->setEasyPerform(&params);
    if (!performed(ch.get())) return -1;
    picojson::value root;
    picojson::object* data = nullptr;
    if (!parseJsonObject(ch.get(), root, &data)) return -1;
    std::unique_ptr<TblOrder> placed(makeOrder(ch.get(), *data));
    copyField(placed->TradeID, sizeof placed->TradeID, trade->TradeID);
    m_registry->onOrder(TABLE_STATUS_NEW, placed.get());
    std::unique_ptr<TblTrade> closed(makeTrade(ch.get(), *data));
    copyField(closed->TradeID, sizeof closed->TradeID, trade->TradeID);
    closed->Open = trade->Open;
    closed->Stop = trade->Stop;
    closed->Limit = trade->Limit;
    closed->High = trade->High;
    closed->Low = trade->Low;
    closed->OpenTime = trade->OpenTime;
    copyField(closed->OpenOrderID, sizeof closed->OpenOrderID, trade->OpenOrderID);
    copyField(closed->StopOrderID, sizeof closed->StopOrderID, trade->StopOrderID);
    copyField(closed->LimitOrderID, sizeof closed->LimitOrderID, trade->LimitOrderID);
    m_registry->onOpenedTrade(TABLE_STATUS_REMOVED, closed.get());
    m_registry->onClosedTrade(TABLE_STATUS_NEW, closed.get());
    return 0;
  } catch (const std::exception& e) {
    report(MSG_LEVEL_ERROR, std::string("closeTrade: ") + e.what());
    return -1;
  }
}
