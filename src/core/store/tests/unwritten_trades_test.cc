// The stop's account of unwritten trades: counted by kind, the first ten ids of each listed.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/store/unwritten_trades.h"

namespace {

// One trade as handed to add: its id, its account and whether it lacks a row in the Trade table.
struct Noted {
  std::string id;
  std::string account;
  bool withoutRow;
};

// Gives n trades of one kind with ids numbered from 10, so "N" and 12 give N10 to N21; every id
// then has two digits and sorts as text in the order it was made.
std::vector<Noted> many(const char* prefix, int n, bool withoutRow) {
  std::vector<Noted> trades;
  for (int i = 0; i < n; ++i) trades.push_back({prefix + std::to_string(10 + i), "a", withoutRow});
  return trades;
}

// The cases show how describe works: the ids of a kind are sorted (T2, T1 lists as T1, T2), a
// trade noted both ways counts once as without a row, one id in two accounts counts twice, and
// past ten the rest become "and 2 more".
TEST(UnwrittenTrades, DescribesEachKindWithItsFirstTenIds) {
  const struct Case {
    const char* what;
    std::vector<Noted> trades;
    std::string text;
  } cases[] = {
      {"none", {}, "0 trade(s) unwritten"},
      {"without a row only", {{"T2", "a", true}, {"T1", "a", true}},
       "2 trade(s) unwritten: 2 without a row in the Trade table (T1, T2)"},
      {"a change only", {{"T1", "a", false}},
       "1 trade(s) unwritten: 1 whose close or other change is not written (T1)"},
      {"both kinds", {{"T1", "a", false}, {"T2", "a", true}},
       "2 trade(s) unwritten: 1 without a row in the Trade table (T2), 1 whose close or other "
       "change is not written (T1)"},
      {"noted both ways: without a row", {{"T1", "a", false}, {"T1", "a", true}, {"T1", "a", false}},
       "1 trade(s) unwritten: 1 without a row in the Trade table (T1)"},
      {"one id in two accounts: two trades", {{"T1", "a", false}, {"T1", "b", false}},
       "2 trade(s) unwritten: 2 whose close or other change is not written (T1, T1)"},
      {"ten listed in full", many("N", 10, true),
       "10 trade(s) unwritten: 10 without a row in the Trade table (N10, N11, N12, N13, N14, N15, "
       "N16, N17, N18, N19)"},
      {"more than ten", many("C", 12, false),
       "12 trade(s) unwritten: 12 whose close or other change is not written (C10, C11, C12, C13, "
       "C14, C15, C16, C17, C18, C19 and 2 more)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CUnwrittenTrades unwritten;
    for (const Noted& t : c.trades) unwritten.add(t.id, t.account, t.withoutRow);
    EXPECT_EQ(c.text, unwritten.describe());
  }
}

}  // namespace
