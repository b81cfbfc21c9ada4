// Support/resistance points and messages in the store.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/records/tbl_message.h"
#include "core/records/tbl_point.h"
#include "core/store/fx_data.h"
#include "core/store/tests/store_test_support.h"

using store_test::refCount;

namespace {

// Levels R1 = pivot + 1, pivot, S1 = pivot - 1 for one instrument and time.
CTblPoint* makePoint(const char* instrument, long time, double pivot) {
  // The record starts with one reference, which the caller holds until it hands the record to the
  // store or releases it.
  CTblPoint* point = new CTblPoint();
  point->setInstrument(instrument);
  point->setTime(time);
  // The three lists run in parallel: entry i of the values, types and comments describes one
  // level. With pivot 10.0 the values are 11, 10 and 9, and setPivotPos(1) marks the middle entry
  // as the pivot.
  point->PointValueList = {pivot + 1, pivot, pivot - 1};
  point->PointTypeList = {CTblPoint::POINT_RESISTANCE, CTblPoint::POINT_PIVOT,
                             CTblPoint::POINT_SUPPORT};
  point->PointCommentList = {"R1", "PIVOT", "S1"};
  point->setPivotPos(1);
  return point;
}

// The message is built with empty middle fields. Its status is set afterwards so that each test
// can make it waiting or sent.
CTblMessage* makeMail(int status) {
  CTblMessage* message = CTblMessage::valueOfSmtp("to@example.org", "", "", "subject", "body");
  message->setStatusKbn(status);
  return message;
}

}  // namespace

// Both points go into one EUR/USD list in arrival order, so index 0 is the time-100 point with
// pivot 10.0 and index 1 is the time-200 point with pivot 20.0.
TEST(FxDataPoints, LookupsByInstrumentAndIndex) {
  CFxData store;
  store.addPoint("EUR/USD", makePoint("EUR/USD", 100, 10.0), true);
  store.addPoint("EUR/USD", makePoint("EUR/USD", 200, 20.0), true);
  struct Case {
    const char* instrument;
    int index;
    double pivot;
  };
  // A pivot of 0.0 marks a miss: a negative index, an index past the end, an unknown instrument or
  // an empty one. For a miss, every getter answers null or 0.0.
  const Case cases[] = {
      {"EUR/USD", 0, 10.0}, {"EUR/USD", 1, 20.0}, {"EUR/USD", -1, 0.0},
      {"EUR/USD", 2, 0.0},  {"USD/JPY", 0, 0.0},  {"", 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.instrument) + " " + std::to_string(c.index));
    // The level getters are asked for level 1. For index 1 the pivot is 20.0, so R1 is expected at
    // 21.0 and S1 at 19.0.
    EXPECT_EQ(c.pivot == 0.0, store.getPoint(c.instrument, c.index, true) == nullptr);
    EXPECT_DOUBLE_EQ(c.pivot, store.getPivotPoint(c.instrument, c.index, true));
    EXPECT_DOUBLE_EQ(c.pivot == 0.0 ? 0.0 : c.pivot + 1,
                     store.getResistancePoint(c.instrument, 1, c.index, true));
    EXPECT_DOUBLE_EQ(c.pivot == 0.0 ? 0.0 : c.pivot - 1,
                     store.getSupportPoint(c.instrument, 1, c.index, true));
  }
  EXPECT_EQ(200, store.getStartDateOnDay("EUR/USD", true));  // the one added last
  EXPECT_EQ(0, store.getStartDateOnDay("USD/JPY", true));
  EXPECT_EQ(nullptr, store.getPointList("", true));
}

TEST(FxDataPoints, ListFormsAndOwnership) {
  CFxData store;
  // The test never releases these two records itself, so the store's list keeps them until
  // freeAllPoint runs at the end.
  std::vector<CTblPoint*> own = {makePoint("EUR/USD", 1, 1.0), makePoint("EUR/USD", 2, 2.0)};
  store.addPointList("EUR/USD", &own, true);
  EXPECT_EQ(2u, store.getPointList("EUR/USD", true)->size());
  std::vector<CTblPoint*> empty;
  // An empty vector creates no list, so the instrument still answers null afterwards.
  store.addPointList("USD/JPY", &empty, true);
  EXPECT_EQ(nullptr, store.getPointList("USD/JPY", true));

  // Mixed list: only instruments that already have a list take points.
  CTblPoint* known = makePoint("EUR/USD", 3, 3.0);
  CTblPoint* unknown = makePoint("USD/JPY", 3, 3.0);
  CTblPoint* blank = makePoint("", 3, 3.0);
  std::vector<CTblPoint*> mixed = {known, unknown, blank, nullptr};
  // The form without an instrument routes each point by its own instrument. The store skips points
  // for instruments that have no list, points with an empty instrument, and null entries, and it
  // leaves the caller's vector with all four entries.
  store.addPointList(&mixed, true);
  EXPECT_EQ(4u, mixed.size());
  EXPECT_EQ(3u, store.getPointList("EUR/USD", true)->size());
  EXPECT_EQ(nullptr, store.getPointList("USD/JPY", true));
  EXPECT_EQ(2, refCount(known));  // the store's own reference beside the caller's
  EXPECT_EQ(1, refCount(unknown));
  EXPECT_EQ(3, store.getStartDateOnDay("EUR/USD", true));
  // The caller releases every record it parsed, taken or not.
  known->release();
  unknown->release();
  blank->release();
  // The store's own reference keeps known alive after the caller's release, so index 2 still reads
  // its pivot of 3.0.
  EXPECT_DOUBLE_EQ(3.0, store.getPivotPoint("EUR/USD", 2, true));

  // freeAllPoint drops every list, so later lookups find nothing.
  store.freeAllPoint();
  EXPECT_EQ(nullptr, store.getPointList("EUR/USD", true));
}

