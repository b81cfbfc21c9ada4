// Summary record: defaults, accessors and the dump.
#include "core/records/tbl_summary.h"

#include <gtest/gtest.h>

TEST(TblSummary, NewSummaryDumpsHeaderAndZeros) {
  // The summary is created on the heap and ended with release(), which the test expects to return
  // 0.
  CTblSummary* summary = new CTblSummary();
  EXPECT_EQ(summary->getStatusKbn(), 1);
  EXPECT_EQ(summary->getPos(), -1);
  // The dump is a header followed by six name-value lines, with numbers printed to six decimals.
  // An empty text leaves nothing after the colon.
  EXPECT_EQ(summary->toString(),
            "\n>>>> [Summary] <<<<\nOfferID: \nInstrument: \nSellNetPL: 0.000000"
            "\nSellAmount: 0.000000\nBuyNetPL: 0.000000\nBuyAmount: 0.000000");
  EXPECT_EQ(summary->release(), 0);
}

TEST(TblSummary, DumpShowsOnlyItsSixFields) {
  CTblSummary summary;
  summary.setOfferID("7");
  summary.setInstrument("EUR/USD");
  summary.setSellAmount(10000);
  summary.setBuyNetPL(-12.5);
  summary.setSellNetPL(3.25);
  summary.setBuyAmount(2000);
  summary.setGrossPL(99);  // not part of the dump
  // The dump order is fixed, sell net PL before sell amount and then the buy pair, whatever order
  // the setters ran in.
  EXPECT_EQ(summary.toString(),
            "\n>>>> [Summary] <<<<\nOfferID: 7\nInstrument: EUR/USD\nSellNetPL: 3.250000"
            "\nSellAmount: 10000.000000\nBuyNetPL: -12.500000\nBuyAmount: 2000.000000");
  EXPECT_EQ(summary.getGrossPL(), 99);
}

TEST(TblSummary, AccessorsKeepTheirValues) {
  CTblSummary summary;
  summary.setDefaultSortOrder(4);
  summary.setSellAvgOpen(1.1);
  summary.setBuyClose(1.2);
  summary.setSellClose(1.3);
  summary.setBuyAvgOpen(1.4);
  summary.setAmount(5);
  summary.setNetPL(-6);
  summary.setSellNetPLPip(7.5);
  summary.setBuyNetPLPip(-8.5);
  summary.setStatusKbn(9);
  // A null offer id is stored as an empty text rather than failing.
  summary.setOfferID(nullptr);
  EXPECT_EQ(summary.getDefaultSortOrder(), 4);
  EXPECT_EQ(summary.getSellAvgOpen(), 1.1);
  EXPECT_EQ(summary.getBuyClose(), 1.2);
  EXPECT_EQ(summary.getSellClose(), 1.3);
  EXPECT_EQ(summary.getBuyAvgOpen(), 1.4);
  EXPECT_EQ(summary.getAmount(), 5);
  EXPECT_EQ(summary.getNetPL(), -6);
  EXPECT_EQ(summary.getSellNetPLPip(), 7.5);
  EXPECT_EQ(summary.getBuyNetPLPip(), -8.5);
  EXPECT_EQ(summary.getStatusKbn(), 9);
  EXPECT_EQ(summary.getOfferID(), "");
}
