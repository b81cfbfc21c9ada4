// The implementation plan of one account for one instrument: up to 20 free parameter texts
// that the strategies read, with its dump, JSON text and table `ImplPlan` statements.
#ifndef QUILLMAR_CORE_RECORDS_TBL_IMPL_PLAN_H_
#define QUILLMAR_CORE_RECORDS_TBL_IMPL_PLAN_H_

#include <string>
#include <vector>

#include "core/records/tbl_base.h"
#include "core/records/tbl_row.h"

class CTag;

class CTblImplPlan : public CTblBase {
 public:
  // Most parameters a plan holds.
  static constexpr int kMaxParams = 20;

  // No parameters, empty texts, StatusKbn 1.
  CTblImplPlan();
  // Every field of the other plan; count 1, position -1.
  CTblImplPlan(const CTblImplPlan& other) = default;
  // A row of table `ImplPlan`: always 20 parameters, a missing column giving an empty text.
  explicit CTblImplPlan(const CTblRow& row);
  ~CTblImplPlan() override;

  // A new plan from a configuration element (symbol, ip1 to ip20, loginid), one reference for
  // the caller; null when the element has no symbol.
  static CTblImplPlan* valueOfParam(CTag* tag);

  int64_t release() override;
  std::string toString() const override;
  std::string toJsonText() const override;

  // Instrument with every "/" replaced by "-".
  std::string getInstrumentA() const;

  // Complete statements for table `ImplPlan`, keyed by AccountID and Symbol.
  std::string getSelSql() const;
  std::string getInsSql() const;
  std::string getUpdSql() const;
  std::string getDelSql() const;

  std::string getAccountID() const { return AccountID; }
  void setAccountID(const char* v) { AccountID = v != nullptr ? v : ""; }
  std::string getInstrument() const { return Instrument; }
  void setInstrument(const char* v) { Instrument = v != nullptr ? v : ""; }
  int getStatusKbn() const { return StatusKbn; }
  void setStatusKbn(int v) { StatusKbn = v; }
  std::string getLoginId() const { return LoginId; }
  void setLoginId(const char* v) { LoginId = v != nullptr ? v : ""; }

  // The parameters in order (IP1 first), read directly by the script functions; at most
  // kMaxParams entries.
  std::vector<std::string> IP;

 private:
  // The n-th parameter (0-based), empty when the plan does not hold it.
  std::string param(int n) const;
  // The key condition shared by select, update and delete.
  std::string keyCondition() const;

  // The plan's identity and audit user.
  std::string AccountID;
  std::string Instrument;
  int StatusKbn;
  std::string LoginId;
};

#endif  // QUILLMAR_CORE_RECORDS_TBL_IMPL_PLAN_H_
