// Per-offer position summary of an account: amounts, average prices and profit of each side.
#ifndef QUILLMAR_CORE_RECORDS_TBL_SUMMARY_H_
#define QUILLMAR_CORE_RECORDS_TBL_SUMMARY_H_

#include <cstdint>
#include <string>

#include "core/records/tbl_base.h"

class CTblSummary : public CTblBase {
 public:
  // Empty texts, zero figures, status 1.
  CTblSummary();
  ~CTblSummary() override = default;

  CTblSummary(const CTblSummary&) = delete;
  CTblSummary& operator=(const CTblSummary&) = delete;

  // Drops one reference; deletes the record when none is left. Returns the new count.
  int64_t release() override;

  // The dump: header, offer id, symbol and the sell and buy amounts and profits.
  std::string toString() const override;

  // Field accessors; text setters take a C text (null counts as empty).
  std::string getOfferID() const { return m_sOfferID; }
  void setOfferID(const char* value) { m_sOfferID = value ? value : ""; }
  int getDefaultSortOrder() const { return m_nDefaultSortOrder; }
  void setDefaultSortOrder(int value) { m_nDefaultSortOrder = value; }
  std::string getInstrument() const { return m_sInstrument; }
  void setInstrument(const char* value) { m_sInstrument = value ? value : ""; }
  double getSellNetPL() const { return m_dSellNetPL; }
  void setSellNetPL(double value) { m_dSellNetPL = value; }
  double getSellAmount() const { return m_dSellAmount; }
  void setSellAmount(double value) { m_dSellAmount = value; }
  double getSellAvgOpen() const { return m_dSellAvgOpen; }
  void setSellAvgOpen(double value) { m_dSellAvgOpen = value; }
  double getBuyClose() const { return m_dBuyClose; }
  void setBuyClose(double value) { m_dBuyClose = value; }
  double getSellClose() const { return m_dSellClose; }
  void setSellClose(double value) { m_dSellClose = value; }
  double getBuyAvgOpen() const { return m_dBuyAvgOpen; }
  void setBuyAvgOpen(double value) { m_dBuyAvgOpen = value; }
  double getBuyAmount() const { return m_dBuyAmount; }
  void setBuyAmount(double value) { m_dBuyAmount = value; }
  double getBuyNetPL() const { return m_dBuyNetPL; }
  void setBuyNetPL(double value) { m_dBuyNetPL = value; }
  double getAmount() const { return m_dAmount; }
  void setAmount(double value) { m_dAmount = value; }
  double getGrossPL() const { return m_dGrossPL; }
  void setGrossPL(double value) { m_dGrossPL = value; }
  double getNetPL() const { return m_dNetPL; }
  void setNetPL(double value) { m_dNetPL = value; }
  double getSellNetPLPip() const { return m_dSellNetPLPip; }
  void setSellNetPLPip(double value) { m_dSellNetPLPip = value; }
  double getBuyNetPLPip() const { return m_dBuyNetPLPip; }
  void setBuyNetPLPip(double value) { m_dBuyNetPLPip = value; }
  int getStatusKbn() const { return m_nStatusKbn; }
  void setStatusKbn(int value) { m_nStatusKbn = value; }

 private:
  // Which offer this is.
  std::string m_sOfferID;
  int32_t m_nDefaultSortOrder = 0;
  std::string m_sInstrument;

  // Figures of the two sides and the totals.
  double m_dSellNetPL = 0;
  double m_dSellAmount = 0;
  double m_dSellAvgOpen = 0;
  double m_dBuyClose = 0;
  double m_dSellClose = 0;
  double m_dBuyAvgOpen = 0;
  double m_dBuyAmount = 0;
  double m_dBuyNetPL = 0;
  double m_dAmount = 0;
  double m_dGrossPL = 0;
  double m_dNetPL = 0;
  double m_dSellNetPLPip = 0;
  double m_dBuyNetPLPip = 0;

  // Record status: 1 new, 2 changed, 9 removed.
  int32_t m_nStatusKbn = 1;
};

#endif  // QUILLMAR_CORE_RECORDS_TBL_SUMMARY_H_
