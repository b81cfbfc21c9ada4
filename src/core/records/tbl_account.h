// The trading account: balance, equity, margins, profit and loss and a few broker texts,
// with its dump, XML, shared-memory JSON and the SQL statements of table `Account`.
#ifndef QUILLMAR_CORE_RECORDS_TBL_ACCOUNT_H_
#define QUILLMAR_CORE_RECORDS_TBL_ACCOUNT_H_

#include <string>

#include "core/records/json_value.h"
#include "core/records/plain_tbl_account.h"
#include "core/records/tbl_base.h"
#include "core/records/tbl_row.h"

class CTag;

class CTblAccount : public CTblBase {
 public:
  // Every field at its default.
  CTblAccount();
  // Every field of the other account, LoginId included; count 1, position -1.
  CTblAccount(const CTblAccount& other) = default;
  // A row of table `Account`; StatusKbn 1.
  explicit CTblAccount(const CTblRow& row);
  // A broker's JSON answer; tag names the members. *status is 0 when AccountID was read,
  // else -1; the record is built either way. StatusKbn 1.
  CTblAccount(picojson::object& obj, CTag* tag, int* status);
  // The plain plugin record; StatusKbn 2.
  explicit CTblAccount(const TblAccount& rec);
  // The record's own JSON text (toJsonText); throws std::runtime_error for a missing or
  // mistyped member. StatusKbn 2.
  explicit CTblAccount(picojson::object& obj);
  ~CTblAccount() override;

  int64_t release() override;
  std::string toString() const override;
  std::string toXmlText() const override;
  std::string toJsonText() const override;

  // Resets the figures, Hedging "N", Currency empty, StatusKbn 1; ids and names stay.
  void init();
  // The account type as a word ("32", "36", "38"); any other code as it is.
  std::string getKindText() const;
  // The record kind's name, "account".
  static const char* getCaption() { return "account"; }

  // Complete statements for table `Account`, keyed by AccountID.
  std::string getSelSql() const;
  std::string getInsSql() const;
  std::string getUpdSql() const;
  std::string getDelSql() const;

  // Accessors: texts are set from C texts and returned as copies.
  std::string getAccountID() const { return AccountID; }
  void setAccountID(const char* v) { AccountID = v != nullptr ? v : ""; }
  std::string getAccountName() const { return AccountName; }
  void setAccountName(const char* v) { AccountName = v != nullptr ? v : ""; }
  double getBalance() const { return Balance; }
  void setBalance(double v) { Balance = v; }
  double getEquity() const { return Equity; }
  void setEquity(double v) { Equity = v; }
  double getDayPL() const { return DayPL; }
  void setDayPL(double v) { DayPL = v; }
  double getNontrdEqty() const { return NontrdEqty; }
  void setNontrdEqty(double v) { NontrdEqty = v; }
  double getM2MEquity() const { return M2MEquity; }
  void setM2MEquity(double v) { M2MEquity = v; }
  double getUsedMargin() const { return UsedMargin; }
  void setUsedMargin(double v) { UsedMargin = v; }
  double getUsableMargin() const { return UsableMargin; }
  void setUsableMargin(double v) { UsableMargin = v; }
  double getGrossPL() const { return GrossPL; }
  void setGrossPL(double v) { GrossPL = v; }
  std::string getKind() const { return Kind; }
  void setKind(const char* v) { Kind = v != nullptr ? v : ""; }
  std::string getMarginCall() const { return MarginCall; }
  void setMarginCall(const char* v) { MarginCall = v != nullptr ? v : ""; }
  bool getIsUnderMarginCall() const { return IsUnderMarginCall; }
  void setIsUnderMarginCall(bool v) { IsUnderMarginCall = v; }
  std::string getHedging() const { return Hedging; }
  void setHedging(const char* v) { Hedging = v != nullptr ? v : ""; }
  int getAmountLimit() const { return AmountLimit; }
  void setAmountLimit(int v) { AmountLimit = v; }
  int getBaseUnitSize() const { return BaseUnitSize; }
  void setBaseUnitSize(int v) { BaseUnitSize = v; }
  int getUsableMarginInPercentage() const { return UsableMarginInPercentage; }
  void setUsableMarginInPercentage(int v) { UsableMarginInPercentage = v; }
  int getUsableMaintMarginInPercentage() const { return UsableMaintMarginInPercentage; }
  void setUsableMaintMarginInPercentage(int v) { UsableMaintMarginInPercentage = v; }
  int getStatusKbn() const { return StatusKbn; }
  void setStatusKbn(int v) { StatusKbn = v; }
  std::string getLoginId() const { return LoginId; }
  void setLoginId(const char* v) { LoginId = v != nullptr ? v : ""; }
  double getMarginRate() const { return MarginRate; }
  void setMarginRate(double v) { MarginRate = v; }
  std::string getCurrency() const { return Currency; }
  void setCurrency(const char* v) { Currency = v != nullptr ? v : ""; }
  std::string getBroker() const { return Broker; }
  void setBroker(const char* v) { Broker = v != nullptr ? v : ""; }
  std::string getReserve() const { return Reserve; }
  void setReserve(const char* v) { Reserve = v != nullptr ? v : ""; }

 protected:
  // The fields of the record's own JSON text; StatusKbn 2.
  int readJson(picojson::object& obj) override;

 private:
  // The account's fields; guarded by the store's accounts lock while the store holds it.
  std::string AccountID;
  std::string AccountName;
  double Balance;
  double Equity;
  double DayPL;
  double NontrdEqty;
  double M2MEquity;
  double UsedMargin;
  double UsableMargin;
  double GrossPL;
  std::string Kind;
  std::string MarginCall;
  bool IsUnderMarginCall;
  std::string Hedging;
  int AmountLimit;
  int BaseUnitSize;
  int UsableMarginInPercentage;
  int UsableMaintMarginInPercentage;
  int StatusKbn;
  std::string LoginId;
  double MarginRate;
  std::string Currency;
  std::string Broker;
  std::string Reserve;
};

#endif  // QUILLMAR_CORE_RECORDS_TBL_ACCOUNT_H_
