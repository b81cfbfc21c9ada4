// Column lookup of a database row and the row reading rule.
#include "core/records/tbl_row.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

TEST(TblRow, LooksUpColumnsByExactName) {
  // Two columns are named Bid, and Note has an empty value. Lookup returns the first match, and an
  // empty result cannot tell an empty value from an absent column.
  std::vector<std::string> names = {"OfferID", "Bid", "Bid", "Note"};
  std::vector<std::string> values = {"7", "1.25", "9.9", ""};
  CTblRow row(names, values);
  EXPECT_EQ("7", row["OfferID"]);
  EXPECT_EQ("1.25", row["Bid"]);  // the first of two equal names
  EXPECT_EQ("", row["offerid"]);  // case-sensitive
  EXPECT_EQ("", row["Missing"]);
  EXPECT_EQ("", row["Note"]);
  EXPECT_EQ(4u, row.size());
}

TEST(TblRow, NullAndShortRowsGiveEmptyTexts) {
  std::vector<std::string> names = {"A", "B", "C"};
  // A null pointer plays the part of SQL NULL, and this value list is one shorter than the names.
  std::vector<const char*> values = {"x", nullptr};
  CTblRow row(names, values);
  EXPECT_EQ("x", row["A"]);
  EXPECT_EQ("", row["B"]);  // SQL NULL
  EXPECT_EQ("", row["C"]);  // beyond the row's values
  EXPECT_EQ(0, row.getInt("B"));
}

TEST(TblRow, ReadsNumbersByTheRowRule) {
  std::vector<std::string> names = {"R", "I", "Junk", "Huge", "Lead"};
  std::vector<std::string> values = {"1.5e2", "-42", "abc", "99999999999", " 12x"};
  CTblRow row(names, values);
  EXPECT_DOUBLE_EQ(150.0, row.getDbl("R"));
  EXPECT_EQ(-42, row.getInt("I"));
  EXPECT_EQ(0, row.getInt("Junk"));
  EXPECT_DOUBLE_EQ(0.0, row.getDbl("Junk"));
  EXPECT_EQ(0, row.getInt("Missing"));
  // getInt clamps a number beyond int to INT_MAX, while getLng keeps it. ' 12x' reads as 12
  // because leading blanks are skipped and reading stops at the x.
  EXPECT_EQ(INT_MAX, row.getInt("Huge"));
  EXPECT_EQ(99999999999L, row.getLng("Huge"));
  EXPECT_EQ(12, row.getInt("Lead"));
}

}  // namespace
