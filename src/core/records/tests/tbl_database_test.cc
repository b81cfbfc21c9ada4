// The records' SQL statements against the real test server: every statement runs, hostile
// texts come back byte for byte, and the row constructors read what the inserts wrote.
#include <gtest/gtest.h>

#include <string>

#include "core/records/tbl_account.h"
#include "core/records/tbl_impl_plan.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tests/record_db_test.h"

namespace {

using TblDatabase = RecordDbTest;

TEST_F(TblDatabase, Account) {
  CTblAccount a;
  a.setAccountID(key("acct'").c_str());
  a.setAccountName(kNasty);
  a.setBalance(1000.5);
  a.setUsableMarginInPercentage(42);
  a.setReserve(kNasty);
  a.setLoginId("u'1");
  // The delete runs first so that no row with this key survives from an earlier run that stopped
  // midway. Otherwise the one-row assertion after the insert could see a stale row or a second
  // one.
  exec(a.getDelSql());
  exec(a.getInsSql());
  MywRowSet rows = select(a.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  // The row constructor maps columns by the names the server returns. Reading back therefore
  // checks both the escaping in the insert and the column names the constructor expects.
  CTblAccount back(CTblRow(rows.names, rows.rows[0]));
  EXPECT_EQ(a.getAccountID(), back.getAccountID());
  EXPECT_EQ(kNasty, back.getAccountName());
  EXPECT_EQ(kNasty, back.getReserve());
  EXPECT_DOUBLE_EQ(1000.5, back.getBalance());
  EXPECT_EQ(42, back.getUsableMarginInPercentage());
  // The login id is read from the raw row under the ins_user_id column, which the insert fills
  // from setLoginId.
  EXPECT_EQ("u'1", CTblRow(rows.names, rows.rows[0])["ins_user_id"]);

  a.setAccountName("renamed");
  // The update is keyed by the same account id, so the select after it must still find exactly one
  // row, now carrying the new name.
  exec(a.getUpdSql());
  rows = select(a.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  EXPECT_EQ("renamed", CTblAccount(CTblRow(rows.names, rows.rows[0])).getAccountName());
  exec(a.getDelSql());
  // After the delete the same SELECT must return no row, which leaves the table without this key
  // again.
  EXPECT_EQ(0u, select(a.getSelSql()).rows.size());
}

TEST_F(TblDatabase, Offer) {
  CTblOffer o(key("off").c_str(), kNasty, 1.2, 1.1, 1709647629, 0.0001);
  o.setReserve(kNasty);
  o.setLoginId("u1");
  exec(o.getDelSql());
  exec(o.getInsSql());
  MywRowSet rows = select(o.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  CTblOffer back(CTblRow(rows.names, rows.rows[0]));
  EXPECT_EQ(kNasty, back.getInstrument());
  EXPECT_EQ(kNasty, back.getReserve());
  EXPECT_DOUBLE_EQ(1.2, back.getAsk());
  EXPECT_DOUBLE_EQ(0.0001, back.getPointSize());
  EXPECT_EQ(1709647629, back.getTime());
  o.setBid(1.15);
  exec(o.getUpdSql());
  rows = select(o.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  EXPECT_DOUBLE_EQ(1.15, CTblOffer(CTblRow(rows.names, rows.rows[0])).getBid());
  exec(o.getDelSql());
  EXPECT_EQ(0u, select(o.getSelSql()).rows.size());
}

TEST_F(TblDatabase, Order) {
  CTblOrder o;
  o.setOrderID(key("ord\\").c_str());
  o.setAccountID("acc'");
  o.setInstrument("EUR/USD");
  o.setStatus("a'b\\");
  o.setReserve(kNasty);
  o.setRate(1.25);
  o.setTime(1709647629);
  o.setLoginId("u1");
  exec(o.getDelSql());
  exec(o.getInsSql());
  MywRowSet rows = select(o.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  CTblOrder back(CTblRow(rows.names, rows.rows[0]));
  EXPECT_EQ(o.getOrderID(), back.getOrderID());
  EXPECT_EQ("a'b\\", back.getStatus());
  EXPECT_EQ(kNasty, back.getReserve());
  EXPECT_DOUBLE_EQ(1.25, back.getRate());
  EXPECT_EQ(1709647629, back.getTime());
  o.setStatus("done");
  exec(o.getUpdSql());
  rows = select(o.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  EXPECT_EQ("done", CTblOrder(CTblRow(rows.names, rows.rows[0])).getStatus());
  exec(o.getDelSql());
  EXPECT_EQ(0u, select(o.getSelSql()).rows.size());
}

TEST_F(TblDatabase, ImplPlan) {
  CTblImplPlan p;
  p.setAccountID(key("acc").c_str());
  p.setInstrument(kNasty);
  p.setLoginId("u1");
  // Only two parameters go in, and the insert pads the remaining parameter columns with empty
  // values.
  p.IP = {"5", kNasty};
  exec(p.getDelSql());
  exec(p.getInsSql());
  MywRowSet rows = select(p.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  CTblImplPlan back(CTblRow(rows.names, rows.rows[0]));
  // Reading back yields twenty entries although two were written. The third entry shows the
  // padding as an empty string.
  ASSERT_EQ(20u, back.IP.size());
  EXPECT_EQ("5", back.IP[0]);
  EXPECT_EQ(kNasty, back.IP[1]);
  EXPECT_EQ("", back.IP[2]);
  EXPECT_EQ(kNasty, back.getInstrument());
  p.IP = {"6"};
  // The update writes as many IP columns as the list holds, here only IP1.
  exec(p.getUpdSql());
  rows = select(p.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  CTblImplPlan changed(CTblRow(rows.names, rows.rows[0]));
  EXPECT_EQ("6", changed.IP[0]);
  EXPECT_EQ(kNasty, changed.IP[1]);  // a parameter the plan no longer holds is not touched
  exec(p.getDelSql());
  EXPECT_EQ(0u, select(p.getSelSql()).rows.size());
}

}  // namespace
