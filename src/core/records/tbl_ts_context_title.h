// A stored set of signal names (table `TsContextTitle`), keyed by the digest of the title text,
// so that each context row keeps only the set's number.
#ifndef QUILLMAR_CORE_RECORDS_TBL_TS_CONTEXT_TITLE_H_
#define QUILLMAR_CORE_RECORDS_TBL_TS_CONTEXT_TITLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/records/tbl_base.h"
#include "core/records/tbl_row.h"

class CTblTsContextTitle : public CTblBase {
 public:
  // The table's number of title columns T1 ... T40.
  static constexpr size_t kTitleColumns = 40;

  // TitleSeq 0, empty texts, no titles.
  CTblTsContextTitle();
  // TitleSeq, TitleMd5 and the titles copied; LoginId empty; count 1, position -1.
  CTblTsContextTitle(const CTblTsContextTitle& other);
  CTblTsContextTitle& operator=(const CTblTsContextTitle&) = delete;
  // A row of table `TsContextTitle`: TitleSeq, TitleMd5 and exactly 40 titles.
  explicit CTblTsContextTitle(const CTblRow& row);
  ~CTblTsContextTitle() override;

  // Drops one reference and deletes the set at zero; returns the new count.
  int64_t release() override;

  int getTitleSeq() const { return TitleSeq; }
  void setTitleSeq(int v) { TitleSeq = v; }
  std::string getTitleMd5() const { return TitleMd5; }
  void setTitleMd5(const char* v) { TitleMd5 = v != nullptr ? v : ""; }
  std::string getLoginId() const { return LoginId; }
  void setLoginId(const char* v) { LoginId = v != nullptr ? v : ""; }

  // Sets TitleMd5 to the project digest (CMD5) of the whole text, 32 lower-case hex digits.
  void setTitle2Md5(const std::string& text);
  // Replaces the titles by the text split at commas (empty text: none; a trailing comma: a
  // trailing empty title).
  void setTitles(const char* text);
  // The titles joined by commas up to the last non-empty one; empty when all are empty.
  std::string getTitles() const;
  // The titles held, in column order.
  const std::vector<std::string>& getTitleList() const { return m_titles; }

  // Statements of table `TsContextTitle` (key TitleMd5). Titles beyond the 40th have no
  // column: they are left out and that is logged.
  std::string getSelSql() const;
  // INSERT with NULL as TitleSeq, so that the database numbers the row.
  std::string getInsSql() const;
  std::string getUpdSql() const;
  std::string getDelSql() const;

 private:
  // The titles that have a column; logs when some are left out.
  size_t storedTitleCount() const;

  // The set's members. Unsynchronised: held by one thread at a time.
  int32_t TitleSeq;
  std::string TitleMd5;
  std::string LoginId;
  std::vector<std::string> m_titles;
};

#endif  // QUILLMAR_CORE_RECORDS_TBL_TS_CONTEXT_TITLE_H_
