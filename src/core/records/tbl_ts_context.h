// A strategy context: the named signal values and strategy names a strategy attaches to an
// opening order, kept with the trade in memory and in table `TsContext`. The signal block
// `_indicator` is also built on its own by the script engines.
#ifndef QUILLMAR_CORE_RECORDS_TBL_TS_CONTEXT_H_
#define QUILLMAR_CORE_RECORDS_TBL_TS_CONTEXT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/records/tbl_base.h"
#include "core/records/tbl_row.h"

// The signal block: a class, comma-separated signal names and one value per name.
struct _indicator {
  std::string Class;           // context class; part of the table key
  std::string Title;           // signal names joined by commas, in the order of the values
  int32_t TitleSeq = 0;        // number of the stored title set; 0 until saved or loaded
  std::vector<double> values;  // the signal values
  std::string Note;            // free note of the strategy

  // Cuts the values to the number of names in Title when they outnumber them.
  void alignSignalTitle();
  // Sets map[name] to the "%f" text of the value of the same index, for as many pairs as
  // both lists have; other entries stay.
  void signal2map(std::map<std::string, std::string>& map) const;
  // "\n[" Class "]", then "\n" name ": " value for each pair.
  std::string toString() const;
};

class CTblTsContext : public CTblBase {
 public:
  // The table's number of value columns C1 ... C40.
  static constexpr size_t kValueColumns = 40;

  // Texts empty, no values, TitleSeq 0, StatusKbn 1.
  CTblTsContext();
  // Every member copied, values and LoginId included; count 1, position -1.
  CTblTsContext(const CTblTsContext& other) = default;
  CTblTsContext& operator=(const CTblTsContext&) = delete;
  // A row of table `TsContext`: the texts, TitleSeq and exactly 40 values; Title and LoginId
  // empty, StatusKbn 1.
  explicit CTblTsContext(const CTblRow& row);
  ~CTblTsContext() override;

  // Drops one reference and deletes the context at zero; returns the new count.
  int64_t release() override;
  // The signal block's dump followed by the non-empty strategy names.
  std::string toString() const override;
  // One object with the trade id and the five strategy names as strings.
  std::string toJsonText() const override;

  // The embedded signal block, to read and change in place.
  _indicator& getIndicator() { return m_indicator; }
  // Takes Class, Title, TitleSeq and Note from the block and appends its values.
  void setIndicator(_indicator& indicator);
  // As _indicator::alignSignalTitle.
  void alignSignalTitle() { m_indicator.alignSignalTitle(); }
  // As _indicator::signal2map.
  void signal2map(std::map<std::string, std::string>& map) const { m_indicator.signal2map(map); }

  // The first context with a strategy period, its position in index; null (index = size)
  // when none has one. No reference is added by any lookup.
  static CTblTsContext* getTsContextFromList(std::vector<CTblTsContext*>* list, int& index);
  static CTblTsContext* getTsContextFromList(std::vector<CTblTsContext*>* list);
  // The first context of exactly that class; null (index = size) when there is none.
  static CTblTsContext* getTsContextFromList(std::vector<CTblTsContext*>* list, const char* cls);
  static CTblTsContext* getTsContextFromList(std::vector<CTblTsContext*>* list, const char* cls,
                                             int& index);

  // Statements of table `TsContext` (key OrderID, AccountID, Class). Values beyond the 40th
  // have no column: they are left out and that is logged.
  std::string getSelSql() const;
  // INSERT of the whole row; missing values are written as 0.
  std::string getInsSql() const;
  // UPDATE of TradeID, TitleSeq, the columns of the values held and the strategy names.
  std::string getUpdSql() const;
  std::string getDelSql() const;

  // Accessors: texts are set from C texts (null as empty) and returned as copies.
  std::string getOrderID() const { return OrderID; }
  void setOrderID(const char* v) { OrderID = text(v); }
  std::string getTradeID() const { return TradeID; }
  void setTradeID(const char* v) { TradeID = text(v); }
  std::string getAccountID() const { return AccountID; }
  void setAccountID(const char* v) { AccountID = text(v); }
  int getStatusKbn() const { return StatusKbn; }
  void setStatusKbn(int v) { StatusKbn = v; }
  std::string getTradeMethodPeriod() const { return TradeMethodPeriod; }
  void setTradeMethodPeriod(const char* v) { TradeMethodPeriod = text(v); }
  std::string getTradeMethodName() const { return TradeMethodName; }
  void setTradeMethodName(const char* v) { TradeMethodName = text(v); }
  std::string getTrailStopPeriod() const { return TrailStopPeriod; }
  void setTrailStopPeriod(const char* v) { TrailStopPeriod = text(v); }
  std::string getTrailStopName() const { return TrailStopName; }
  void setTrailStopName(const char* v) { TrailStopName = text(v); }
  std::string getTrailMoveTsName() const { return TrailMoveTsName; }
  void setTrailMoveTsName(const char* v) { TrailMoveTsName = text(v); }
  std::string getLoginId() const { return LoginId; }
  void setLoginId(const char* v) { LoginId = text(v); }

 private:
  static std::string text(const char* v) { return v != nullptr ? v : ""; }
  // The values that have a column; logs when some are left out.
  size_t storedValueCount() const;
  // The WHERE clause of the key.
  std::string keyCondition() const;

  // The context's members. Unsynchronised: the store guards the contexts it holds with its
  // context lock, and hands out copies.
  std::string OrderID;
  std::string TradeID;
  std::string AccountID;
  _indicator m_indicator;
  int StatusKbn;
  std::string TradeMethodPeriod;
  std::string TradeMethodName;
  std::string TrailStopPeriod;
  std::string TrailStopName;
  std::string TrailMoveTsName;
  std::string LoginId;
};

#endif  // QUILLMAR_CORE_RECORDS_TBL_TS_CONTEXT_H_
