// One trade, open or closed: ids, side, size, prices, profit and loss, times, the ids of its
// orders and the running maxima the strategies keep on it; its valuation on offers, its text
// forms, its JSON readers, the plain plugin record and the statements of table `Trade`.
#ifndef QUILLMAR_CORE_RECORDS_TBL_TRADE_H_
#define QUILLMAR_CORE_RECORDS_TBL_TRADE_H_

#include <cfloat>
#include <ctime>
#include <string>
#include <vector>

#include "core/records/json_value.h"
#include "core/records/plain_tbl_trade.h"
#include "core/records/tbl_base.h"
#include "core/records/tbl_row.h"

class CTag;
class CTblMessage;
class CTblOffer;
class CTblPoint;
class CTblTsContext;

class CTblTrade : public CTblBase {
 public:
  // Texts empty, numbers and times 0, PL and GrossPL unset (DBL_MAX), StatusKbn 1.
  CTblTrade();
  // Every field of the other trade except LoginId, which stays empty; count 1, position -1.
  CTblTrade(const CTblTrade& other);
  CTblTrade& operator=(const CTblTrade&) = delete;
  // The plain plugin record's 23 fields as they stand, then the low and high times from its
  // Reserve; StatusKbn 1.
  explicit CTblTrade(const TblTrade& rec);
  // A broker's trade object; tag names the members. *status is 0 when a trade id was read,
  // else -1; the record is built either way. StatusKbn 1.
  CTblTrade(picojson::object& obj, CTag* tag, int* status);
  // The trade's own JSON text (toJsonText); throws std::runtime_error for the first missing or
  // mistyped member. StatusKbn 2.
  explicit CTblTrade(picojson::object& obj);
  // A row of table `Trade`; an empty or NULL CloseTime is 0 (open). StatusKbn 1.
  explicit CTblTrade(const CTblRow& row);
  ~CTblTrade() override;

  // Drops one reference and deletes the trade at zero; returns the new count.
  int64_t release() override;
  // CloseTime when set, else OpenTime.
  time_t getTime() const override;
  // The labelled multi-line dump for logs and mail bodies.
  std::string toString() const override;
  // The short XML element <trade>...</trade>, texts escaped for XML.
  std::string toXmlText() const override;
  // The one-object JSON text of the shared-memory trade block, texts escaped for JSON.
  std::string toJsonText() const override;
  // The one-line summary; PL written as stored (unset shows as DBL_MAX).
  std::string toStringA() const;
  // A new e-mail announcing the trade, owned by the caller; contexts and point may be null.
  CTblMessage* toSmtpMessage(const char* to, const char* cc, const char* bcc,
                             std::vector<CTblTsContext*>* contexts, CTblPoint* point) const;

  // Sets every number and time back to its default; texts stay.
  void init();
  // A new zero-filled plain record with the 23 fields it carries; texts longer than their
  // field are cut to fit. The caller deletes it.
  TblTrade* toTrade() const;

  // "Closed Trade" when CloseTime is set, else "Trade".
  std::string getTblName() const;
  // The name of the record kind, "trade".
  static const char* getCaption() { return "trade"; }
  // Reserve when not empty, else LowTime and HighTime as local texts joined by a comma.
  std::string getReserveEx() const;
  // Splits the text (Reserve when null) at commas; exactly two parts become LowTime and
  // HighTime read as local times (-1 for a part that is no time); otherwise nothing changes.
  void parseReserve(const char* text);

  // --- Valuation. Point sizes of 0 or below count as 1.0; a PL or GrossPL that would come
  // out infinite or NaN keeps its previous figure (0 when it had none) and is logged. ---

