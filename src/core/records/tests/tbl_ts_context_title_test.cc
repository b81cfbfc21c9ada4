// Title sets of strategy contexts: digest, title list, statements and rows.
#include "core/records/tbl_ts_context_title.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/md5.h"
#include "core/records/tests/record_log_capture.h"
#include "core/records/tests/test_support.h"

namespace {

// "," + count copies of the text.
std::string repeat(const std::string& text, size_t count) {
  // Gives count copies of the text, each led by a comma. For example, repeat("''", 38) pads the
  // title columns after two names.
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "," + text;
  return out;
}

// A new title set has sequence 0, an empty digest, no titles and position -1.
TEST(TblTsContextTitle, NewSet) {
  CTblTsContextTitle t;
  EXPECT_EQ(0, t.getTitleSeq());
  EXPECT_EQ("", t.getTitleMd5());
  EXPECT_EQ("", t.getTitles());
  EXPECT_TRUE(t.getTitleList().empty());
  EXPECT_EQ(-1, t.getPos());
}

// setTitle2Md5 stores the 32-character lowercase hex text of CMD5 over the given text. A trailing
// comma changes the digest, so "rsi,macd" and "rsi,macd," give different keys.
TEST(TblTsContextTitle, DigestIsTheProjectDigestOfTheWholeText) {
  CTblTsContextTitle t;
  t.setTitle2Md5("");
  // The project's own digest of no bytes, not the standard one.
  EXPECT_EQ("e4c23762ed2823a27e62a64b95c024e7", t.getTitleMd5());

  CTblTsContextTitle a, b;
  a.setTitle2Md5("rsi,macd");
  b.setTitle2Md5("rsi,macd,");
  EXPECT_NE(a.getTitleMd5(), b.getTitleMd5());
  EXPECT_EQ(32u, a.getTitleMd5().size());
  EXPECT_EQ(std::string::npos, a.getTitleMd5().find_first_not_of("0123456789abcdef"));
  // Running the same bytes straight through CMD5 gives the same text, so setTitle2Md5 adds nothing
  // around the bytes.
  CMD5 direct;
  const std::string text = "rsi,macd";
  direct.getMD5(reinterpret_cast<const unsigned char*>(text.data()),
                static_cast<int>(text.size()));
  EXPECT_EQ(direct.toString(), a.getTitleMd5());

  // A text with a NUL inside is digested whole.
  CTblTsContextTitle n;
  // The string's length of 3 keeps the NUL, and the digest differs from that of "a". The length
  // therefore comes from the string, not from a search for the first NUL.
  n.setTitle2Md5(std::string("a\0b", 3));
  CTblTsContextTitle cut;
  cut.setTitle2Md5("a");
  EXPECT_NE(cut.getTitleMd5(), n.getTitleMd5());
}

// setTitles splits at every comma and keeps empty names, so "a,b," gives three names. getTitles
// joins them back but drops trailing empty names: "a,b," joins to "a,b" and "," joins to "".
// Leading and middle empty names stay.
TEST(TblTsContextTitle, TitlesSplitAndJoin) {
  struct Case {
    const char* text;
    std::vector<std::string> titles;
    const char* joined;
  } cases[] = {
      {"", {}, ""},
      {"a,b", {"a", "b"}, "a,b"},
      {"a,b,", {"a", "b", ""}, "a,b"},
      {"a,,c", {"a", "", "c"}, "a,,c"},  // an empty name in the middle keeps the rest
      {",b", {"", "b"}, ",b"},
      {",", {"", ""}, ""},
  };
  for (const Case& c : cases) {
    CTblTsContextTitle t;
    t.setTitles(c.text);
    EXPECT_EQ(c.titles, t.getTitleList()) << c.text;
    EXPECT_EQ(c.joined, t.getTitles()) << c.text;
  }
  // A null text clears the names set before.
  CTblTsContextTitle t;
  t.setTitles("a,b");
  t.setTitles(nullptr);
  EXPECT_TRUE(t.getTitleList().empty());
}

// Copying takes the sequence, digest and titles and resets the position to -1. Unlike the context
// copy, it leaves LoginId empty.
TEST(TblTsContextTitle, CopyLeavesLoginIdEmpty) {
  CTblTsContextTitle* src = new CTblTsContextTitle();
  src->setTitleSeq(4);
  src->setTitleMd5("d");
  src->setLoginId("u1");
  src->setTitles("a,b");
  src->setPos(2);
  CTblTsContextTitle* copy = new CTblTsContextTitle(*src);
  EXPECT_EQ(4, copy->getTitleSeq());
  EXPECT_EQ("d", copy->getTitleMd5());
  EXPECT_EQ("", copy->getLoginId());
  EXPECT_EQ(src->getTitleList(), copy->getTitleList());
  EXPECT_EQ(-1, copy->getPos());
  EXPECT_EQ(0, copy->release());
  EXPECT_EQ(0, src->release());
}

// The key is TitleMd5 alone. The insert writes NULL for the sequence, the digest, forty title
// columns (two names plus 38 empty ones) and LoginId twice, each followed by the time. The update
// sets T1 to Tn only for the names held, and the quote in ma'cd becomes \'.
TEST(TblTsContextTitleSql, Statements) {
  ScopedTz tz("Asia/Tokyo");
  CTblTsContextTitle t;
  t.setTitles("rsi,ma'cd");
  t.setTitle2Md5("rsi,ma'cd");
  t.setLoginId("u1");
  const std::string md5 = t.getTitleMd5();
  const std::string key = " WHERE `TitleMd5`='" + md5 + "'";
  EXPECT_EQ("SELECT * FROM `TsContextTitle`" + key, t.getSelSql());
  EXPECT_EQ("DELETE FROM `TsContextTitle`" + key, t.getDelSql());
  expectWithNow("INSERT INTO `TsContextTitle` VALUES (NULL,'" + md5 + "','rsi','ma\\'cd'" +
                    repeat("''", 38) + ",'u1','{now}','u1','{now}')",
                [&] { return t.getInsSql(); });
  expectWithNow("UPDATE `TsContextTitle` SET `T1`='rsi',`T2`='ma\\'cd',`upd_user_id`='u1',"
                "`upd_datetime`='{now}'" +
                    key,
                [&] { return t.getUpdSql(); });

  // An empty set inserts an empty digest, forty empty titles and empty user ids.
  CTblTsContextTitle empty;
  expectWithNow("INSERT INTO `TsContextTitle` VALUES (NULL,''" + repeat("''", 40) +
                    ",'','{now}','','{now}')",
                [&] { return empty.getInsSql(); });
}

TEST(TblTsContextTitleSql, MoreThanFortyTitlesAreCutAndLogged) {
  ScopedTz tz("Asia/Tokyo");
  RecordLogCapture log;
  std::string text = "t0";
  // t0, then t1 to t41, gives 42 names. The fortieth name is t39, so t40 and t41 are the ones cut.
  for (int i = 1; i < 42; ++i) text += ",t" + std::to_string(i);
  CTblTsContextTitle t;
  t.setTitles(text.c_str());
  t.setTitle2Md5(text);
  ASSERT_EQ(42u, t.getTitleList().size());
  std::string ins = t.getInsSql();
  EXPECT_NE(std::string::npos, ins.find(",'t39','',")) << ins;  // t39 is the 40th, then LoginId
  EXPECT_EQ(std::string::npos, ins.find("'t40'")) << ins;
  std::string upd = t.getUpdSql();
  EXPECT_NE(std::string::npos, upd.find("`T40`='t39',`upd_user_id`")) << upd;
  EXPECT_EQ(std::string::npos, upd.find("`T41`")) << upd;
  std::string logged = log.text();
  EXPECT_NE(std::string::npos, logged.find("42 titles, only the first 40 are stored")) << logged;
}

// A row fills a list of exactly forty names. A missing T column leaves an empty name at its place,
// and getTitles drops trailing empties, so padding does not show. When the fifth column is missing
// but the sixth is present, the join keeps ",,".
TEST(TblTsContextTitleRow, ReadsFortyTitles) {
  struct Case {
    const char* name;
    int missing;  // title column left out of the row, 0 for none
    int last;     // last title column present
    const char* titles;
  } cases[] = {
      {"four titles then padding", 0, 4, "t1,t2,t3,t4"},
      {"fifth column missing, four present", 5, 4, "t1,t2,t3,t4"},
      {"fifth column missing in the middle", 5, 6, "t1,t2,t3,t4,,t6"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names = {"TitleSeq", "TitleMd5"};
    std::vector<std::string> values = {"31", "abc"};
    for (int i = 1; i <= 40; ++i) {
      if (i == c.missing) continue;
      names.push_back("T" + std::to_string(i));
      values.push_back(i <= c.last ? "t" + std::to_string(i) : "");
    }
    CTblRow row(names, values);
    CTblTsContextTitle t(row);
    EXPECT_EQ(31, t.getTitleSeq()) << c.name;
    EXPECT_EQ("abc", t.getTitleMd5()) << c.name;
    EXPECT_EQ("", t.getLoginId()) << c.name;
    ASSERT_EQ(40u, t.getTitleList().size()) << c.name;
    // Index 4 is T5, which is empty in every case, whether its column is missing or holds padding.
    EXPECT_EQ("", t.getTitleList()[4]) << c.name;
    EXPECT_EQ(c.titles, t.getTitles()) << c.name;
  }
}

TEST(TblTsContextTitleRow, StoredSetGivesBackItsTextAndDigest) {
  // A set saved and loaded again finds its own row: same text, same digest.
  const std::string text = "rsi,macd,atr";
  CTblTsContextTitle saved;
  saved.setTitles(text.c_str());
  saved.setTitle2Md5(text);
  std::vector<std::string> names = {"TitleSeq", "TitleMd5"};
  std::vector<std::string> values = {"5", saved.getTitleMd5()};
  // The three names fill T1 to T3, and the other 37 columns get empty texts, just as the insert
  // pads them.
  for (size_t i = 0; i < 40; ++i) {
    names.push_back("T" + std::to_string(i + 1));
    values.push_back(i < saved.getTitleList().size() ? saved.getTitleList()[i] : "");
  }
  CTblRow row(names, values);
  CTblTsContextTitle loaded(row);
  EXPECT_EQ(text, loaded.getTitles());
  CTblTsContextTitle again;
  // The joined text gives back the stored digest only because the join drops the 37 empty padding
  // names. Keeping them would add commas and change the digest.
  again.setTitle2Md5(loaded.getTitles());
  EXPECT_EQ(saved.getTitleMd5(), again.getTitleMd5());
}

}  // namespace