TEST(FxDataMessages, WaitingMailsAndStatus) {
  CFxData store;
  // Status 1 is the status these tests treat as waiting, and 3 the status they treat as sent.
  CTblMessage* waiting = makeMail(1);
  CTblMessage* sent = makeMail(3);
  CTblMessage* news = makeMail(1);
  news->setContentType(1);  // not an e-mail
  store.addMessage(waiting, true);
  std::vector<CTblMessage*> more = {sent, news};
  store.addMessages(more);

  std::vector<CTblMessage*> out;
  // Only waiting is both unsent and an e-mail. The call appends its pointer and returns out's
  // size, which is 1.
  EXPECT_EQ(1, store.getNoSendSmtpMessages(out));
  EXPECT_EQ(waiting, out[0]);  // the stored record, no copy
  // The count is out's size after appending, and out was not cleared. Appending the same pointer
  // again therefore makes the count 2.
  EXPECT_EQ(2, store.getNoSendSmtpMessages(out));  // again, until its status changes
  EXPECT_FALSE(store.isAllSendedInMessage());

  // The other thread is joined before unlockMessages, so its fetch runs while this thread still
  // holds the lock and returns 0.
  store.lockMessages();  // busy lock: nothing is appended
  std::thread other([&store] {
    std::vector<CTblMessage*> list;
    EXPECT_EQ(0, store.getNoSendSmtpMessages(list));
  });
  other.join();
  store.unlockMessages();

  // Once both unsent records have status 3, no record is left that keeps isAllSendedInMessage
  // false.
  waiting->setStatusKbn(3);
  news->setStatusKbn(3);
  EXPECT_TRUE(store.isAllSendedInMessage());
  out.clear();
  EXPECT_EQ(0, store.getNoSendSmtpMessages(out));
  // This frees the stored messages. A fresh store that holds no messages counts as all sent.
  store.freeAllMessgae();
  CFxData empty;
  EXPECT_TRUE(empty.isAllSendedInMessage());
}

TEST(FxDataMessages, FreeSentMessagesKeepsTheWaitingOnes) {
  CFxData store;
  CTblMessage* sent = makeMail(3);
  CTblMessage* failed = makeMail(4);
  CTblMessage* waiting = makeMail(1);
  // The extra references let the test observe whether the store releases sent and waiting.
  sent->addRef();
  waiting->addRef();
  std::vector<CTblMessage*> list = {sent, failed, waiting};
  store.addMessages(list);
  // Only the status-3 record is removed, giving 1. The status-4 record stays in the store but is
  // not returned as waiting.
  EXPECT_EQ(1, store.freeSentMessages());
  EXPECT_EQ(1, refCount(sent));  // released by the store
  EXPECT_EQ(2, refCount(waiting));
  std::vector<CTblMessage*> out;
  EXPECT_EQ(1, store.getNoSendSmtpMessages(out));
  EXPECT_EQ(waiting, out[0]);
  sent->release();
  waiting->release();
}

// The mail thread sends and clears while other threads keep adding: nothing may be lost.
TEST(FxDataMessagesConcurrency, NoMailIsLostWhileTheMailThreadClears) {
  CFxData store;
  const int kPerProducer = 300;
  std::atomic<int> done(0);
  std::atomic<int> sentCount(0);
  std::vector<std::thread> producers;
  // Two producers post 300 waiting mails each. Meanwhile the mailer repeatedly fetches the mails,
  // marks them sent and frees the sent ones.
  for (int p = 0; p < 2; ++p) {
    producers.emplace_back([&store, &done] {
      for (int i = 0; i < kPerProducer; ++i) store.addMessage(makeMail(1), true);
      done.fetch_add(1);
    });
  }
  std::thread mailer([&store, &done, &sentCount] {
    for (;;) {
      // last is read before this round's fetch. When it is true, every producer's mail was already
      // posted, so this round's fetch can see all of it.
      const bool last = done.load() == 2;
      std::vector<CTblMessage*> mails;
      store.getNoSendSmtpMessages(mails);
      for (CTblMessage* mail : mails) mail->setStatusKbn(3);
      sentCount.fetch_add(static_cast<int>(mails.size()));
      store.freeSentMessages();
      // The loop ends only when the producers are done and no unsent mail remains, so sentCount
      // must reach exactly 2 * 300 = 600.
      if (last && store.isAllSendedInMessage()) break;
      std::this_thread::yield();
    }
  });
  for (std::thread& t : producers) t.join();
  mailer.join();
  EXPECT_EQ(2 * kPerProducer, sentCount.load());
}
