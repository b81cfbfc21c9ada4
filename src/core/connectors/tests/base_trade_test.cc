// The connector base through a minimal derived connector: constructors, the standard time,
// the conversion instrument for gross profit and price bars from the local data files.
#include "core/connectors/base_trade.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/config_file.h"
#include "common/tests/test_support.h"
#include "common/thread.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"
#include "core/store/fx_file.h"
#include "core/store/tests/store_test_support.h"

namespace {

// Implements every operation as unsupported; only the base's services are under test.
class BareConnector : public CBaseTrade {
 public:
  // A default-built connector holds no configuration, store or logger; the first test expects
  // every getter to report null or 0 for it.
  BareConnector() = default;
  // The base keeps both pointers. The first test shows the logger is not passed on its own but
  // equals the one the store was built with.
  BareConnector(CConfigFile* config, CFxData* fxData) : CBaseTrade(config, fxData) {}

  int initCore() override { return 0; }
  int login() override { return 0; }
  int logout() override { return 0; }
  int closeCore() override { return 0; }
  int loadTradeData() override { return 0; }
  int getAccountInfo() override { return 0; }
  int startTradeEventThread() override { return 0; }
  int endTradeEventThread() override { return 0; }
  long getServerTime(bool) override { return 0; }
  // Forwards to the base rather than stubbing, so the first test sees the base's own result: 0 on
  // a connector with nothing set.
  int fwdStdTime() override { return CBaseTrade::fwdStdTime(); }
  int getTableColsID(std::string, std::vector<std::string>&) override { return 0; }
  int getTablesID(std::vector<std::string>&) override { return 0; }
  int getPriceBarFromHost(std::string, std::string, CDate&, int,
                          std::vector<CTblPriceBar*>&) override {
    return 0;
  }
  int getPriceBarFromHost(std::string, std::string, CDate&, CDate&, int,
                          std::vector<CTblPriceBar*>&) override {
    return 0;
  }
  int getPriceBarFromHost(std::string, std::string, CDate&, CDate&, bool,
                          std::vector<CTblPriceBar*>&) override {
    return 0;
  }
  int getPriceBarFromHost(std::string, std::string, double, double, int,
                          std::vector<CTblPriceBar*>&) override {
    return 0;
  }
  int getPriceBarFromHost(std::string, std::string, CDate&, std::string, bool,
                          std::vector<CTblPriceBar*>&) override {
    return 0;
  }
  // The remaining overrides, like the ones above, return 0, an empty string or null without
  // touching any state.
  int getBaseUnitSize(std::string) override { return 0; }
  CTblOffer* getOffer(std::string) override { return nullptr; }
  std::string getLoginId() const override { return ""; }
  std::string getActiveAccountId() const override { return ""; }
  std::string openEntryOrder(CTblOrder&) override { return ""; }
  std::string openMarketOrder(CTblOrder&, std::string, int) override { return ""; }
  int changeEntryOrder(CTblOrder&) override { return 0; }
  int deleteEntryOrderSL(std::string, int) override { return 0; }
  int deleteEntryOrder(std::string) override { return 0; }
  int changeTradeSL(std::string, double, double, int) override { return 0; }
  int deleteTradeSL(std::string, int) override { return 0; }
  int openStopLossOrder(std::string, double) override { return 0; }
  int openTakeProfitOrder(std::string, double) override { return 0; }
  int changeStopLoss(std::string, double) override { return 0; }
  int changeTakeProfit(std::string, double) override { return 0; }
  int closeTrade(std::string, double, double, std::string, int) override { return 0; }
  int CloseTradesByInstr(std::string, bool, double, std::string, int) override { return 0; }
  CTblTrade* settlePosition(CTblTrade*) override { return nullptr; }