  // Revalues an open trade on its instrument's offer (rate offer may be null); with setOpen
  // the open price is taken from the offer too. 1 when the close price changed, else 0.
  int updOnOffer(CTblOffer* offer, CTblOffer* rateOffer, bool gross, bool setOpen);
  // Fills the close price, PL, GrossPL, High and Low that a broker left unset; sets OfferID.
  void updOnOffer2Open(CTblOffer* offer, CTblOffer* rateOffer);
  // Completes this closed record from the stored open record of the same trade.
  void updOnOpen2Closed(CTblTrade* open);
  // Recomputes PL from Open and Close for a buy or a sell.
  void updPL(double pointSize);
  // Widens High and Low to the price (a Low of 0 is never lowered).
  void setHighLow(double price);
  // Widens High and Low to the prices, recording the time of each change.
  void setHighLow(double high, double low, time_t t);
  // Records the summed profit of the open trades; the maximum only ever rises.
  void setSumPL(double sum, int count, time_t t);
  // The largest favourable excursion as a price difference.
  double getMaxPL() const;
  // PL, or 0 while unset.
  double getValidPL() const { return PL == DBL_MAX ? 0 : PL; }
  // GrossPL, or 0 while unset.
  double getValidGrossPL() const { return GrossPL == DBL_MAX ? 0 : GrossPL; }

  // --- Statements of table `Trade` (key TradeID, AccountID) ---

  // SELECT of the trade's row.
  std::string getSelSql() const;
  // DELETE of the trade's row.
  std::string getDelSql() const;
  // INSERT of the whole row, stamps included.
  std::string getInsSql() const;
  // UPDATE of the whole row; empty order ids do not overwrite stored ones.
  std::string getUpdSql() const;
  // UPDATE of the named columns only (unknown names skipped); empty text for an empty list.
  std::string getUpdSql(std::vector<std::string>& columns) const;
  // What getUpdSql() (getUpdSql(columns)) sets, without the stamps every update changes: its
  // column assignments, each followed by ","; empty when it sets no column.
  std::string getUpdValues() const;
  std::string getUpdValues(const std::vector<std::string>& columns) const;

  // --- Accessors: texts are set from C texts (null as empty) and returned as copies ---
  std::string getTradeID() const { return TradeID; }
  void setTradeID(const char* v) { TradeID = text(v); }
  std::string getAccountID() const { return AccountID; }
  void setAccountID(const char* v) { AccountID = text(v); }
  std::string getOfferID() const { return OfferID; }
  void setOfferID(const char* v) { OfferID = text(v); }
  std::string getInstrument() const { return Instrument; }
  void setInstrument(const char* v) { Instrument = text(v); }
  double getAmount() const { return Amount; }
  void setAmount(double v) { Amount = v; }
  std::string getBS() const { return BS; }
  void setBS(const char* v) { BS = text(v); }
  // True exactly when BS is "B".
  bool isBuy() const { return BS == "B"; }
  // "Buy" for "B", "Sell" for "S", empty otherwise.
  std::string getBSText() const;
  double getOpen() const { return Open; }
  void setOpen(double v) { Open = v; }
  double getClose() const { return Close; }
  void setClose(double v) { Close = v; }
  double getStop() const { return Stop; }
  void setStop(double v) { Stop = v; }
  double getUntTrlMove() const { return UntTrlMove; }
  void setUntTrlMove(double v) { UntTrlMove = v; }
  double getLimit() const { return Limit; }
  void setLimit(double v) { Limit = v; }
  double getHigh() const { return High; }
  void setHigh(double v) { High = v; }
  double getLow() const { return Low; }
  void setLow(double v) { Low = v; }
  double getPL() const { return PL; }
  void setPL(double v) { PL = v; }
  double getGrossPL() const { return GrossPL; }
  void setGrossPL(double v) { GrossPL = v; }
  double getCom() const { return Com; }
  void setCom(double v) { Com = v; }
  double getInt() const { return Int; }
  void setInt(double v) { Int = v; }
  time_t getOpenTime() const { return OpenTime; }
  void setOpenTime(time_t v) { OpenTime = v; }
  time_t getCloseTime() const { return CloseTime; }
  void setCloseTime(time_t v) { CloseTime = v; }
  time_t getLowTime() const { return LowTime; }
  void setLowTime(time_t v) { LowTime = v; }
  time_t getHighTime() const { return HighTime; }
  void setHighTime(time_t v) { HighTime = v; }
  std::string getKind() const { return Kind; }
  void setKind(const char* v) { Kind = text(v); }
  std::string getQuoteID() const { return QuoteID; }
  void setQuoteID(const char* v) { QuoteID = text(v); }
  std::string getOpenOrderID() const { return OpenOrderID; }
  void setOpenOrderID(const char* v) { OpenOrderID = text(v); }
  std::string getOpenOrderReqID() const { return OpenOrderReqID; }
  void setOpenOrderReqID(const char* v) { OpenOrderReqID = text(v); }
  std::string getCloseOrderID() const { return CloseOrderID; }
  void setCloseOrderID(const char* v) { CloseOrderID = text(v); }
  std::string getCloseOrderReqID() const { return CloseOrderReqID; }
  void setCloseOrderReqID(const char* v) { CloseOrderReqID = text(v); }
  std::string getStopOrderID() const { return StopOrderID; }
  void setStopOrderID(const char* v) { StopOrderID = text(v); }
  std::string getStopOrderReqID() const { return StopOrderReqID; }
  void setStopOrderReqID(const char* v) { StopOrderReqID = text(v); }
  std::string getLimitOrderID() const { return LimitOrderID; }
  void setLimitOrderID(const char* v) { LimitOrderID = text(v); }
  std::string getLimitOrderReqID() const { return LimitOrderReqID; }
  void setLimitOrderReqID(const char* v) { LimitOrderReqID = text(v); }
  int getStatusKbn() const { return StatusKbn; }
  void setStatusKbn(int v) { StatusKbn = v; }
  std::string getLoginId() const { return LoginId; }
  void setLoginId(const char* v) { LoginId = text(v); }
  std::string getReserve() const { return Reserve; }
  void setReserve(const char* v) { Reserve = text(v); }
  double getMaxSumPL() const { return MaxSumPL; }
  void setMaxSumPL(double v) { MaxSumPL = v; }
  int getMaxSumPLCount() const { return MaxSumPLCount; }
  void setMaxSumPLCount(int v) { MaxSumPLCount = v; }
  time_t getMaxSumPLTime() const { return MaxSumPLTime; }
  void setMaxSumPLTime(time_t v) { MaxSumPLTime = v; }
  double getCurSumPL() const { return CurSumPL; }
  void setCurSumPL(double v) { CurSumPL = v; }
  int getCurSumPLCount() const { return CurSumPLCount; }
  void setCurSumPLCount(int v) { CurSumPLCount = v; }

