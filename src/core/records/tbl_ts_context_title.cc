// Strategy context title record: digest, title list and table statements.
#include "core/records/tbl_ts_context_title.h"

#include "common/date.h"
#include "common/ext_fun.h"
#include "common/md5.h"
#include "core/records/record_log.h"
#include "core/records/text_escape.h"

namespace {

// Every text in the statements, the digest key included, is quoted here.
std::string lit(const std::string& text) { return CTextEscape::sqlQuoted(text); }
// Index 0 gives "T1", with no backquotes: the row constructor uses the bare name, and getUpdSql
// adds them.
std::string titleColumn(size_t i) { return "T" + CExtFun::intToStr(static_cast<int>(i + 1)); }

}  // namespace

CTblTsContextTitle::CTblTsContextTitle() : TitleSeq(0) {}

CTblTsContextTitle::CTblTsContextTitle(const CTblTsContextTitle& other)
    : CTblBase(other), TitleSeq(other.TitleSeq), TitleMd5(other.TitleMd5), m_titles(other.m_titles) {}

// This always reads 40 titles, so the empty columns behind a shorter set come back as empty
// titles, which getTitles drops.
CTblTsContextTitle::CTblTsContextTitle(const CTblRow& row) : CTblTsContextTitle() {
  TitleSeq = row.getInt("TitleSeq");
  TitleMd5 = row["TitleMd5"];
  for (size_t i = 0; i < kTitleColumns; ++i) m_titles.push_back(row[titleColumn(i).c_str()]);
}

CTblTsContextTitle::~CTblTsContextTitle() = default;

int64_t CTblTsContextTitle::release() {
  int64_t n = subRef();
  if (n == 0) delete this;
  return n;
}

// The digest covers the raw bytes of the whole text. setTitles does not touch TitleMd5, so the key
// and the titles match only when both are given the same text.
void CTblTsContextTitle::setTitle2Md5(const std::string& text) {
  CMD5 digest;
  digest.getMD5(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  TitleMd5 = digest.toString();
}

void CTblTsContextTitle::setTitles(const char* text) {
  CExtFun::splitStr(text != nullptr ? text : "", ",", m_titles, false);
}

// Titles "a", "", "b", "", "" give "a,,b".
std::string CTblTsContextTitle::getTitles() const {
  // An empty name in the middle belongs to the set; only the empty columns behind the last
  // name are padding.
  size_t end = m_titles.size();
  while (end > 0 && m_titles[end - 1].empty()) --end;
  std::string out;
  for (size_t i = 0; i < end; ++i) {
    if (i > 0) out += ",";
    out += m_titles[i];
  }
  return out;
}

size_t CTblTsContextTitle::storedTitleCount() const {
  size_t n = m_titles.size();
  if (n <= kTitleColumns) return n;
  CRecordLog::warn("TsContextTitle %s: %zu titles, only the first %zu are stored.",
                   TitleMd5.c_str(), n, kTitleColumns);
  return kTitleColumns;
}

std::string CTblTsContextTitle::getSelSql() const {
  return "SELECT * FROM `TsContextTitle` WHERE `TitleMd5`=" + lit(TitleMd5);
}

// The same time text serves as both the insert and the update stamp, and LoginId serves as both
// users. Columns past the titles held are written as empty texts.
std::string CTblTsContextTitle::getInsSql() const {
  size_t stored = storedTitleCount();
  std::string now = lit(CDate::getLocalTimeText(""));
  std::string sql = "INSERT INTO `TsContextTitle` VALUES (NULL," + lit(TitleMd5);
  for (size_t i = 0; i < kTitleColumns; ++i) {
    sql += "," + lit(i < stored ? m_titles[i] : std::string());
  }
  sql += "," + lit(LoginId) + "," + now + "," + lit(LoginId) + "," + now + ")";
  return sql;
}

// Each title assignment ends with a comma and the stamps follow it, so no comma dangles. Title
// columns past those held keep their stored text.
std::string CTblTsContextTitle::getUpdSql() const {
  size_t stored = storedTitleCount();
  std::string sql = "UPDATE `TsContextTitle` SET ";
  for (size_t i = 0; i < stored; ++i) sql += "`" + titleColumn(i) + "`=" + lit(m_titles[i]) + ",";
  sql += "`upd_user_id`=" + lit(LoginId) + ",`upd_datetime`=" +
         lit(CDate::getLocalTimeText("")) + " WHERE `TitleMd5`=" + lit(TitleMd5);
  return sql;
}

std::string CTblTsContextTitle::getDelSql() const {
  return "DELETE FROM `TsContextTitle` WHERE `TitleMd5`=" + lit(TitleMd5);
}