  // Gives the connector an event thread, as a connector's initialisation does.
  void setEventThread(CThread* thread) { m_pTradeEventThread = thread; }
};

// A configuration on disk with the given dealt instruments and the data folder "data/".
class ConnectorConfig {
 public:
  // The configuration object is built on the scratch folder before the body runs. The files are
  // written next, and init reads them last, so init must stay after every write.
  ConnectorConfig(const ScratchDir& dir, const std::vector<std::string>& dealt)
      : m_config(dir.dir().c_str()) {
    auto write = [&](const std::string& file, const std::string& text) {
      // Truncating replaces any file left under the same name, so a case reusing a folder name
      // never reads the previous case's instruments.
      std::ofstream(dir.file(file), std::ios::binary | std::ios::trunc) << text;
    };
    std::string instruments;
    // Each dealt name becomes a target instrument. For {"EUR/USD"} the text is <instrument
    // target="1">EUR/USD</instrument>; an empty list leaves <instruments></instruments>.
    for (const std::string& name : dealt) {
      instruments += "<instrument target=\"1\">" + name + "</instrument>";
    }
    write("instrument.xml", "<instruments>" + instruments + "</instruments>");
    write("rate.xml", "<rate><period><p target=\"1\">H1</p></period></rate>");
    write("ta.xml", "<ta><def name=\"EMA\"/></ta>");
    write("implparam.xml",
          "<implparams><implparam isimpl=\"0\"><symbol>X</symbol></implparam></implparams>");
    // The main file points the data folder at "data/" with ".dat" files and the masters at "./",
    // the scratch folder itself, where the four files above were written.
    write("Brennic.ini",
          "<config><tradetool api=\"order2back\"/><dat><path>data/</path>"
          "<extension>.dat</extension></dat><mst path=\"./\"><instrument>instrument.xml"
          "</instrument><rate>rate.xml</rate><ta>ta.xml</ta><implparam>implparam.xml"
          "</implparam></mst></config>");
    std::string err;
    // EXPECT rather than ASSERT, since a constructor cannot return early. A failed init is
    // recorded and the test goes on with whatever the configuration holds.
    EXPECT_EQ(m_config.init("Brennic.ini", err, "", false), 0) << err;
  }
  CConfigFile* get() { return &m_config; }

