// One order of a trading account (market, entry, stop-loss or take-profit), with its dump,
// the plain plugin record conversion, stop and limit rates and table `Order` statements.
#ifndef QUILLMAR_CORE_RECORDS_TBL_ORDER_H_
#define QUILLMAR_CORE_RECORDS_TBL_ORDER_H_

#include <string>

#include "core/records/json_value.h"
#include "core/records/plain_tbl_order.h"
#include "core/records/tbl_base.h"
#include "core/records/tbl_row.h"

class CTag;
class CTblMessage;

class CTblOrder : public CTblBase {
 public:
  // Every field at its default; StatusKbn 1.
  CTblOrder();
  // Every field of the other order, LoginId included; count 1, position -1.
  CTblOrder(const CTblOrder& other) = default;
  // A row of table `Order`; Time read as local time. StatusKbn 1.
  explicit CTblOrder(const CTblRow& row);
  // One object of a broker's answer; tag is the member-name map (plain or dotted member
  // paths). *status is 0 when an order id was read, else -1. Throws std::runtime_error when a
  // dotted path crosses a member that is not an object.
  CTblOrder(picojson::object& obj, CTag* tag, int* status);
  // The 16 fields of the plain plugin record; StatusKbn 1.
  explicit CTblOrder(const TblOrder& rec);
  ~CTblOrder() override;

  int64_t release() override;
  time_t getTime() const override { return Time; }
  std::string toString() const override;

  // Resets every number, flag and time to its default (StatusKbn 1); texts stay.
  void init();
  // A new zero-filled plain record of the 16 fields, texts cut to their arrays; the caller
  // deletes it.
  TblOrder* toOrder() const;
  // True for a take-profit order (Type "L").
  bool isLimitOrder() const { return Type == "L"; }
  // True for a stop-loss order (Type "S").
  bool isStopOrder() const { return Type == "S"; }
  // The absolute stop rate for the point size: 0 when Stop or TypeStop is 0, Stop for kind 1,
  // else Rate + Stop * pointSize.
  double getStop(double pointSize) const;
  // The same for Limit and TypeLimit.
  double getLimit(double pointSize) const;
  // A new mail about the order (subject "Order SYMBOL TIME", body the dump), one reference.
  CTblMessage* toSmtpMessage(const char* to, const char* cc, const char* bcc) const;

  // "Buy", "Sell" or empty.
  std::string getBSText() const;
  // "Open the position", "Close the position" or the stage itself.
  std::string getStageText() const;
  // The order type as a word, or the code itself.
  std::string getTypeText() const;
  // The kind texts of TypeStop and TypeLimit; empty for an unknown kind.
  std::string getTypeStopText() const;
  std::string getTypeLimitText() const;

  // Complete statements for table `Order`, keyed by OrderID and AccountID.
  std::string getSelSql() const;
  std::string getInsSql() const;
  std::string getUpdSql() const;
  std::string getDelSql() const;

