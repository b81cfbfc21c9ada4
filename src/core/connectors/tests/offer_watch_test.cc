// The stopped-feed watch on a simulated clock: what a feed shows at each pass is made from the
// pass's time, and the events the watch gives are compared with their times.
#include "core/connectors/offer_watch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Sight = COfferWatch::Sight;
using Events = std::vector<std::pair<long, COfferWatch::Event>>;

// The week of Sunday 2026-12-13 in UTC, with the default hours: open Sunday 19:00, close
// Friday 21:01.
constexpr long kSunday = 1797120000;
constexpr long kOpen = kSunday + 19 * 3600;
constexpr long kClose = kSunday + 5 * 86400 + 21 * 3600 + 60;
constexpr long kWednesday = kSunday + 3 * 86400 + 3 * 3600;
// The last quote of the week before.
constexpr long kLastFriday = kSunday - 2 * 86400 - 3 * 3600;

long weekOpened(long t) { return t >= kOpen && t < kClose ? kOpen : 0; }

// What a running feed shows at t: its server time written every beat seconds (0: never) and
// a quote every quote seconds from first on (before it, last week's quote).
Sight feed(long t, long beat, long quote, long first = kOpen) {
  Sight s;
  s.now = t;
  s.weekOpened = weekOpened(t);
  s.lastQuote = t < first ? kLastFriday : first + (t - first) / quote * quote;
  const long serverTime = beat > 0 ? t / beat * beat : 0;
  s.written = std::to_string(serverTime) + " " + std::to_string(s.lastQuote);
  return s;
}

// A pass at live's time that finds the block as it was at still's: nothing written since.
Sight stillIn(const Sight& live, const Sight& still) {
  Sight s = still;
  s.now = live.now;
  s.weekOpened = live.weekOpened;
  return s;
}

TEST(OfferWatchTest, WarnsWhenTheFeedStopsWritingNotWhenPricesAreQuiet) {
  const COfferWatch::Event F = COfferWatch::FROZEN;  // short, for the tables of events
  const COfferWatch::Event M = COfferWatch::MOVED;
  struct Case {
    const char* name;
    long from;  // first pass; the others every 10 seconds
    long to;    // last pass
    std::function<Sight(long)> at;
    Events events;
  };
  const long W = kWednesday;
  const Case cases[] = {
      {"prices every 5 min 10 s, server time every 30 s", W, W + 6 * 3600,
       [](long t) { return feed(t, 30, 310); }, {}},
      {"prices every 20 min, server time every 30 s", W, W + 6 * 3600,
       [](long t) { return feed(t, 30, 1200); }, {}},
      {"prices every 20 min and nothing else: the feed writes nothing in between", W, W + 3600,
       [W](long t) { return feed(t, 0, 1200, W); }, {{W + 300, F}, {W + 1200, M}, {W + 1500, F},
                                                     {W + 2400, M}, {W + 2700, F}, {W + 3600, M}}},
      {"the feed stops writing: one warning a stop, one all-clear a return", W, W + 4 * 3600,
       [W](long t) {
         // Silent for 20 minutes from the first hour, for 4 from the second, for 30 from the third.
         for (const auto& gap : {std::make_pair(W + 3600, W + 4800), std::make_pair(W + 7200, W + 7440),
                                 std::make_pair(W + 10800, W + 12600)}) {
           if (t >= gap.first && t < gap.second) return stillIn(feed(t, 30, 310), feed(gap.first, 30, 310));
         }
         return feed(t, 30, 310);
       },
       {{W + 3900, F}, {W + 4800, M}, {W + 11100, F}, {W + 12600, M}}},
      {"the writer ends: told at once, once; a new writer is the all-clear", W, W + 3 * 3600,
       [W](long t) {
         if (t < W + 3600 || t >= W + 7200) return feed(t, 30, 310);
         Sight s = stillIn(feed(t, 30, 310), feed(W + 3590, 30, 310));
         s.writerRuns = false;
         return s;
       },
       {{W + 3600, F}, {W + 7200, M}}},
      {"Sunday: a running feed silent until the week's first quote at 22:00", kSunday + 12 * 3600,
       kSunday + 23 * 3600,
       [](long t) {
         const long first = kSunday + 22 * 3600;
         return t < first ? stillIn(feed(t, 30, 60, first), feed(kSunday, 0, 60, first))
                          : feed(t, 30, 60, first);
       },
       {}},
      {"a writer gone over the weekend is told when the week opens", kSunday - 12 * 3600,
       kOpen + 3600,
       [](long t) {
         Sight s = stillIn(feed(t, 0, 60), feed(kSunday - 86400, 0, 60));
         s.writerRuns = false;
         return s;
       },
       {{kOpen, F}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COfferWatch watch;
    Events seen;
    for (long t = c.from; t <= c.to; t += 10) {
      const COfferWatch::Event event = watch.observe(c.at(t));
      if (event != COfferWatch::NONE) seen.emplace_back(t, event);
    }
    EXPECT_EQ(c.events, seen);
  }
}

}  // namespace
