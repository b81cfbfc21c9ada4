// A live start in-process with the mail thread and the crawler running beside the engine: the
// main loop wakes them at their intervals and the stop waits for both before it returns.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "common/tests/test_support.h"
#include "core/connectors/tests/order2plugin_rig.h"
#include "core/engine/app/fx_desk.h"
#include "core/engine/app/tests/plugin_desk_env.h"

namespace {

using plugin_test::control;

// Times a text occurs in another.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A commentary site that closes every connection at once: each crawl pass tries its page
// once and fails; the site counts the tries.
class ClosingSite {
 public:
  ClosingSite() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(m_fd, 16) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      m_port = ntohs(address.sin_port);
    }
    m_thread = std::thread([this] {
      while (!m_stop.load()) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1) continue;
        const int client = accept(m_fd, nullptr, nullptr);
        if (client < 0) continue;
        ++m_connections;
        close(client);
      }
    });
  }
  ~ClosingSite() {
    m_stop.store(true);
    m_thread.join();
    close(m_fd);
  }
  ClosingSite(const ClosingSite&) = delete;
  ClosingSite& operator=(const ClosingSite&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/news/"; }
  size_t connections() const { return m_connections.load(); }

 private:
  int m_fd;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<size_t> m_connections{0};
  std::thread m_thread;
};

class AppLiveServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, control()) << "the test broker plugin did not load";
    control()->reset();
    CFxDesk::sig_no = 0;
  }
  void TearDown() override {
    CFxDesk::sig_no = 0;
    CDate::setNowSource(nullptr);
  }

  static std::string logText(const ScratchDir& dir) {
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("logs"), ec)) {
      std::ifstream in(entry.path());
      std::stringstream s;
      s << in.rdbuf();
      text += s.str();
    }
    return text;
  }
};

TEST_F(AppLiveServicesTest, MailAndCrawlerRunBesideTheEngineAndEndWithIt) {
  struct Case {
    const char* name;
    const char* crawlTick;  // "" leaves the element out (600 s)
    size_t leastFetches;
    size_t mostFetches;
  };
  const Case cases[] = {
      {"crawl every pass", "0", 3, 100},
      {"default interval: only the first wake", "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const time_t noon = utcTime(2021, 1, 6, 12, 0);  // Wednesday
    FixedClock clock(static_cast<int64_t>(noon) * 1000000);
    ScratchDir dir("app-live-services");
    PluginDeskSettings settings;
    settings.accountId = "services";
    writePluginConfiguration(dir.dir(), settings, TestDbEnv());
    ClosingSite site;
    const std::string tick =
        c.crawlTick[0] == '\0' ? "" : std::string("<tick>") + c.crawlTick + "</tick>";
    std::string ini;
    {
      std::ifstream in(dir.file("Brennic.ini"));
      std::stringstream s;
      s << in.rdbuf();
      ini = s.str();
    }
    const size_t mst = ini.find("<mst path=\"mst/\">");
    ASSERT_NE(std::string::npos, mst);
    ini.insert(mst + 17, "<crawlurl>crawlurl.xml</crawlurl>");
    ini.insert(mst, "<email run=\"1\"><tick>0</tick></email><crawl run=\"1\">" + tick + "</crawl>");
    writeBaseFile(dir.dir(), "Brennic.ini", ini);
    writeBaseFile(dir.dir(), "mst/crawlurl.xml",
                  "<crawlurl><site name=\"fx168\"><page><url>" + site.url() +
                      "</url></page></site></crawlurl>");
    control()->accounts.push_back(plugin_test::plainAccount("services", 10000));
    control()->prices.push_back(
        plugin_test::plainPrice("5", "EUR/USD", 1.2, 1.2002, noon - 60, 0.0001));
    control()->setAnswer("getServerTime", noon);
    // The last hour of bars, which the engine loads as it starts.
    for (time_t t = noon - 3600; t < noon; t += 300) {
      TblCandle bar{};
      std::snprintf(bar.Symbol, sizeof(bar.Symbol), "EUR/USD");
      std::snprintf(bar.Period, sizeof(bar.Period), "m5");
      bar.StartDate = t;
      bar.BidOpen = bar.BidHigh = bar.BidLow = bar.BidClose = 1.2;
      bar.AskOpen = bar.AskHigh = bar.AskLow = bar.AskClose = 1.2002;
      control()->candles.push_back(bar);
    }

    {
      // The stop signal of the case before is latched.
      CFxDesk::sig_no = 0;
      CFxDesk desk;
      ASSERT_EQ(0, desk.initDesk(dir.dir().c_str(), "Brennic.ini", "", false));
      ASSERT_EQ(0, desk.tradeLogin());
      ASSERT_EQ(0, desk.loadTradeData());
      ASSERT_EQ(0, desk.startDesk(dir.dir().c_str())) << logText(dir);
      ASSERT_NE(nullptr, desk.getFxEmail());
      std::future<int> loop = std::async(std::launch::async, [&] {
        desk.beginMainLoop();
        return desk.stopDesk();
      });
      // The first wake comes with the loop's start; the crawler thread may take a moment.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (site.connections() < c.leastFetches && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // Passes of the loop in which a wake too many would show.
      if (c.mostFetches == c.leastFetches) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      }
      raise(SIGTERM);
      ASSERT_EQ(std::future_status::ready, loop.wait_for(std::chrono::seconds(30)));
      // Without a database the final save fails (1); -1 would be a thread outliving the stop.
      EXPECT_EQ(1, loop.get());
      desk.closeDesk();
    }
    const std::string log = logText(dir);
    // Both threads ran and ended before the loop returned.
    EXPECT_NE(std::string::npos, log.find("System exit.")) << log;
    for (const char* line : {"Crawl thread begin ...", "Crawl thread end.",
                             "Email client thread begin ...", "Email client thread end."}) {
      EXPECT_EQ(1u, occurrences(log, line)) << line << "\n" << log;
    }
    const size_t fetches = site.connections();
    EXPECT_GE(fetches, c.leastFetches) << log;
    EXPECT_LE(fetches, c.mostFetches) << log;
  }
}

}  // namespace
