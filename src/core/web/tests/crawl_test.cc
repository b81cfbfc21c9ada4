// The crawler over the test site server, the store and the test database: one pass over a list
// page with every kind of item, repeated passes, a restart, spot expiry, levels and the thread.
#include "core/web/fx_crawl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/date.h"
#include "common/page.h"
#include "common/tag.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_point.h"
#include "core/store/fx_data.h"
#include "core/store/tests/db_test_support.h"
#include "core/web/fx168_web_info.h"
#include "core/web/http.h"
#include "core/web/tests/peer_process.h"
#include "core/web/tests/web_test_support.h"

namespace {

// The level report's time as stored. SetUp deletes the RsPoint row with this time, symbol and
// source 4 before each test, so the pass test's countRows can expect exactly one row after a
// single crawl.
const char kPointTime[] = "2026-03-10 09:31:00";

// The crawl master of the test site: one list page, keywords of every kind.
std::string crawlMaster(int port) {
  // Built at run time because the site server's port is known only once it has started. The fx168
  // page carries two point keywords, one watch and one key keyword, so each kind meets an item on
  // the list. The second site's page has an empty keyword list.
  return "<crawlurl><site name=\"fx168\"><page>"
         "<url locate_tag=\"ul\" locate_attr=\"class\" locate_value=\"news\" url_tag=\"li\" "
         "time_tag=\"span\">http://127.0.0.1:" + std::to_string(port) + "/list.html</url>"
         "<keyword>"
         "<point iscrawl=\"1\" locate_tag=\"div\" locate_attr=\"class\" locate_value=\"article\" "
         "resistance=\"阻力\" support=\"支撑\">欧元/美元</point>"
         "<point iscrawl=\"1\" locate_tag=\"div\" locate_attr=\"class\" locate_value=\"article\" "
         "resistance=\"阻力\" support=\"支撑\">点位</point>"
         "<watch locate_tag=\"div\" locate_attr=\"class\" locate_value=\"article\">观察</watch>"
         "<key iscrawl=\"1\" locate_tag=\"div\" locate_attr=\"class\" locate_value=\"article\">日评</key>"
         "</keyword></page></site>"
         "<site name=\"other\"><page><url>http://127.0.0.1:" + std::to_string(port) +
         "/news/other.html</url><keyword/></page></site></crawlurl>";
}

// The suite shares one site server process, and its request counters run on across tests. Each
// test therefore compares two hits() readings rather than absolute counts, while DbTest supplies
// the database connection and the captured log.
class CrawlTest : public DbTest {
 protected:
  static void SetUpTestSuite() {
    site_ = new PeerProcess();
    ASSERT_TRUE(site_->start("site_server.py", {}));
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }

  void SetUp() override {
    DbTest::SetUp();
    // Stops before the DELETE when the database part of the set-up has already failed fatally.
    if (HasFatalFailure()) return;
    run(std::string("DELETE FROM `RsPoint` WHERE `Symbol`='EUR/USD' AND `SrcKbn`=4 AND `Time`='") +
        kPointTime + "'");
  }

  static std::string site(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(site_->port()) + path;
  }

