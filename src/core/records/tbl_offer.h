// The price quote of one instrument: bid, ask, the day's range, point size, pip cost and
// time, with its dump, XML, shared-memory JSON and index entry and table `Offer` statements.
#ifndef QUILLMAR_CORE_RECORDS_TBL_OFFER_H_
#define QUILLMAR_CORE_RECORDS_TBL_OFFER_H_

#include <cmath>
#include <map>
#include <string>

#include "core/records/json_value.h"
#include "core/records/plain_tbl_price.h"
#include "core/records/tbl_base.h"
#include "core/records/tbl_row.h"

class CTag;

class CTblOffer : public CTblBase {
 public:
  // Every field at its default (PipCost and PointSize 1.0, StatusKbn 1).
  CTblOffer();
  // Every field of the other offer, StatusKbn, LoginId and Reserve included.
  CTblOffer(const CTblOffer& other) = default;
  // A row of table `Offer`; Time read as local time (-1 when missing or unreadable).
  explicit CTblOffer(const CTblRow& row);
  // Offer id, symbol, ask, bid, time and point size, in that order (ask before bid).
  CTblOffer(const char* offerId, const char* symbol, double ask, double bid, long time,
            double pointSize);
  // The plain plugin record; StatusKbn 2. A PointSize of exactly 0 stays 0 ("not given"), so
  // the connector can complete it from the configuration.
  explicit CTblOffer(const TblPrice& rec);
  // One object of a broker's answer; tag is the member-name map, instruments the dealt
  // instrument table. *status is 0 when an instrument was read, else -1.
  CTblOffer(picojson::object& obj, CTag* tag, std::map<std::string, CTag*>& instruments,
            int* status);
  // The record's own JSON text (toJsonText); throws std::runtime_error for a missing or
  // mistyped member.
  explicit CTblOffer(picojson::object& obj);
  ~CTblOffer() override;

  int64_t release() override;
  time_t getTime() const override { return Time; }
  std::string toString() const override;
  std::string toXmlText() const override;
  std::string toJsonText() const override;

  // Resets prices, interests, digits and time; PipCost and PointSize 1.0; StatusKbn 1.
  void init();
  // (Ask - Bid) / PointSize; 0 when PointSize is 0.
  double getSpread() const;
  // The cross-rate factor from this offer's quote currency through the rate offer's mid
  // price; 1.0 when rate is null or the currencies do not meet.
  double getGrossRate(CTblOffer* rate) const;
  // True when a's Instrument compares greater than or equal to b's.
  bool operator()(CTblOffer* a, CTblOffer* b) const;
  // The record kind's name, "offer".
  static const char* getCaption() { return "offer"; }
  // The entry of this offer in the offer block's index: "SYMBOL":position.
  std::string getIndexText() const;

  // Complete statements for table `Offer`, keyed by OfferID.
  std::string getSelSql() const;
  std::string getInsSql() const;
  std::string getUpdSql() const;
  std::string getDelSql() const;

  // Accessors: texts are set from C texts and returned as copies. A point size of 0 or below
  // is taken as 1.0.
  std::string getOfferID() const { return OfferID; }
  void setOfferID(const char* v) { OfferID = v != nullptr ? v : ""; }
  std::string getInstrument() const { return Instrument; }
  void setInstrument(const char* v) { Instrument = v != nullptr ? v : ""; }
  std::string getInstrumentType() const { return InstrumentType; }
  void setInstrumentType(const char* v) { InstrumentType = v != nullptr ? v : ""; }
  double getBid() const { return Bid; }
  void setBid(double v) { Bid = v; }
  double getAsk() const { return Ask; }
  void setAsk(double v) { Ask = v; }
  double getHi() const { return Hi; }
  void setHi(double v) { Hi = v; }
  double getLow() const { return Low; }
  void setLow(double v) { Low = v; }
  double getIntrS() const { return IntrS; }
  void setIntrS(double v) { IntrS = v; }
  double getIntrB() const { return IntrB; }
  void setIntrB(double v) { IntrB = v; }
  std::string getContractCurrency() const { return ContractCurrency; }
  void setContractCurrency(const char* v) { ContractCurrency = v != nullptr ? v : ""; }
  int getDigits() const { return Digits; }
  void setDigits(int v) { Digits = v; }
  double getPipCost() const { return PipCost; }
  void setPipCost(double v) { PipCost = v; }
  void setTime(long v) { Time = v; }
  std::string getBidTradable() const { return BidTradable; }
  void setBidTradable(const char* v) { BidTradable = v != nullptr ? v : ""; }
  std::string getAskTradable() const { return AskTradable; }
  void setAskTradable(const char* v) { AskTradable = v != nullptr ? v : ""; }
  double getPointSize() const { return PointSize; }
  void setPointSize(double v) { PointSize = validPointSize(v); }
  int getStatusKbn() const { return StatusKbn; }
  void setStatusKbn(int v) { StatusKbn = v; }
  std::string getLoginId() const { return LoginId; }
  void setLoginId(const char* v) { LoginId = v != nullptr ? v : ""; }
  std::string getReserve() const { return Reserve; }
  void setReserve(const char* v) { Reserve = v != nullptr ? v : ""; }

  // True when bid and ask are both finite and above 0: only such an offer can be filled,
  // valued or stored by a connector.
  bool hasPrice() const {
    return std::isfinite(Bid) && std::isfinite(Ask) && Bid > 0 && Ask > 0;
  }

  // The point size to keep: values of 0 or below (and NaN) give 1.0, which keeps the spread
  // and every figure divided by it finite.
  static double validPointSize(double v) { return v > 0 ? v : 1.0; }

 protected:
  // The fields of the record's own JSON text; the others keep their values.
  int readJson(picojson::object& obj) override;

 private:
  // The offer's fields; guarded by the store's offer lock while the store holds it.
  std::string OfferID;
  std::string Instrument;
  std::string InstrumentType;
  double Bid;
  double Ask;
  double Hi;
  double Low;
  double IntrS;
  double IntrB;
  std::string ContractCurrency;
  int Digits;
  double PipCost;
  time_t Time;
  std::string BidTradable;
  std::string AskTradable;
  double PointSize;
  int StatusKbn;
  std::string LoginId;
  std::string Reserve;
};

#endif  // QUILLMAR_CORE_RECORDS_TBL_OFFER_H_
