// The waiting-order text of the virtual account's Order rows: what the writer writes reads back
// as the same kinds and step, and any other text is refused with the order left as it was.
#include "core/connectors/waiting_order.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/records/tbl_order.h"

namespace {

TEST(WaitingOrderTest, WrittenTextsReadBackAsTheyWere) {
  struct Case {
    int typeStop;
    int typeLimit;
    int step;
    const char* text;  // what the writer writes
    int readStop;      // the kinds read back
    int readLimit;
  };
  const Case cases[] = {
      {0, 0, 0, "wait:0;0;0", 0, 0},
      {1, 1, 3, "wait:1;1;3", 1, 1},
      {3, 2, -30, "wait:3;2;-30", 3, 2},
      {2, 3, INT_MAX, "wait:2;3;2147483647", 2, 3},
      {1, 0, INT_MIN, "wait:1;0;-2147483648", 1, 0},
      // A kind without a name fills as a distance, as kind 2 does, and is written so.
      {9, -7, 5, "wait:2;2;5", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CTblOrder written;
    written.setTypeStop(c.typeStop);
    written.setTypeLimit(c.typeLimit);
    written.setUntTrlMove(static_cast<double>(c.step));
    const std::string text = waitingOrderText(written);
    EXPECT_EQ(c.text, text);

    CTblOrder read;
    read.setReserve(text.c_str());
    ASSERT_TRUE(readWaitingOrderText(&read));
    EXPECT_EQ(c.readStop, read.getTypeStop());
    EXPECT_EQ(c.readLimit, read.getTypeLimit());
    EXPECT_EQ(static_cast<double>(c.step), read.getUntTrlMove());
  }
}

TEST(WaitingOrderTest, TextsTheWriterNeverWritesAreRefused) {
  const char* const texts[] = {
      "wait:9;-7;0",                    // kinds that do not exist
      "wait:99999999999;1;0",           // a kind beyond an int
      "wait:4294967298;1;0",            // a kind that wraps to 2
      "wait:1;1;99999999999999999999",  // a step beyond its type
      // Steps beyond the engine's int: a double reads the first as ...992, and the writer
      // would print the second as -9223372036854775808.
      "wait:2;0;9007199254740993",
      "wait:0;0;9223372036854775807",
      "wait:1;1;2147483648",
      "wait:1;1;-2147483649",
      "wait:+1;-0;+0",                  // signs the writer never prints
      "wait: 1; 1; 0",                  // blanks
      "wait:01;1;0",                    // a leading zero
      "wait:1;1",                       // a number short
      "wait:1;1;0;",                    // something after the step
      "wait:1;1;0 ",
      "wait:1;1;",
      "wait:;1;0",
      "wait:1;1;0x10",
      "wait:1;1;1.5",
      "Wait:1;1;0",
      "",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    CTblOrder order;
    order.setTypeStop(3);
    order.setTypeLimit(2);
    order.setUntTrlMove(4);
    order.setReserve(text);
    EXPECT_FALSE(readWaitingOrderText(&order));
    // Nothing changed.
    EXPECT_EQ(3, order.getTypeStop());
    EXPECT_EQ(2, order.getTypeLimit());
    EXPECT_EQ(4, order.getUntTrlMove());
  }
  EXPECT_FALSE(readWaitingOrderText(nullptr));
}

}  // namespace