 protected:
  // The fields of the trade's own JSON text; StatusKbn 2; the other fields keep their values.
  int readJson(picojson::object& obj) override;

 private:
  static std::string text(const char* v) { return v != nullptr ? v : ""; }
  // Stores a computed profit figure into PL or GrossPL unless it is not finite; then the
  // field keeps its figure (0 when it had none) and the refusal is logged.
  void storeFigure(double& field, double value, const char* name);
  // GrossPL from PL: PL itself when the rate is exactly 1.0, else converted to money.
  void grossFromPL(CTblOffer* offer, CTblOffer* rateOffer);
  // The UPDATE of the trade's row that sets the assignments, then the stamps.
  std::string updateOf(const std::string& sets) const;

  // The trade's fields. Unsynchronised: the store guards the trades it holds with its trade
  // locks, and a trade handed to another thread is a copy the receiver owns.
  std::string TradeID;
  std::string AccountID;
  std::string OfferID;
  std::string Instrument;
  double Amount;
  std::string BS;
  double Open;
  double Close;
  double Stop;
  double UntTrlMove;
  double Limit;
  double High;
  double Low;
  double PL;       // points; DBL_MAX while unset
  double GrossPL;  // account currency; DBL_MAX while unset
  double Com;
  double Int;
  time_t OpenTime;
  time_t CloseTime;  // 0 while open
  std::string Kind;
  std::string QuoteID;
  std::string OpenOrderID;
  std::string OpenOrderReqID;
  std::string CloseOrderID;
  std::string CloseOrderReqID;
  std::string StopOrderID;
  std::string StopOrderReqID;
  std::string LimitOrderID;
  std::string LimitOrderReqID;
  int StatusKbn;
  std::string LoginId;
  std::string Reserve;

  // Running figures the strategies keep on the trade.
  double MaxSumPL;
  int MaxSumPLCount;
  time_t MaxSumPLTime;
  double CurSumPL;
  int CurSumPLCount;
  time_t LowTime;
  time_t HighTime;
};

#endif  // QUILLMAR_CORE_RECORDS_TBL_TRADE_H_