  // Requests per path so far, as the site server counts them.
  static std::map<std::string, int> hits() {
    CHttp http;
    std::map<std::string, int> counts;
    // A failed fetch yields an empty map. A later diff against it then reports every counted path
    // as changed.
    if (http.fetch(site("/_hits"), "") < 0) return counts;
    // The body is a flat JSON object of "path": count members.
    std::string body(http.getBody(), http.getBodyLen());
    // Trace for the body {"/a": 2, "/b": 10}. The first quote is found before /a, and close finds
    // the quote-colon-space after it, so the key is /a. atoi reads 2 and stops at the comma. at
    // moves past the colon, so the next find lands on the quote before /b.
    for (size_t at = body.find('"'); at != std::string::npos; at = body.find('"', at)) {
      const size_t close = body.find("\": ", at + 1);
      if (close == std::string::npos) break;
      counts[body.substr(at + 1, close - at - 1)] = atoi(body.c_str() + close + 3);
      at = close + 3;
    }
    return counts;
  }
  // Paths whose count changed between two readings, with the difference.
  static std::map<std::string, int> diff(std::map<std::string, int> before,
                                         std::map<std::string, int> after) {
    // before is taken by value, so operator[] may insert zero entries for paths first seen in
    // after without touching the caller's map. Such new paths count from 0, and paths present only
    // in before are never reported.
    std::map<std::string, int> changed;
    for (const auto& a : after) {
      if (a.second != before[a.first]) changed[a.first] = a.second - before[a.first];
    }
    return changed;
  }
  // Subjects of the store's waiting mails.
  static std::multiset<std::string> subjects(CFxData& store) {
    // A multiset, so two mails with the same subject would both appear and make the comparison
    // with the expected set fail.
    std::vector<CTblMessage*> waiting;
    store.getNoSendSmtpMessages(waiting);
    std::multiset<std::string> out;
    for (CTblMessage* m : waiting) out.insert(m->getSubject());
    return out;
  }
  static std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> out;
    // Binary mode keeps a trailing carriage return inside the line, so the 32-character length
    // check in the pass test would notice one.
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // clock_ is given microseconds, seconds times 1000000, at noon of the day the test page's items
  // carry. This is why that day's items count as current and the previous day's item is skipped.
  FixedClock clock_{static_cast<int64_t>(localTime(2026, 3, 10, 12, 0)) * 1000000};
  static PeerProcess* site_;
};

PeerProcess* CrawlTest::site_ = nullptr;

TEST_F(CrawlTest, PassOverListPageThenRepeatAndRestart) {
  TestConfig cfg("crawl-pass",
                 "<crawl run=\"1\"/><email><to>desk@example.com</to><cc>cc@example.com</cc>"
                 "<bcc>bcc@example.com</bcc></email>",
                 crawlMaster(site_->port()));
  CFxData store(log_.logger(), mysql_.get());
  // A seed point for EUR/USD exists before the crawl, so the crawler's level report becomes the
  // second entry of the list (size 2, read with back()).
  CTblPoint* seed = new CTblPoint();
  seed->setInstrument("EUR/USD");
  store.addPoint("EUR/USD", seed, true);

  // Six mails, one per article read. The multiset comparison ignores the order in which the store
  // returns them.
  const std::multiset<std::string> mailed = {
      "2026-03-10 11:00 英镑 点位",   "2026-03-10 10:40 日评 chunked",
      "2026-03-10 10:20 日评 redirected", "2026-03-10 10:00 日评 good",
      "2026-03-10 09:45 日评 plain",  "2026-03-10 09:31 欧元/美元 日内阻力支撑"};
  // redirect-once is requested twice: as its own item and as the first hop of redirect-twice.
  // redirected.html is requested only once because the crawler stops at redirect-twice's second
  // redirect and logs its target as a location error.
  const std::map<std::string, int> fetched = {
      {"/list.html", 1},          {"/news/gbp.html", 1},    {"/raw/chunked-article", 1},
      {"/raw/redirect-twice", 1}, {"/raw/redirect-once", 2}, {"/news/redirected.html", 1},
      {"/news/good.html", 1},     {"/news/plain.html", 1},  {"/news/point.html", 1}};

  auto start = hits();
  {
    CFxCrawl crawl(cfg.config(), &store);
    crawl.setHttpLimits(5, 10000);
    EXPECT_EQ(cfg.base() + "visited_url.MD5", crawl.getVisitedFileName());
    // A completed pass returns 1 here.
    EXPECT_EQ(1, crawl.crawlTo());
    // Off-site, watched-only, yesterday's, untimed and menu items are never requested.
    EXPECT_EQ(fetched, diff(start, hits()));
    EXPECT_EQ(mailed, subjects(store));

    std::vector<CTblMessage*> waiting;
    store.getNoSendSmtpMessages(waiting);
    for (CTblMessage* m : waiting) {
      EXPECT_EQ("desk@example.com", m->getTo());
      EXPECT_EQ("cc@example.com", m->getCc());
      EXPECT_EQ("bcc@example.com", m->getBcc());
      EXPECT_EQ(9, m->getContentType());
      EXPECT_EQ(4, m->getMailType());
      EXPECT_EQ(std::string::npos, m->getText().find("side text"));
      if (m->getSubject().find("chunked") != std::string::npos) {
        EXPECT_EQ(0u, m->getText().find("Chunked commentary.\n"));
      }
    }

    // Spot states by URL: read and mailed (2), levels taken (3), not downloaded (0).
    CFxWebInfo* parser = crawl.getFxWebInfo(CFxWebInfo::FX_WEB_INFO_FX168);
    ASSERT_NE(nullptr, parser);
    std::map<std::string, int> states;
    // operator[] reads a missing URL as 0, so the state-0 checks alone would also pass for a URL
    // with no spot. The size check of 8 pins down how many spots exist.
    for (const CFxWebInfo::WebSpot* spot : parser->getWebSpots()) states[spot->url] = spot->state;
    EXPECT_EQ(3, states[site("/news/point.html")]);
    EXPECT_EQ(3, states[site("/news/gbp.html")]);
    EXPECT_EQ(2, states[site("/news/good.html")]);
    EXPECT_EQ(0, states[site("/news/watch.html")]);
    EXPECT_EQ(0, states[site("/raw/redirect-twice")]);
    EXPECT_EQ(8u, parser->getWebSpots().size());
    EXPECT_EQ(site("/news/point.html"), parser->getWebSpots().front()->url);

    // The level report: three resistances, then as many of the five supports.
    std::vector<CTblPoint*>* points = store.getPointList("EUR/USD", true);
    ASSERT_NE(nullptr, points);
    ASSERT_EQ(2u, points->size());
    CTblPoint* levels = points->back();
    EXPECT_EQ(CTblPoint::POINT_SRC_CRAWLER, levels->getPointSrcKbn());
    EXPECT_EQ(localTime(2026, 3, 10, 9, 31), levels->getTime());
    // Values run from the strong resistance down to the strong support. The stored row's R1 is
    // 1.105, the third resistance in this list, and S3 is 1.092, the last support. Only three of
    // the five supports are kept, matching the three resistances.
    EXPECT_EQ((std::vector<double>{1.112, 1.108, 1.105, 1.098, 1.095, 1.092}), levels->PointValueList);
    EXPECT_EQ((std::vector<CTblPoint::PointType>{
                  CTblPoint::POINT_RESISTANCE, CTblPoint::POINT_RESISTANCE, CTblPoint::POINT_RESISTANCE,
                  CTblPoint::POINT_SUPPORT, CTblPoint::POINT_SUPPORT, CTblPoint::POINT_SUPPORT}),
              levels->PointTypeList);
    EXPECT_EQ((std::vector<std::string>{"强阻力", "第二阻力", "第一阻力", "第一支撑", "第二支撑", "强支撑"}),
              levels->PointCommentList);
    EXPECT_EQ(1u, countRows("RsPoint", std::string("`Symbol`='EUR/USD' AND `SrcKbn`=4 AND `Time`='") +
                                           kPointTime + "' AND `R1`=1.105 AND `S3`=1.092"));

    // Six articles were read: six digests, the first one that of the level report's URL.
    std::vector<std::string> visited = lines(crawl.getVisitedFileName());
    // Each line is a 32-character lowercase hex digest, one per article read, which is the same
    // count as the six mails.
    EXPECT_EQ(6u, visited.size());
    for (const std::string& line : visited) {
      EXPECT_EQ(32u, line.size());
      EXPECT_EQ(std::string::npos, line.find_first_not_of("0123456789abcdef")) << line;
    }
    std::string digest;
    // getUrlMD5 fills digest for the URL. Finding it in the in-memory set ties the file's lines to
    // the crawler's own record.
    CFxCrawl::getUrlMD5(site("/news/point.html"), digest);
    EXPECT_EQ(1u, crawl.getVisitedDigests().count(digest));

    // The second answer's target is the one reported.
    EXPECT_EQ(1, log_.count("[CFxCrawl::downloadFile] location error.[location:" +
                            site("/news/redirected.html") + "]"));
    EXPECT_EQ(1, log_.count("off-site link skipped: http://localhost:" +
                            std::to_string(site_->port()) + "/news/off.html"));
    EXPECT_EQ(1, log_.count("[CFx168WebInfo::parseWebSpotListPage] 2026-03-10 09:45 日评 plain"));

    // A second pass reads the list page only and mails nothing new.
    auto second = hits();
    // Within the same crawler object the failed redirect-twice item is not requested again. After
    // the restart below it is requested again, along with redirect-once as its first hop.
    EXPECT_EQ(1, crawl.crawlTo());
    EXPECT_EQ((std::map<std::string, int>{{"/list.html", 1}}), diff(second, hits()));
    EXPECT_EQ(mailed, subjects(store));
  }

  // A restarted crawler finds the same items, but their URLs are visited: nothing is fetched
  // again except the list and the item whose download failed, and nothing is mailed.
  auto restart = hits();
  // Same configuration and store: the new object reads the six digests written by the first one,
  // as the log line checked below shows, and adds none.
  CFxCrawl again(cfg.config(), &store);
  again.setHttpLimits(5, 10000);
  EXPECT_EQ(1, again.crawlTo());
  EXPECT_EQ((std::map<std::string, int>{
                {"/list.html", 1}, {"/raw/redirect-twice", 1}, {"/raw/redirect-once", 1}}),
            diff(restart, hits()));
  EXPECT_EQ(mailed, subjects(store));
  EXPECT_EQ(1, log_.count("Got 6 md5 values of visited urls from file."));
  EXPECT_EQ(6u, lines(again.getVisitedFileName()).size());
  // Still two points: the restart produced no new level report.
  EXPECT_EQ(2u, store.getPointList("EUR/USD", true)->size());
}

TEST_F(CrawlTest, ListPageFailureIsLoggedAndEndsThePass) {
  // /gone.html is a path the test does not expect the server to answer. The page tag is handed
  // straight to crawlToFx168, skipping the crawler's outer loop.
  TestConfig cfg("crawl-fail", "<crawl run=\"1\"/>",
                 "<crawlurl><site name=\"fx168\"><page><url locate_tag=\"ul\">" + site("/gone.html") +
                     "</url><keyword/></page></site></crawlurl>");
  CFxData store(log_.logger(), mysql_.get());
  CFxCrawl crawl(cfg.config(), &store);
  CTag* root = cfg.config()->getCrawlUrlTags();
  CTag* page = root->getTagByName("page");
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(-1, crawl.crawlToFx168(page));
  EXPECT_EQ(1, log_.count("[CFxCrawl::downloadFile] unreach host.(URL:" + site("/gone.html") + ")"));
  // The fx168 parser exists even though the pass failed at its list page.
  EXPECT_NE(nullptr, crawl.getFxWebInfo(CFxWebInfo::FX_WEB_INFO_FX168));
}

TEST_F(CrawlTest, ThreadRunsPassesUntilExit) {
  TestConfig cfg("crawl-thread", "<crawl run=\"1\"/><email><to>desk@example.com</to></email>",
                 crawlMaster(site_->port()));
  CFxData store(log_.logger(), mysql_.get());
  CFxCrawl crawl(cfg.config(), &store);
  crawl.setHttpLimits(5, 10000);
  // doCrawl returns 0 once the thread has started. SetEvent asks for a pass, and the loop polls at
  // most 200 times 50 ms, about ten seconds, for the six mails.
  ASSERT_EQ(0, crawl.doCrawl());
  vwin::SetEvent(crawl.getCrawlSignal());
  for (int i = 0; i < 200 && subjects(store).size() < 6; ++i) vwin::Sleep(50);
  EXPECT_EQ(6u, subjects(store).size());
  // The thread watches the store's exit signal. The terminate event is expected within 10000 ms,
  // with exactly one begin and one end line in the log.
  store.setExitSignal();
  EXPECT_EQ(vwin::WAIT_OBJECT_0, vwin::WaitForSingleObject(crawl.getCrawlTerminateEvent(), 10000));
  EXPECT_EQ(1, log_.count("[CFxCrawl::threadFuncCrawl] Crawl thread begin ..."));
  EXPECT_EQ(1, log_.count("[CFxCrawl::threadFuncCrawl] Crawl thread end."));
  // The text is matched as the crawler writes it. It is logged because this test's base directory
  // has no visited file yet.
  EXPECT_EQ(1, log_.count("Did not find UrlMD5 " + cfg.base() + "visited_url.MD5 for iutput."));
}

TEST_F(CrawlTest, SwitchedOffThreadEndsAtOnce) {
  TestConfig cfg("crawl-off", "<crawl run=\"0\"/>", crawlMaster(site_->port()));
  CFxData store(log_.logger(), mysql_.get());
  CFxCrawl crawl(cfg.config(), &store);
  // With run set to 0 the thread signals termination without starting a pass, and it never creates
  // the visited file.
  ASSERT_EQ(0, crawl.doCrawl());
  EXPECT_EQ(vwin::WAIT_OBJECT_0, vwin::WaitForSingleObject(crawl.getCrawlTerminateEvent(), 5000));
  EXPECT_EQ(0, log_.count("Crawl thread begin"));
  EXPECT_FALSE(std::filesystem::exists(cfg.base() + "visited_url.MD5"));
}

// Spots are kept through the next day and go on the first pass of the day after; one timed
// exactly at midnight goes a day earlier.
TEST(WebSpotExpiry, MidnightRule) {
  // A fixed zone makes localTime's midnights deterministic. FixedClock starts at 0 and each step
  // sets the seconds removeAllOldWebSpot compares against.
  ScopedTz tz("Asia/Tokyo");
  FixedClock clock(0);
  CFx168WebInfo parser;
  std::vector<CFxWebInfo::WebSpot*> spots;
  // Spots at 00:00 and 23:00 of one day, both with state 2. At 23:30 that day nothing goes. At the
  // next midnight the midnight spot goes. The 23:00 spot stays through 23:59 of the next day and
  // goes at 00:01 the day after.
  for (time_t t : {localTime(2026, 3, 10, 0, 0), localTime(2026, 3, 10, 23, 0)}) {
    spots.push_back(new CFxWebInfo::WebSpot{t, "title", "http://x.example.com/", "", nullptr, 2});
  }
  parser.addWebSpot(spots);
  const struct {
    time_t now;
    int removed;
    size_t left;
  } steps[] = {
      {localTime(2026, 3, 10, 23, 30), 0, 2},
      {localTime(2026, 3, 11, 0, 0), 1, 1},
      {localTime(2026, 3, 11, 23, 59), 0, 1},
      {localTime(2026, 3, 12, 0, 1), 1, 0},
  };
  for (const auto& s : steps) {
    clock.setSeconds(s.now);
    EXPECT_EQ(s.removed, parser.removeAllOldWebSpot());
    EXPECT_EQ(s.left, parser.getWebSpots().size());
  }
}

// Level reports read straight from spot contents.
TEST(WebSpotLevels, SectionsTable) {
  ScopedTz tz("Asia/Tokyo");
  TestConfig cfg("levels", "", "");
  CTag keyword("point");
  keyword.addTagAttr("resistance", "Resistance");
  keyword.addTagAttr("support", "Support");
  CTag plain("key");
  const struct {
    const char* title;
    CTag* keyword;
    const char* content;
    std::vector<double> values;
    int resistances;
  } cases[] = {
      {"欧元/美元 levels", &keyword,
       "Intro 2026\nResistance\n1.20 r1\n1.21 r2\nSupport\n1.10 s1\n1.09 s2\n1.08 s3\n", {1.20, 1.21, 1.10, 1.09}, 2},
      // Support first: the resistance section runs to the end, the support section holds both.
      {"欧元/美元 levels", &keyword, "Support\n1.10 s1\nResistance\n1.20 r1\n1.21 r2\n",
       {1.20, 1.21, 1.10, 1.20}, 2},
      // A number must be followed by something on its line.
      {"欧元/美元 levels", &keyword, "Resistance\n1.20\n1.21 r\nSupport\n1.10 s\n", {1.21, 1.10}, 1},
      {"欧元/美元 levels", &keyword, "Resistance only\n1.20 r\n", {}, 0},
      {"欧元/美元 levels", &keyword, "Resistance\nnone\nSupport\n1.10 s\n", {}, 0},
      {"no instrument", &keyword, "Resistance\n1.20 r\nSupport\n1.10 s\n", {}, 0},
      {"欧元/美元 levels", &plain, "Resistance\n1.20 r\nSupport\n1.10 s\n", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // A fresh parser per case, so getWebSpots()[0] is always the spot added just below.
    CFx168WebInfo parser(cfg.config(), nullptr);
    std::vector<CFxWebInfo::WebSpot*> spots = {
        new CFxWebInfo::WebSpot{1000, c.title, "http://x.example.com/", c.content, c.keyword, 2}};
    parser.addWebSpot(spots);
    std::vector<CTblPoint*> points;
    parser.toTblPoint(points);
    // A point keyword yields state 3 even when no report comes out; the plain key keyword yields
    // 2.
    EXPECT_EQ(c.keyword == &keyword ? 3 : 2, parser.getWebSpots()[0]->state);
    // Reading the cases: case two's support section runs through the resistance lines, so 1.20
    // becomes a support and stops the supports at two. Case three's bare 1.20 is skipped. With no
    // Support heading, no resistance number, no instrument in the title, or a keyword without the
    // level attributes, no point is produced.
    if (c.values.empty()) {
      EXPECT_TRUE(points.empty());
      continue;
    }
    ASSERT_EQ(1u, points.size());
    EXPECT_EQ(c.values, points[0]->PointValueList);
    EXPECT_EQ("EUR/USD", points[0]->getInstrument());
    int resistances = 0;
    for (CTblPoint::PointType t : points[0]->PointTypeList) resistances += t == CTblPoint::POINT_RESISTANCE;
    EXPECT_EQ(c.resistances, resistances);
    points[0]->release();
  }
}

}  // namespace