  // Accessors: texts are set from C texts and returned as copies.
  std::string getOrderID() const { return OrderID; }
  void setOrderID(const char* v) { OrderID = v != nullptr ? v : ""; }
  std::string getRequestID() const { return RequestID; }
  void setRequestID(const char* v) { RequestID = v != nullptr ? v : ""; }
  std::string getAccountID() const { return AccountID; }
  void setAccountID(const char* v) { AccountID = v != nullptr ? v : ""; }
  std::string getOfferID() const { return OfferID; }
  void setOfferID(const char* v) { OfferID = v != nullptr ? v : ""; }
  std::string getInstrument() const { return Instrument; }
  void setInstrument(const char* v) { Instrument = v != nullptr ? v : ""; }
  std::string getTradeID() const { return TradeID; }
  void setTradeID(const char* v) { TradeID = v != nullptr ? v : ""; }
  bool getNetQuantity() const { return NetQuantity; }
  void setNetQuantity(bool v) { NetQuantity = v; }
  std::string getBS() const { return BS; }
  void setBS(const char* v) { BS = v != nullptr ? v : ""; }
  std::string getStage() const { return Stage; }
  void setStage(const char* v) { Stage = v != nullptr ? v : ""; }
  std::string getType() const { return Type; }
  void setType(const char* v) { Type = v != nullptr ? v : ""; }
  std::string getStatus() const { return Status; }
  void setStatus(const char* v) { Status = v != nullptr ? v : ""; }
  double getAmount() const { return Amount; }
  void setAmount(double v) { Amount = v; }
  double getRate() const { return Rate; }
  void setRate(double v) { Rate = v; }
  double getStop() const { return Stop; }
  void setStop(double v) { Stop = v; }
  double getUntTrlMove() const { return UntTrlMove; }
  void setUntTrlMove(double v) { UntTrlMove = v; }
  double getLimit() const { return Limit; }
  void setLimit(double v) { Limit = v; }
  void setTime(long v) { Time = v; }
  bool getIsConditionalOrder() const { return IsConditionalOrder; }
  void setIsConditionalOrder(bool v) { IsConditionalOrder = v; }
  bool getIsEntryOrder() const { return IsEntryOrder; }
  void setIsEntryOrder(bool v) { IsEntryOrder = v; }
  int getTrlMinMove() const { return TrlMinMove; }
  void setTrlMinMove(int v) { TrlMinMove = v; }
  double getTrlRate() const { return TrlRate; }
  void setTrlRate(double v) { TrlRate = v; }
  int getDistance() const { return Distance; }
  void setDistance(int v) { Distance = v; }
  std::string getGTC() const { return GTC; }
  void setGTC(const char* v) { GTC = v != nullptr ? v : ""; }
  std::string getKind() const { return Kind; }
  void setKind(const char* v) { Kind = v != nullptr ? v : ""; }
  std::string getQTXT() const { return QTXT; }
  void setQTXT(const char* v) { QTXT = v != nullptr ? v : ""; }
  std::string getStopOrderID() const { return StopOrderID; }
  void setStopOrderID(const char* v) { StopOrderID = v != nullptr ? v : ""; }
  std::string getLimitOrderID() const { return LimitOrderID; }
  void setLimitOrderID(const char* v) { LimitOrderID = v != nullptr ? v : ""; }
  int getTypeStop() const { return TypeStop; }
  void setTypeStop(int v) { TypeStop = v; }
  int getTypeLimit() const { return TypeLimit; }
  void setTypeLimit(int v) { TypeLimit = v; }
  int getStatusKbn() const { return StatusKbn; }
  void setStatusKbn(int v) { StatusKbn = v; }
  std::string getLoginId() const { return LoginId; }
  void setLoginId(const char* v) { LoginId = v != nullptr ? v : ""; }
  std::string getReserve() const { return Reserve; }
  void setReserve(const char* v) { Reserve = v != nullptr ? v : ""; }

 private:
  // The order's fields; guarded by the store's order lock while the store holds it.
  std::string OrderID;
  std::string RequestID;
  std::string AccountID;
  std::string OfferID;
  std::string Instrument;
  std::string TradeID;
  bool NetQuantity;
  std::string BS;
  std::string Stage;
  std::string Type;
  std::string Status;
  double Amount;
  double Rate;
  double Stop;
  double UntTrlMove;
  double Limit;
  time_t Time;
  bool IsConditionalOrder;
  bool IsEntryOrder;
  int TrlMinMove;
  double TrlRate;
  int Distance;
  std::string GTC;
  std::string Kind;
  std::string QTXT;
  std::string StopOrderID;
  std::string LimitOrderID;
  int TypeStop;
  int TypeLimit;
  int StatusKbn;
  std::string LoginId;
  std::string Reserve;
};

#endif  // QUILLMAR_CORE_RECORDS_TBL_ORDER_H_