 private:
  CConfigFile m_config;
};

TEST(BaseTrade, ConstructorsOnlyRecordTheirArguments) {
  BareConnector bare;
  EXPECT_EQ(bare.getConfigInfo(), nullptr);
  EXPECT_EQ(bare.getLogger(), nullptr);
  EXPECT_EQ(bare.getFxData(), nullptr);
  EXPECT_EQ(bare.getFxShare(), nullptr);
  EXPECT_EQ(bare.getDiffPeriodInterval(), 0);
  EXPECT_EQ(bare.getTradeTerminateEvent(), nullptr);
  EXPECT_EQ(bare.fwdStdTime(), 0);

  ScratchDir dir("base_trade_ctor");
  ConnectorConfig config(dir, {"EUR/USD"});
  store_test::LogCapture log;
  CFxData fxData(log.logger(), nullptr);
  BareConnector connector(config.get(), &fxData);
  EXPECT_EQ(connector.getConfigInfo(), config.get());
  EXPECT_EQ(connector.getFxData(), &fxData);
  // The logger the connector reports is the store's, though only the store was passed.
  EXPECT_EQ(connector.getLogger(), log.logger());
  EXPECT_EQ(connector.getFxShare(), nullptr);
  EXPECT_EQ(connector.getDiffPeriodInterval(), 0);

  CFxShare* share = reinterpret_cast<CFxShare*>(&fxData);  // only the pointer is kept
  connector.setFxShare(share);
  EXPECT_EQ(connector.getFxShare(), share);

  // Deleting through the base reaches the derived destructor (ASan reports a mismatch).
  CBaseTrade* owned = new BareConnector(config.get(), &fxData);
  delete owned;
}

TEST(BaseTrade, TerminateEventIsTheEventThreadsFinishedEvent) {
  BareConnector connector;
  CThread thread;
  connector.setEventThread(&thread);
  // Checking non-null first keeps the equality below from passing merely because both handles are
  // null.
  EXPECT_NE(connector.getTradeTerminateEvent(), nullptr);
  EXPECT_EQ(connector.getTradeTerminateEvent(), thread.m_hFinishEvent);
}

TEST(BaseTrade, StandardTimeIgnoresTheUnknownTime) {
  BareConnector connector;
  connector.setStdTime(1700000000L);
  // -1 is treated as unknown and leaves the stored 1700000000 in place, while 0 and -2 below are
  // stored as given.
  connector.setStdTime(-1);
  EXPECT_EQ(connector.getStdTime(), 1700000000L);
  connector.setStdTime(0);
  EXPECT_EQ(connector.getStdTime(), 0);
  connector.setStdTime(-2);  // only -1 means unknown
  EXPECT_EQ(connector.getStdTime(), -2);
}

TEST(BaseTrade, StandardTimeOnlyMovesForwardThroughSetStdTimeA) {
  struct Case {
    const char* what;
    long given;
    long stored;
  };
  const Case cases[] = {
      {"earlier", 1699999999L, 1700000000L},
      {"equal", 1700000000L, 1700000000L},
      {"later", 1700000060L, 1700000060L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BareConnector connector;
    connector.setStdTime(1700000000L);
    // The return value is the standard time before the call, 1700000000 in all three cases. The
    // given time is stored only when later: 1699999999 leaves 1700000000; 1700000060 replaces it.
    EXPECT_EQ(connector.setStdTimeA(c.given), 1700000000L);
    EXPECT_EQ(connector.getStdTime(), c.stored);
  }
}

TEST(BaseTrade, GrossInstrumentConvertsTheQuoteIntoTheAccountCurrency) {
  struct Case {
    const char* what;
    std::vector<std::string> dealt;
    const char* instrument;
    const char* currency;
    const char* expected;
  };
  // With EUR/JPY the quote is JPY. A JPY account needs no conversion. For USD, quote/account
  // ("JPY/USD") is chosen over account/quote when both are dealt; otherwise the other is taken,
  // and "" when neither is dealt. With no slash the quote is empty, so "/USD" matches. With no
  // account row the currency is empty, so "JPY/" matches.
  const Case cases[] = {
      {"quote is the account currency", {"EUR/JPY", "JPY/USD", "USD/JPY"}, "EUR/JPY", "JPY", ""},
      {"quote first when both are dealt", {"JPY/USD", "USD/JPY"}, "EUR/JPY", "USD", "JPY/USD"},
      {"account currency first", {"USD/JPY"}, "EUR/JPY", "USD", "USD/JPY"},
      {"neither dealt", {"EUR/USD"}, "EUR/JPY", "USD", ""},
      {"no slash: empty quote", {"/USD", "USD/"}, "EURJPY", "USD", "/USD"},
      {"unknown account: empty currency", {"JPY/"}, "EUR/JPY", nullptr, "JPY/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("base_trade_gross");
    ConnectorConfig config(dir, c.dealt);
    store_test::LogCapture log;
    CFxData fxData(log.logger(), nullptr);
    // A null currency adds no account, so the lookup of "ACC-1" below finds none.
    if (c.currency != nullptr) {
      CTblAccount* account = new CTblAccount();
      account->setAccountID("ACC-1");
      account->setCurrency(c.currency);
      fxData.updateAccount(account, true);
    }
    BareConnector connector(config.get(), &fxData);
    // The account id passed here must match the one given to the store above for the currency to
    // be found.
    EXPECT_EQ(connector.getGrossInstrument(c.instrument, "ACC-1"), c.expected);
  }
}

// A connector over a scratch base folder whose data files hold a few H1 bars of EUR/USD.
class LocalBars : public ::testing::Test {
 protected:
  // m_dir is declared before m_config, so it is built first and the configuration's files land in
  // an existing scratch folder.
  LocalBars() : m_dir("base_trade_bars"), m_config(m_dir, {"EUR/USD"}) {}

  void SetUp() override {
    // The slash of EUR/USD becomes a dash in the folder name, under the "data/" folder the
    // configuration names.
    std::filesystem::create_directories(m_dir.file("data/EUR-USD"));
    CFxFile writer(CFxFile::FX_FILE_PRICEBAR, nullptr, false);
    writer.setFileInfo(m_dir.file("data/EUR-USD").c_str(), "", ".dat");
    std::vector<CTblPriceBar*> bars;
    // Four H1 bars at 00:00 to 03:00 UTC on 2 January 2024. Two of the prices rise 0.01 per hour:
    // hour 2 gives 1.22 and 1.17.
    for (int hour = 0; hour < 4; ++hour) {
      bars.push_back(store_test::makeBar("EUR/USD", "H1", at(hour), 1.2 + hour * 0.01, 1.1,
                                         1.15 + hour * 0.01));
    }
    ASSERT_EQ(writer.write(bars), 0);
    // The file text of each bar is kept before release, so m_texts[h] is the exact line for hour h
    // that the log should quote.
    for (CTblPriceBar* bar : bars) m_texts.push_back(bar->toString(CDate::UTC));
    store_test::releaseAll(bars);
  }

  // Writing and reading both use this, so requested ranges land exactly on bar start times.
  static long at(int hour) { return utcTime(2024, 1, 2, hour, 0); }

  // The summary line the read logs for the instrument and the two times.
  static std::string summary(const std::string& instrument, long start, long end, int count) {
    // Times are printed in UTC, so the expected line does not depend on the machine's time zone.
    return "[BaseTrade::getPriceBarFromLocal] instrument:" + instrument + " period:H1" +
           " Start(UTC):" + CDate::getTimeString(start, CDate::UTC, "%Y/%m/%d %H:%M:%S") +
           " End(UTC):" + CDate::getTimeString(end, CDate::UTC, "%Y/%m/%d %H:%M:%S") +
           " GetCount:" + std::to_string(count);
  }

  ScratchDir m_dir;
  ConnectorConfig m_config;
  std::vector<std::string> m_texts;  // data-file lines of the written bars
};

TEST_F(LocalBars, ReadsTheRangeAndLogsFrontAndBack) {
  store_test::LogCapture log;
  CFxData fxData(log.logger(), nullptr);
  BareConnector connector(m_config.get(), &fxData);
  std::vector<CTblPriceBar*> bars;
  // Both ends are inclusive: at(1) to at(3) returns the bars of hours 1, 2 and 3, and the count
  // returned equals the size.
  EXPECT_EQ(connector.getPriceBarFromLocal("EUR/USD", "H1", CDate(at(1)), CDate(at(3)), bars), 3);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0]->getStartDate(), at(1));
  EXPECT_EQ(bars[2]->getStartDate(), at(3));
  // The instrument is set from the request on every bar read.
  EXPECT_EQ(bars[0]->getInstrument(), "EUR/USD");
  store_test::releaseAll(bars);

  // The data-file reader logs its own lines first (the next year's file is missing).
  std::vector<std::string> entries = log.entries();
  ASSERT_GE(entries.size(), 3u);
  // Comparing only the last three entries keeps the check independent of how many lines the reader
  // logs before them.
  std::vector<std::string> last(entries.end() - 3, entries.end());
  // Front quotes the first bar returned (hour 1) and Back the last (hour 3), in file text.
  EXPECT_EQ(last, (std::vector<std::string>{summary("EUR/USD", at(1), at(3), 3),
                                            "[Front] " + m_texts[1], "[Back] " + m_texts[3]}));
}

TEST_F(LocalBars, NothingToReadLogsACountOfZeroOnly) {
  struct Case {
    const char* what;
    const char* instrument;
    const char* readerSays;  // how the data-file reader reports it
  };
  // "..": the folder would leave the data folder, and the data-file reader refuses it.
  const Case cases[] = {{"no data folder", "GBP/USD", "Cannot open ["},
                        {"parent folder", "..", "Refused data file of folder ["}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_test::LogCapture log;
    CFxData fxData(log.logger(), nullptr);
    BareConnector connector(m_config.get(), &fxData);
    std::vector<CTblPriceBar*> bars;
    // A failed or refused read still returns 0 with the vector left empty, not an error code.
    EXPECT_EQ(connector.getPriceBarFromLocal(c.instrument, "H1", CDate(at(0)), CDate(at(3)), bars), 0);
    EXPECT_TRUE(bars.empty());
    std::vector<std::string> entries = log.entries();
    ASSERT_GE(entries.size(), 2u);
    // A position of 0 means the first entry begins with the reader's message, so the reader's line
    // is logged before anything of the connector.
    EXPECT_EQ(entries.front().find(c.readerSays), 0u) << entries.front();
    // The summary is still logged last, with a count of 0.
    EXPECT_EQ(entries.back(), summary(c.instrument, at(0), at(3), 0));
    // With no bars there is no first or last bar to quote, so neither tag may appear anywhere.
    for (const std::string& entry : entries) {
      EXPECT_EQ(entry.find("[Front]"), std::string::npos);
      EXPECT_EQ(entry.find("[Back]"), std::string::npos);
    }
  }
}

}  // namespace
