// Shared-memory publisher and readers over real segments with names unique to the test run:
// configuration checks, the initial fill, queued changes in a mixed order, the direct
// writers, and readers in a second process and on damaged slots.
#include "core/store/fx_share.h"

#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/config_file.h"
#include "common/ext_fun.h"
#include "common/tag.h"
#include "common/tests/test_support.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"

namespace {

// Block elements of a configuration: the four kinds, opened for writing or for reading.
std::string shmElements(const std::string& offerName, const char* how) {
  std::string attr = std::string(" ") + how;
  return "<shm><b" + attr + ">account</b><b" + attr + " name=\"" + offerName + "\">offer</b><b" +
         attr + ">trade</b><b" + attr + ">pricebar</b></shm>";
}

// A configuration on disk with one dealt instrument and the periods m1 and H1.
class TestConfig {
 public:
  TestConfig(const ScratchDir& dir, const std::string& name, const std::string& symbol,
             const std::string& shm)
      : m_config(dir.dir().c_str()) {
    auto write = [&](const std::string& file, const std::string& text) {
      std::ofstream(dir.file(file), std::ios::binary | std::ios::trunc) << text;
    };
    write(name + ".instrument.xml", "<instruments><instrument target=\"1\" id=\"1\" pointsize=\"0.0001\">" +
                                        symbol + "</instrument></instruments>");
    write(name + ".rate.xml", "<rate><period><p target=\"1\">m1</p><p target=\"1\">H1</p></period></rate>");
    write(name + ".ta.xml", "<ta><def name=\"EMA\"/></ta>");
    write(name + ".implparam.xml", "<implparams><implparam isimpl=\"0\"><symbol>X</symbol></implparam></implparams>");
    write(name + ".ini", "<config><tradetool api=\"order2plugin\"><option>" + shm +
                             "</option></tradetool><mst path=\"./\"><instrument>" + name +
                             ".instrument.xml</instrument><rate>" + name + ".rate.xml</rate><ta>" +
                             name + ".ta.xml</ta><implparam>" + name +
                             ".implparam.xml</implparam></mst></config>");
    std::string err;
    m_rc = m_config.init((name + ".ini").c_str(), err, "", false);
    EXPECT_EQ(m_rc, 0) << err;
  }
  CConfigFile* get() { return &m_config; }

 private:
  CConfigFile m_config;
  int m_rc;
};

CTblTrade* makeTrade(const char* id, const char* instrument, double close) {
  CTblTrade* trade = new CTblTrade();
  trade->setTradeID(id);
  trade->setInstrument(instrument);
  trade->setBS("B");
  trade->setAmount(1000);
  trade->setOpen(1.1);
  trade->setClose(close);
  trade->setOpenTime(1600000000);
  return trade;
}

// Stores n open trades with the IDs 0000, 0001, ... in slots 0, 1, ...
void storeNumberedTrades(CFxData& data, int n, double close) {
  for (int i = 0; i < n; ++i) {
    std::string id = CExtFun::getFormatId(i, 4);
    CTblTrade* trade = makeTrade(id.c_str(), "EUR/USD", close);
    data.updateOpenTrade(id, trade, true);
    trade->release();
  }
}

// The ID of the open trade the store places in each slot.
std::map<int, std::string> storedSlots(CFxData& data) {
  std::vector<CTblTrade*> placed;
  std::map<int, std::string> idAt;
  data.lockOpenTrades();
  data.getOpenTrades("", placed, false, false);
  for (CTblTrade* trade : placed) idAt[trade->getPos()] = trade->getTradeID();
  data.unlockOpenTrades();
  return idAt;
}

std::vector<CTblPriceBar*> makeBars(const std::string& symbol, long first, int n) {
  std::vector<CTblPriceBar*> bars;
  for (int i = 0; i < n; ++i) {
    CTblPriceBar* bar = new CTblPriceBar();
    bar->setInstrument(symbol.c_str());
    bar->setPeriod("m1");
    bar->setStartDate(first + 60L * i);
    bar->setAskClose(1.0 + i);
    bars.push_back(bar);
  }
  return bars;
}

// Sets the store's exit event when the scope ends, so that a failed assertion never leaves a
// writer running into the publisher's destructor. Declare it after the publisher.
class ExitOnLeave {
 public:
  explicit ExitOnLeave(CFxData* data) : m_data(data) {}
  ~ExitOnLeave() { vwin::SetEvent(m_data->getExitSignal()); }
  ExitOnLeave(const ExitOnLeave&) = delete;
  ExitOnLeave& operator=(const ExitOnLeave&) = delete;

 private:
  CFxData* m_data;
};

template <typename T>
void releaseAll(std::vector<T*>& records) {
  for (T* record : records) delete record;
  records.clear();
}

std::vector<long> startsOf(const std::vector<CTblPriceBar*>& bars) {
  std::vector<long> out;
  for (CTblPriceBar* bar : bars) out.push_back(bar->getStartDate());
  return out;
}

std::vector<long> minutes(long first, int n) {
  std::vector<long> out;
  for (int i = 0; i < n; ++i) out.push_back(first + 60L * i);
  return out;
}

// Names unique to this process, and the removal of every segment and semaphore made with them.
class FxShareTest : public ::testing::Test {
 protected:
  FxShareTest()
      : m_dir("fx_share"),
        m_tag("q" + std::to_string(getpid()) + "x" + std::to_string(s_next++)),
        m_symbol("Q" + m_tag.substr(1) + "/USD"),
        m_accountId("acc" + m_tag),
        m_offerName("offer" + m_tag),
        m_logger("debug") {
    m_logger.initLogger(m_dir.dir().c_str(), "fx_share", "daily", false);
  }

  ~FxShareTest() override {
    std::string plain = m_symbol;
    plain.erase(plain.find('/'), 1);
    for (const std::string& name :
         {"account." + m_accountId, m_offerName, "trade." + m_accountId,
          "pricebar." + plain + "m1", "pricebar." + plain + "H1"}) {
      shm_unlink(("shm." + name).c_str());
      sem_unlink(name.c_str());
    }
  }

  std::string priceBarBlock(const char* period) const {
    std::string plain = m_symbol;
    plain.erase(plain.find('/'), 1);
    return "pricebar." + plain + period;
  }

  // A store with the active account, one account, three offers and three open trades.
  std::unique_ptr<CFxData> makeStore() {
    auto data = std::make_unique<CFxData>(&m_logger, nullptr);
    data->setActiveAccountId(m_accountId.c_str());
    CTblAccount* account = new CTblAccount();
    account->setAccountID(m_accountId.c_str());
    account->setBalance(5000);
    data->updateAccount(account, true);
    const char* offers[] = {"EUR/USD", "AUD/USD", "USD/JPY"};
    for (int i = 0; i < 3; ++i) {
      data->updateOffer(offers[i], new CTblOffer(std::to_string(i + 1).c_str(), offers[i], 1.2 + i, 1.1 + i,
                                                 1600000000 + i, 0.0001),
                        true);
    }
    for (const char* id : {"T1", "T2", "T3"}) {
      CTblTrade* trade = makeTrade(id, "EUR/USD", 1.15);
      data->updateOpenTrade(id, trade, true);
      trade->release();
    }
    return data;
  }

  std::string raw(const std::string& name, unsigned long offset, unsigned long len) {
    CShareMemory shm;
    EXPECT_EQ(shm.open(name, offset + len, true, false), 0) << name;
    std::string out(len, '\0');
    EXPECT_EQ(shm.read(offset, &out[0], len, true), 0);
    return out;
  }

  // Everything the logger wrote so far.
  std::string logText() {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.dir())) {
      if (entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path());
      text += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
  }

  static int s_next;
  ScratchDir m_dir;
  std::string m_tag;
  std::string m_symbol;
  std::string m_accountId;
  std::string m_offerName;
  CLogger m_logger;
};
int FxShareTest::s_next = 0;

TEST(FxShareConfigTest, ElementChecks) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> attrs;
    bool opens;
    bool readOnly;
  } cases[] = {
      {"offer", {{"open", "on"}}, true, false},
      {"offer", {{"shared", "write"}}, true, false},
      {"offer", {{"shared", "read"}}, true, true},
      {"offer", {{"readonly", "true"}, {"shared", "write"}}, true, true},
      {"offer", {{"readonly", "true"}, {"open", "on"}}, true, true},
      {"offer", {{"open", "off"}}, false, false},
      {"offer", {}, false, false},
      {"account", {{"open", "on"}}, false, false},  // another caption
  };
  CFxShare share;
  for (const Case& c : cases) {
    CTag tag("b");
    tag.m_sValue = c.text;
    for (const auto& attr : c.attrs) tag.addTagAttr(attr.first, attr.second);
    EXPECT_EQ(share.isOpenShm("offer", &tag), c.opens) << c.text << " " << c.attrs.size();
    EXPECT_EQ(share.shmIsReadonly(&tag), c.readOnly) << c.text << " " << c.attrs.size();
  }
}

// Without blocks the writer ends by itself and start still succeeds.
TEST_F(FxShareTest, NothingConfiguredEndsTheWriter) {
  for (std::string shm : {std::string(), std::string("<shm><b open=\"on\">pricebar</b></shm>")}) {
    SCOPED_TRACE(shm);
    TestConfig config(m_dir, "none", m_symbol, shm);
    CFxData data(&m_logger, nullptr);
    CFxShare share(config.get(), &data);
    ExitOnLeave leave(&data);
    EXPECT_EQ(share.start(), 0);
    EXPECT_EQ(vwin::WaitForSingleObject(share.getMqImplTerminateEvent(), 60000), vwin::WAIT_OBJECT_0);
    EXPECT_NE(logText().find("[FxShare::threadFuncMqImpl] Share memory is not all opened."),
              std::string::npos);
    EXPECT_FALSE(share.shmIsOpen());
    EXPECT_FALSE(share.offerIsWritable());
    EXPECT_EQ(share.writeServerTime(5), -1);
    EXPECT_TRUE(share.shmIsReadOnly("offer", "", ""));
    EXPECT_TRUE(share.shmIsReadOnly("pricebar", "EUR/USD", "m1"));
  }
}

// An offer element with an empty "name" is named by its text. It is opened read-only, so that
// no segment is made under that machine-wide name; without one the start fails naming it.
TEST_F(FxShareTest, OfferElementWithAnEmptyNameUsesItsText) {
  const bool semaphoreWasThere = std::filesystem::exists("/dev/shm/sem.offer");
  const bool blockWasThere = std::filesystem::exists("/dev/shm/shm.offer");
  TestConfig config(m_dir, "plain", m_symbol, "<shm><b shared=\"read\" name=\"\">offer</b></shm>");
  {
    CFxData data(&m_logger, nullptr);
    CFxShare share(config.get(), &data);
    ExitOnLeave leave(&data);
    EXPECT_EQ(share.start(), blockWasThere ? 0 : -1);
    EXPECT_TRUE(share.shmIsReadOnly("offer", "", ""));
  }
  EXPECT_EQ(semaphoreWasThere || blockWasThere, std::filesystem::exists("/dev/shm/sem.offer"));
  if (!semaphoreWasThere) sem_unlink("offer");
  const std::string log = logText();
  EXPECT_NE(log.find(blockWasThere ? "[shm.offer]: "
                                   : "Shared-memory block [shm.offer] does not exist: the live "
                                     "daemon that writes it must run first."),
            std::string::npos)
      << log;
}

// One writer per block: a second publisher of any block the first one writes refuses to start,
// names the block and leaves it untouched; a reader of the same blocks still starts and reads;
// once the first publisher is gone the blocks can be published again.
TEST_F(FxShareTest, ASecondPublisherOfABlockRefusesToStart) {
  TestConfig first(m_dir, "first", m_symbol, shmElements(m_offerName, "shared=\"write\""));
  auto data = makeStore();
  {
    CFxShare publisher(first.get(), data.get());
    ExitOnLeave leave(data.get());
    ASSERT_EQ(publisher.start(), 0);
    const std::string offerImage = raw(m_offerName, 0, 4012);
    const std::string tradeImage = raw("trade." + m_accountId, 0, 12);
    const struct {
      const char* kind;
      std::string name;  // the element's name attribute
      std::string block;
    } cases[] = {
        {"account", "", "shm.account." + m_accountId},
        {"offer", m_offerName, "shm." + m_offerName},
        {"trade", "", "shm.trade." + m_accountId},
        {"pricebar", "", "shm." + priceBarBlock("m1")},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.kind);
      TestConfig config(m_dir, std::string("second") + c.kind, m_symbol,
                        "<shm><b shared=\"write\"" +
                            (c.name.empty() ? "" : " name=\"" + c.name + "\"") + ">" + c.kind +
                            "</b></shm>");
      CFxData other(&m_logger, nullptr);
      other.setActiveAccountId(m_accountId.c_str());
      CFxShare second(config.get(), &other);
      ExitOnLeave leaveSecond(&other);
      EXPECT_EQ(second.start(), -1);
      const std::string log = logText();
      EXPECT_NE(log.find("[CFxShare::start] Shared-memory block [" + c.block +
                         "] is already written by another publisher."),
                std::string::npos)
          << log;
      EXPECT_EQ(raw(m_offerName, 0, 4012), offerImage);
      EXPECT_EQ(raw("trade." + m_accountId, 0, 12), tradeImage);
    }

    TestConfig readerConfig(m_dir, "reader", m_symbol, shmElements(m_offerName, "shared=\"read\""));
    CFxData readerData(&m_logger, nullptr);
    readerData.setActiveAccountId(m_accountId.c_str());
    CFxShare reader(readerConfig.get(), &readerData);
    ExitOnLeave leaveReader(&readerData);
    ASSERT_EQ(reader.start(), 0);
    std::vector<CTblOffer*> offers;
    reader.readOffers(offers, CFxShare::SHM_LOCK_WAIT);
    EXPECT_EQ(offers.size(), 3u);
    releaseAll(offers);
  }
  CFxShare again(first.get(), data.get());
  ExitOnLeave leave(data.get());
  EXPECT_EQ(again.start(), 0);
}

// A reader of an offer block that does not exist is told which offer blocks do, before the
// start and in its log: a name that does not match the publisher's is the likelier fault.
TEST_F(FxShareTest, AMissingOfferBlockNamesTheOffersThatExist) {
  TestConfig writerConfig(m_dir, "writer", m_symbol, shmElements(m_offerName, "shared=\"write\""));
  const std::string wrong = m_offerName + "-wrong";
  TestConfig readerConfig(m_dir, "reader", m_symbol,
                          "<shm><b shared=\"read\" name=\"" + wrong + "\">offer</b></shm>");
  auto data = makeStore();
  CFxShare publisher(writerConfig.get(), data.get());
  ExitOnLeave leave(data.get());
  ASSERT_EQ(publisher.start(), 0);
  const std::string said = CFxShare::refuseStart(*readerConfig.get());
  EXPECT_EQ(said.find("Shared-memory block [shm." + wrong + "] does not exist"), 0u) << said;
  EXPECT_NE(said.find("Offer blocks that exist: "), std::string::npos) << said;
  EXPECT_NE(said.find("shm." + m_offerName), std::string::npos) << said;
  // Blocks of other kinds are no offer blocks.
  EXPECT_EQ(said.find("shm.trade." + m_accountId), std::string::npos) << said;
  EXPECT_EQ(said.find("shm." + priceBarBlock("m1")), std::string::npos) << said;

  CFxData readerData(&m_logger, nullptr);
  CFxShare reader(readerConfig.get(), &readerData);
  ExitOnLeave leaveReader(&readerData);
  EXPECT_EQ(reader.start(), -1);
  EXPECT_NE(logText().find("[CFxShare::start] " + said), std::string::npos) << logText();
}

// A reader tells an offer block whose publisher runs, however quiet, from one a publisher that
// stopped left behind, and a start on the latter says so; asking takes nothing from the
// publisher, which sees itself as the writer.
TEST_F(FxShareTest, AReaderTellsARunningPublisherFromALeftOverBlock) {
  TestConfig writerConfig(m_dir, "writer", m_symbol, shmElements(m_offerName, "shared=\"write\""));
  TestConfig readerConfig(m_dir, "reader", m_symbol, shmElements(m_offerName, "shared=\"read\""));
  const std::string leftOver = "[CFxShare::start] Shared-memory block [shm." + m_offerName +
                               "] has no live daemon writing it";
  auto data = makeStore();
  CFxData readerData(&m_logger, nullptr);
  readerData.setActiveAccountId(m_accountId.c_str());
  CFxShare reader(readerConfig.get(), &readerData);
  ExitOnLeave leaveReader(&readerData);
  {
    CFxShare publisher(writerConfig.get(), data.get());
    ExitOnLeave leave(data.get());
    ASSERT_EQ(publisher.start(), 0);
    ASSERT_EQ(reader.start(), 0);
    EXPECT_TRUE(reader.offerWriterRuns());
    EXPECT_TRUE(publisher.offerWriterRuns());
    EXPECT_EQ(std::string::npos, logText().find(leftOver));
    // The publisher still holds the block against a second one.
    CShareMemory second;
    ASSERT_EQ(0, second.open(m_offerName, CFxShare::kOfferSize, false, false));
    EXPECT_EQ(-1, second.lockExclusive());
  }
  EXPECT_FALSE(reader.offerWriterRuns());

  CFxData lateData(&m_logger, nullptr);
  lateData.setActiveAccountId(m_accountId.c_str());
  CFxShare late(readerConfig.get(), &lateData);
  ExitOnLeave leaveLate(&lateData);
  ASSERT_EQ(late.start(), 0);
  EXPECT_NE(std::string::npos, logText().find(leftOver)) << logText();
}

// Changes the blocks cannot take are dropped: unplaced records, positions past the slots, a
// block that is not open, a type the publisher does not handle. The page behind the account
// block is read too, since a slot written past the block's end would land there.
TEST_F(FxShareTest, ChangesTheBlocksCannotTakeAreDropped) {
  TestConfig config(m_dir, "drop", m_symbol,
                    "<shm><b open=\"on\">account</b><b open=\"on\">trade</b></shm>");
  auto data = makeStore();
  CFxShare share(config.get(), data.get());
  ExitOnLeave leave(data.get());
  ASSERT_EQ(share.start(), 0);
  const std::string accountBlock = "account." + m_accountId;
  const std::string tradeBlock = "trade." + m_accountId;
  const unsigned long accountSpan = CFxShare::kAccountSize + CFxShare::kAccountWidth;
  const std::string accountBefore = raw(accountBlock, 0, accountSpan);
  const std::string tradeBefore = raw(tradeBlock, 0, CFxShare::kTradeSize);

  CTblAccount account;
  account.setAccountID(m_accountId.c_str());
  account.setBalance(9999);
  std::unique_ptr<CTblTrade> trade(makeTrade("T9", "EUR/USD", 1.9));
  CTblOffer offer("1", "EUR/USD", 1.3, 1.2, 1600000000, 0.0001);
  const struct {
    MsgQueueType type;
    CTblBase* record;
    int pos;
  } cases[] = {
      {MQ_TYPE_ACCOUNT_CHG, &account, CFxShare::kAccountSlots},
      {MQ_TYPE_ACCOUNT_CHG, &account, -1},
      {MQ_TYPE_TRADE_NEW, trade.get(), -1},
      {MQ_TYPE_TRADE_NEW, trade.get(), CFxShare::kTradeSlots},
      {MQ_TYPE_TRADE_CHG, trade.get(), CFxShare::kTradeSlots + 5},
      {MQ_TYPE_TRADE_DEL, trade.get(), -1},
      {MQ_TYPE_TRADE_DEL, trade.get(), CFxShare::kTradeSlots},
      {MQ_TYPE_OFFER_CHG, &offer, 0},           // the offer block is not open
      {MQ_TYPE_PRICEBAR_NEW, trade.get(), 0},   // not a block change
      {MQ_TYPE_TRADE_TICK, trade.get(), 0},
  };
  for (const auto& c : cases) {
    c.record->setPos(c.pos);
    share.addMsg(c.type, c.record);
  }
  // One change that is taken, to show the writer ran through the queue.
  account.setPos(0);
  share.addMsg(MQ_TYPE_ACCOUNT_CHG, &account);
  vwin::SetEvent(data->getExitSignal());
  ASSERT_EQ(vwin::WaitForSingleObject(share.getMqImplTerminateEvent(), 60000), vwin::WAIT_OBJECT_0);

  const std::string accountAfter = raw(accountBlock, 0, accountSpan);
  const size_t slot0 = CFxShare::kHeadSize;
  const size_t slot1 = slot0 + CFxShare::kAccountWidth;
  EXPECT_EQ(accountAfter.substr(0, slot0), accountBefore.substr(0, slot0));
  EXPECT_EQ(accountAfter.substr(slot0, CFxShare::kAccountWidth),
            account.toJsonText() + std::string(CFxShare::kAccountWidth - account.toJsonText().size(), ' '));
  EXPECT_EQ(accountAfter.substr(slot1), accountBefore.substr(slot1));
  EXPECT_EQ(raw(tradeBlock, 0, CFxShare::kTradeSize), tradeBefore);
}

TEST_F(FxShareTest, InitialFillAndServerTime) {
  TestConfig config(m_dir, "fill", m_symbol, shmElements(m_offerName, "open=\"on\""));
  auto data = makeStore();
  CFxShare share(config.get(), data.get());
  ExitOnLeave leave(data.get());
  ASSERT_EQ(share.start(), 0);
  EXPECT_TRUE(share.offerIsWritable());
  EXPECT_FALSE(share.shmIsReadOnly("pricebar", m_symbol, "m1"));
  EXPECT_TRUE(share.shmIsReadOnly("pricebar", m_symbol, "m5"));

  EXPECT_EQ(raw(m_offerName, 0, 12), "000003000300");
  std::string index = raw(m_offerName, 12, 4000);
  EXPECT_EQ(index.substr(0, index.find(' ')), "{\"AUD/USD\":1,\"EUR/USD\":0,\"USD/JPY\":2}");
  EXPECT_EQ(raw(m_offerName, 64012, 20), std::string(20, ' '));
  EXPECT_EQ(share.readServerTime(CFxShare::SHM_LOCK_WAIT), 0);
  EXPECT_EQ(raw("account." + m_accountId, 0, 12), "000001000360");
  EXPECT_EQ(raw("trade." + m_accountId, 0, 12), "000003000570");
  EXPECT_EQ(raw(priceBarBlock("H1"), 0, 12), "000000000320");

  EXPECT_EQ(share.writeServerTime(0), 0);
  EXPECT_EQ(raw(m_offerName, 64012, 20), "0" + std::string(19, ' '));
  EXPECT_EQ(share.writeServerTime(42), 0);
  EXPECT_EQ(share.readServerTime(CFxShare::SHM_LOCK_TRY), 42);

  std::vector<CTblOffer*> offers;
  EXPECT_EQ(share.readOffers(offers, CFxShare::SHM_LOCK_WAIT), 3);
  ASSERT_EQ(offers.size(), 3u);
  EXPECT_EQ(offers[0]->getInstrument(), "EUR/USD");
  EXPECT_EQ(offers[2]->getInstrument(), "USD/JPY");
  EXPECT_DOUBLE_EQ(offers[2]->getAsk(), 3.2);
  releaseAll(offers);
  std::vector<CTblAccount*> accounts;
  EXPECT_EQ(share.readAccounts(accounts, CFxShare::SHM_LOCK_WAIT), 1);
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0]->getAccountID(), m_accountId);
  releaseAll(accounts);

  vwin::SetEvent(data->getExitSignal());
  EXPECT_EQ(vwin::WaitForSingleObject(share.getMqImplTerminateEvent(), 60000), vwin::WAIT_OBJECT_0);
}

// The server time field comes from whichever process writes the offer block: digits that do
// not fit a long read as 0, like any other unreadable field.
TEST_F(FxShareTest, ServerTimeOutOfRangeReadsAsZero) {
  TestConfig config(m_dir, "time", m_symbol,
                    "<shm><b shared=\"read\" name=\"" + m_offerName + "\">offer</b></shm>");
  CShareMemory writer;
  ASSERT_EQ(writer.open(m_offerName, CFxShare::kOfferSize, false, false), 0);
  CFxData data(&m_logger, nullptr);
  CFxShare share(config.get(), &data);
  ExitOnLeave leave(&data);
  ASSERT_EQ(share.start(), 0);
  struct Case {
    const char* field;
    long value;
  };
  const Case cases[] = {
      {"9223372036854775807", 9223372036854775807L},
      {"9223372036854775808", 0},
      {"99999999999999999999", 0},
      {"  1600000000", 1600000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    std::string field = c.field;
    field.resize(CFxShare::kServerTimeWidth, ' ');
    ASSERT_EQ(writer.write(CFxShare::kServerTimeAt, field.data(), field.size(), true), 0);
    EXPECT_EQ(share.readServerTime(CFxShare::SHM_LOCK_WAIT), c.value);
  }
}

TEST_F(FxShareTest, PriceBarsKeepTheNewest540) {
  TestConfig config(m_dir, "bars", m_symbol, shmElements(m_offerName, "open=\"on\""));
  CFxData data(&m_logger, nullptr);
  data.setActiveAccountId(m_accountId.c_str());
  CFxShare share(config.get(), &data);
  ExitOnLeave leave(&data);
  ASSERT_EQ(share.start(), 0);
  const long t0 = 1600000020;
  std::vector<CTblPriceBar*> got;

  std::vector<CTblPriceBar*> none;
  EXPECT_EQ(share.writePriceBars(m_symbol, "m1", none), 0);
  EXPECT_EQ(share.readPriceBars(m_symbol, "m1", -1, got, CFxShare::SHM_LOCK_WAIT), 0);  // count 0
  EXPECT_TRUE(got.empty());

  std::vector<CTblPriceBar*> bars = makeBars(m_symbol, t0, 3);
  EXPECT_EQ(share.writePriceBars(m_symbol, "m1", bars), 3);
  for (int count : {5, 0, -1, 3}) {
    EXPECT_EQ(share.readPriceBars(m_symbol, "m1", count, got, CFxShare::SHM_LOCK_WAIT), 3) << count;
    EXPECT_EQ(startsOf(got), minutes(t0, 3)) << count;
    releaseAll(got);
  }
  releaseAll(bars);

  // 3 + 497 = 500 held; 100 more keep the newest 440 old ones and all 100 new ones.
  bars = makeBars(m_symbol, t0 + 180, 497);
  EXPECT_EQ(share.writePriceBars(m_symbol, "m1", bars), 497);
  releaseAll(bars);
  bars = makeBars(m_symbol, t0 + 500 * 60, 100);
  EXPECT_EQ(share.writePriceBars(m_symbol, "m1", bars), 100);
  releaseAll(bars);
  EXPECT_EQ(raw(priceBarBlock("m1"), 0, 6), "000540");
  EXPECT_EQ(share.readPriceBars(m_symbol, "m1", 0, got, CFxShare::SHM_LOCK_WAIT), 540);
  EXPECT_EQ(startsOf(got), minutes(t0 + 60 * 60, 540));
  releaseAll(got);
  EXPECT_EQ(share.readPriceBars(m_symbol, "m1", 30, got, CFxShare::SHM_LOCK_TRY), 30);
  EXPECT_EQ(startsOf(got), minutes(t0 + 570 * 60, 30));
  releaseAll(got);

  // More than a block holds: the last 540 of them.
  bars = makeBars(m_symbol, t0 + 1000 * 60, 600);
  EXPECT_EQ(share.writePriceBars(m_symbol, "m1", bars), 600);
  releaseAll(bars);
  EXPECT_EQ(share.readPriceBars(m_symbol, "m1", -1, got, CFxShare::SHM_LOCK_WAIT), 540);
  EXPECT_EQ(startsOf(got), minutes(t0 + 1060 * 60, 540));
  releaseAll(got);

  EXPECT_EQ(share.readPriceBars(m_symbol, "m5", -1, got, CFxShare::SHM_LOCK_WAIT), 0);
  bars = makeBars(m_symbol, t0, 1);
  EXPECT_EQ(share.writePriceBars(m_symbol, "m5", bars), 0);
  releaseAll(bars);
  vwin::SetEvent(data.getExitSignal());
}

// Slots a reader cannot use are skipped; the count field is cut to the block's slots.
TEST_F(FxShareTest, ReaderSkipsSlotsThatDoNotParse) {
  CShareMemory block;
  ASSERT_EQ(block.open(priceBarBlock("m1"), CFxShare::kPriceBarSize, false, false), 0);
  CTblPriceBar good;
  good.setInstrument(m_symbol.c_str());
  good.setPeriod("m1");
  good.setStartDate(1600000020);
  std::string full = good.toJsonText();
  std::string missing = full;
  missing.replace(missing.find("\"AskHigh\""), 9, "\"AskHigx\"");
  // A number no double holds, as a damaged or foreign block may carry.
  std::string huge = full;
  const size_t number = huge.find(':', huge.find("\"AskHigh\"")) + 1;
  huge.replace(number, huge.find(',', number) - number, "1e400");
  const std::string slots[] = {full, "42", full.substr(0, full.size() - 1), missing, "", huge, full};
  std::string image = "000007000320";
  for (const std::string& slot : slots) image += slot + std::string(320 - slot.size(), ' ');
  ASSERT_EQ(block.write(0, image.data(), image.size(), true), 0);

  TestConfig config(m_dir, "damaged", m_symbol, "<shm><b shared=\"read\">pricebar</b></shm>");
  CFxData data(&m_logger, nullptr);
  CFxShare share(config.get(), &data);
  ExitOnLeave leave(&data);
  ASSERT_EQ(share.start(), 0);
  EXPECT_TRUE(share.shmIsReadOnly("pricebar", m_symbol, "m1"));
  // The H1 block was never made: a reader cannot open it, which is only logged.
  // What to do about it: the feed deals the period, or the bars come from elsewhere.
  EXPECT_NE(logText().find("[CFxShare::start] Shared-memory block [shm." + priceBarBlock("H1") +
                           "] does not exist: the live daemon that writes the price bars must "
                           "deal this symbol and period (its instrument and rate masters), or "
                           "this daemon must take its bars from elsewhere "
                           "(tradetool/option/pricebar/source"),
            std::string::npos)
      << logText();
  EXPECT_NE(logText().find("[shm." + priceBarBlock("m1") + "]: Semaphore and ShareMemory open ok."),
            std::string::npos);
  std::vector<CTblPriceBar*> got;
  EXPECT_EQ(share.readPriceBars(m_symbol, "m1", -1, got, CFxShare::SHM_LOCK_WAIT), 7);
  EXPECT_EQ(startsOf(got), (std::vector<long>{1600000020, 1600000020}));
  releaseAll(got);

  // The count query gives the field itself; only the readers cut it to the slots.
  struct Count {
    const char* field;
    int result;
    int blockCount;
  } counts[] = {{"999999", 540, 999999}, {"000000", 0, 0}, {"-00001", 0, 0}, {"abcdef", 0, 0}};
  for (const Count& c : counts) {
    ASSERT_EQ(block.write(0, c.field, 6, true), 0);
    EXPECT_EQ(share.readPriceBars(m_symbol, "m1", -1, got, CFxShare::SHM_LOCK_WAIT), c.result) << c.field;
    EXPECT_EQ(got.size(), c.result == 0 ? 0u : 2u) << c.field;
    releaseAll(got);
    EXPECT_EQ(share.getShmBlockCount(&block, true), c.blockCount) << c.field;
    EXPECT_EQ(share.getShmBlockCount(&block, false), c.blockCount) << c.field;
  }
  CShareMemory closed;
  EXPECT_EQ(share.getShmBlockCount(&closed, true), 0);
  EXPECT_EQ(share.getShmBlockCount(nullptr, true), 0);

  // The try form gives up while another holder has the semaphore.
  ASSERT_EQ(block.write(0, "000007", 6, true), 0);
  share.setShmTimeout(100);
  ASSERT_TRUE(block.lock());
  CTblPriceBar* kept = new CTblPriceBar();
  got.push_back(kept);
  EXPECT_EQ(share.readPriceBars(m_symbol, "m1", -1, got, CFxShare::SHM_LOCK_TRY), 0);
  EXPECT_EQ(got.size(), 1u);
  block.unlock();
  releaseAll(got);
  vwin::SetEvent(data.getExitSignal());
}

// The publisher runs here; a second process opens the blocks read-only and reports what it
// reads. Changes are queued in a mixed order while the trade block is held, so that two
// removals wait in the queue together.
TEST_F(FxShareTest, ReaderInAnotherProcessSeesEveryChange) {
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(toChild[1]);
    close(toParent[0]);
    char go = 0;
    if (::read(toChild[0], &go, 1) != 1) _exit(2);
    std::ostringstream out;
    {
      TestConfig config(m_dir, "reader", m_symbol, shmElements(m_offerName, "shared=\"read\""));
      CFxData data(&m_logger, nullptr);
      data.setActiveAccountId(m_accountId.c_str());
      CFxShare share(config.get(), &data);
      ExitOnLeave leave(&data);
      share.start();
      out << "writable=" << share.offerIsWritable() << " time=" << share.readServerTime(CFxShare::SHM_LOCK_WAIT);
      std::vector<CTblTrade*> trades;
      out << " trades=" << share.readTrades(trades, CFxShare::SHM_LOCK_WAIT) << ":";
      for (CTblTrade* trade : trades) out << trade->getTradeID() << "@" << trade->getClose() << ",";
      releaseAll(trades);
      std::vector<CTblOffer*> offers;
      out << " offers=" << share.readOffers(offers, CFxShare::SHM_LOCK_WAIT) << ":";
      for (CTblOffer* offer : offers) out << offer->getInstrument() << "@" << offer->getBid() << ",";
      releaseAll(offers);
      std::vector<CTblAccount*> accounts;
      out << " accounts=" << share.readAccounts(accounts, CFxShare::SHM_LOCK_WAIT) << ":";
      for (CTblAccount* account : accounts) out << account->getBalance() << ",";
      releaseAll(accounts);
      std::vector<CTblPriceBar*> bars;
      out << " bars=" << share.readPriceBars(m_symbol, "m1", 2, bars, CFxShare::SHM_LOCK_TRY) << ":";
      for (CTblPriceBar* bar : bars) out << bar->getStartDate() << ",";
      releaseAll(bars);
      vwin::SetEvent(data.getExitSignal());
    }
    std::string text = out.str();
    ssize_t written = ::write(toParent[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  close(toChild[0]);
  close(toParent[1]);

  TestConfig config(m_dir, "writer", m_symbol, shmElements(m_offerName, "shared=\"write\""));
  auto data = makeStore();
  CFxShare share(config.get(), data.get());
  ExitOnLeave leave(data.get());
  ASSERT_EQ(share.start(), 0);
  {
    CShareMemory tradeBlock;
    ASSERT_EQ(tradeBlock.open("trade." + m_accountId, CFxShare::kTradeSize, true, false), 0);
    ASSERT_TRUE(tradeBlock.lock());
    // A new trade, a change, two removals behind each other, a change of a moved trade.
    CTblTrade* t4 = makeTrade("T4", "EUR/USD", 1.4);
    data->updateOpenTrade("T4", t4, true);
    share.addMsg(MQ_TYPE_TRADE_NEW, t4);
    t4->release();
    CTblTrade* t2 = makeTrade("T2", "EUR/USD", 1.2);
    t2->setPos(1);
    share.addMsg(MQ_TYPE_TRADE_CHG, t2);
    t2->release();
    for (const char* id : {"T1", "T3"}) {
      CTblTrade* gone = data->delOpenedTradeWhenExist(id, true);
      ASSERT_NE(gone, nullptr);
      share.addMsg(MQ_TYPE_TRADE_DEL, gone);
      gone->release();
    }
    CTblTrade* moved = makeTrade("T2", "EUR/USD", 1.22);
    moved->setPos(0);
    share.addMsg(MQ_TYPE_TRADE_CHG, moved);
    moved->setPos(200);  // beyond the block: dropped
    share.addMsg(MQ_TYPE_TRADE_NEW, moved);
    moved->release();
    tradeBlock.unlock();
  }
  CTblOffer* offer = new CTblOffer("3", "USD/JPY", 110.5, 110.4, 1600000100, 0.01);
  offer->setPos(2);
  share.addMsg(MQ_TYPE_OFFER_CHG, offer);
  delete offer;
  CTblAccount* account = new CTblAccount();
  account->setAccountID(m_accountId.c_str());
  account->setBalance(7000);
  account->setPos(0);
  share.addMsg(MQ_TYPE_ACCOUNT_CHG, account);
  delete account;
  EXPECT_EQ(share.writeServerTime(1600000200), 0);
  std::vector<CTblPriceBar*> bars = makeBars(m_symbol, 1600000020, 3);
  EXPECT_EQ(share.writePriceBars(m_symbol, "m1", bars), 3);
  releaseAll(bars);

  // The writer drains its queue before it looks at the exit event.
  vwin::SetEvent(data->getExitSignal());
  ASSERT_EQ(vwin::WaitForSingleObject(share.getMqImplTerminateEvent(), 60000), vwin::WAIT_OBJECT_0);

  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  std::string report;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(toParent[0], buffer, sizeof(buffer))) > 0) report.append(buffer, n);
  int status = 0;
  waitpid(child, &status, 0);
  close(toChild[1]);
  close(toParent[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report,
            "writable=0 time=1600000200 trades=2:T2@1.22,T4@1.4, "
            "offers=3:EUR/USD@1.1,AUD/USD@2.1,USD/JPY@110.4, accounts=1:7000, "
            "bars=2:1600000080,1600000140,");
}

// A trade whose JSON text outgrows its slot once escaped is cut at the slot's end, at the
// initial fill and through the queue: the neighbouring slots stay intact and readers skip it.
TEST_F(FxShareTest, OverLongTradeIsCutAtItsSlot) {
  TestConfig config(m_dir, "long", m_symbol, "<shm><b open=\"on\">trade</b></shm>");
  auto data = makeStore();  // T1, T2, T3 in slots 0, 1, 2
  const std::string quotes(300, '"');  // 600 characters once escaped
  CTblTrade* stored = makeTrade("T3", quotes.c_str(), 1.3);
  data->updateOpenTrade("T3", stored, true);
  stored->release();
  std::unique_ptr<CTblTrade> copy(data->getOpenTradeById("T3", true));
  ASSERT_GT(copy->toJsonText().size(), 570u);
  CFxShare share(config.get(), data.get());
  ExitOnLeave leave(data.get());
  ASSERT_EQ(share.start(), 0);

  CTblTrade* changed = makeTrade("T2", quotes.c_str(), 1.2);
  changed->setPos(1);
  share.addMsg(MQ_TYPE_TRADE_CHG, changed);
  changed->release();
  vwin::SetEvent(data->getExitSignal());
  ASSERT_EQ(vwin::WaitForSingleObject(share.getMqImplTerminateEvent(), 60000), vwin::WAIT_OBJECT_0);

  const std::string block = raw("trade." + m_accountId, 0, 12 + 570 * 4);
  EXPECT_EQ(block.substr(0, 12), "000003000570");
  EXPECT_EQ(block.substr(12 + 570 * 3, 570), std::string(570, ' '));  // behind the last one
  std::vector<CTblTrade*> trades;
  EXPECT_EQ(share.readTrades(trades, CFxShare::SHM_LOCK_WAIT), 3);
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_EQ(trades[0]->getTradeID(), "T1");
  releaseAll(trades);
}

// With more open trades than slots, a removal moves an unpublished trade into the last slot:
// the block shows it empty rather than the trade before it twice.
TEST_F(FxShareTest, RemovalWithMoreTradesThanSlotsShowsNoTradeTwice) {
  TestConfig config(m_dir, "many", m_symbol, "<shm><b open=\"on\">trade</b></shm>");
  CFxData data(&m_logger, nullptr);
  data.setActiveAccountId(m_accountId.c_str());
  storeNumberedTrades(data, CFxShare::kTradeSlots + 1, 1.1);
  CFxShare share(config.get(), &data);
  ExitOnLeave leave(&data);
  ASSERT_EQ(share.start(), 0);
  CTblTrade* gone = data.delOpenedTradeWhenExist("0000", true);
  ASSERT_NE(gone, nullptr);
  share.addMsg(MQ_TYPE_TRADE_DEL, gone);
  gone->release();
  vwin::SetEvent(data.getExitSignal());
  ASSERT_EQ(vwin::WaitForSingleObject(share.getMqImplTerminateEvent(), 60000), vwin::WAIT_OBJECT_0);

  std::vector<CTblTrade*> trades;
  EXPECT_EQ(share.readTrades(trades, CFxShare::SHM_LOCK_WAIT), CFxShare::kTradeSlots);
  ASSERT_EQ(trades.size(), static_cast<size_t>(CFxShare::kTradeSlots - 1));
  // Slot i holds the trade the store now places at i.
  std::map<int, std::string> idAt = storedSlots(data);
  for (int i = 0; i < CFxShare::kTradeSlots - 1; ++i) {
    EXPECT_EQ(trades[i]->getTradeID(), idAt[i]) << i;
  }
  releaseAll(trades);
}

// Producers on several threads change their own offer while a reader reads the block: every
// change is published, and the changes of one offer appear in the order they were queued.
class FxShareConcurrency : public FxShareTest {};

TEST_F(FxShareConcurrency, ProducersAndReaderAroundTheWriter) {
  const int kProducers = 4;
  const int kChanges = 200;
  TestConfig config(m_dir, "threads", m_symbol,
                    "<shm><b open=\"on\" name=\"" + m_offerName + "\">offer</b></shm>");
  CFxData data(&m_logger, nullptr);
  for (int i = 0; i < kProducers; ++i) {
    std::string symbol = "S" + std::to_string(i) + "/USD";
    data.updateOffer(symbol, new CTblOffer("1", symbol.c_str(), 2.0, 1.0, 1600000000, 0.0001), true);
  }
  CFxShare share(config.get(), &data);
  ExitOnLeave leave(&data);
  ASSERT_EQ(share.start(), 0);

  std::vector<std::thread> producers;
  for (int i = 0; i < kProducers; ++i) {
    producers.emplace_back([&share, i, kChanges]() {
      std::string symbol = "S" + std::to_string(i) + "/USD";
      for (int n = 1; n <= kChanges; ++n) {
        CTblOffer offer("1", symbol.c_str(), 2.0, 1.0 + n, 1600000000 + n, 0.0001);
        offer.setPos(i);
        share.addMsg(MQ_TYPE_OFFER_CHG, &offer);
      }
    });
  }
  bool ordered = true;
  std::thread reader([&]() {
    std::vector<double> last(kProducers, 0.0);
    for (int round = 0; round < 100; ++round) {
      std::vector<CTblOffer*> offers;
      share.readOffers(offers, CFxShare::SHM_LOCK_WAIT);
      for (size_t i = 0; i < offers.size() && i < last.size(); ++i) {
        if (offers[i]->getBid() < last[i]) ordered = false;
        last[i] = offers[i]->getBid();
      }
      releaseAll(offers);
    }
  });
  for (std::thread& producer : producers) producer.join();
  reader.join();
  vwin::SetEvent(data.getExitSignal());
  ASSERT_EQ(vwin::WaitForSingleObject(share.getMqImplTerminateEvent(), 60000), vwin::WAIT_OBJECT_0);

  EXPECT_TRUE(ordered);
  std::vector<CTblOffer*> offers;
  EXPECT_EQ(share.readOffers(offers, CFxShare::SHM_LOCK_WAIT), kProducers);
  ASSERT_EQ(offers.size(), static_cast<size_t>(kProducers));
  for (int i = 0; i < kProducers; ++i) {
    EXPECT_EQ(offers[i]->getInstrument(), "S" + std::to_string(i) + "/USD");
    EXPECT_DOUBLE_EQ(offers[i]->getBid(), 1.0 + kChanges);
  }
  releaseAll(offers);
}


// One thread changes and publishes the odd trades while another closes the even ones from the
// front, each removal queued inside its own hold of the open-trade lock: every change carries
// the slot the store gives its trade when it is queued, so the block ends up matching the
// store slot for slot, with the last change of every trade.
TEST_F(FxShareConcurrency, TradeChangesAndRemovalsKeepTheSlots) {
  const int kTrades = 120;
  const int kRounds = 15;
  TestConfig config(m_dir, "slots", m_symbol, "<shm><b open=\"on\">trade</b></shm>");
  CFxData data(&m_logger, nullptr);
  data.setActiveAccountId(m_accountId.c_str());
  storeNumberedTrades(data, kTrades, 1.0);
  CFxShare share(config.get(), &data);
  ExitOnLeave leave(&data);
  ASSERT_EQ(share.start(), 0);

  std::atomic<bool> go(false);
  std::thread changer([&]() {
    while (!go.load()) std::this_thread::yield();
    for (int round = 1; round <= kRounds; ++round) {
      for (int i = 1; i < kTrades; i += 2) {
        std::string id = CExtFun::getFormatId(i, 4);
        CTblTrade* trade = makeTrade(id.c_str(), "EUR/USD", 1.0 + round);
        if (data.updateOpenTrade(id, trade, true) == 2) share.addMsg(MQ_TYPE_TRADE_CHG, trade);
        trade->release();
      }
    }
  });
  std::thread closer([&]() {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kTrades; i += 2) {
      std::string id = CExtFun::getFormatId(i, 4);
      data.lockOpenTrades();
      CTblTrade* gone = data.delOpenedTradeWhenExist(id, false);
      if (gone != nullptr) share.addMsg(MQ_TYPE_TRADE_DEL, gone);
      data.unlockOpenTrades();
      if (gone != nullptr) gone->release();
      std::this_thread::yield();
    }
  });
  go.store(true);
  changer.join();
  closer.join();
  vwin::SetEvent(data.getExitSignal());
  ASSERT_EQ(vwin::WaitForSingleObject(share.getMqImplTerminateEvent(), 60000), vwin::WAIT_OBJECT_0);

  std::map<int, std::string> idAt = storedSlots(data);
  ASSERT_EQ(idAt.size(), static_cast<size_t>(kTrades / 2));
  std::vector<CTblTrade*> trades;
  EXPECT_EQ(share.readTrades(trades, CFxShare::SHM_LOCK_WAIT), kTrades / 2);
  ASSERT_EQ(trades.size(), static_cast<size_t>(kTrades / 2));
  for (int i = 0; i < kTrades / 2; ++i) {
    EXPECT_EQ(trades[i]->getTradeID(), idAt[i]) << i;
    EXPECT_DOUBLE_EQ(trades[i]->getClose(), 1.0 + kRounds) << i;
  }
  releaseAll(trades);
}

}  // namespace

// Two publishers of the same blocks, each in its own process, started at the same instant
// with their elements in opposite order, again and again on fresh names. Each does what the
// program does after a refused start: removes what it made. Exactly one must start, the other
// must be refused with its line, and every segment and semaphore the winner maps must still be
// the one its name leads to (a removed one shows "(deleted)" in the winner's map).
class FxShareRace : public FxShareTest {
 protected:
  // Every block a round's configurations open.
  std::vector<std::string> blockNames(const std::string& offer, const std::string& plain) const {
    return {offer, "pricebar." + plain + "m1", "pricebar." + plain + "H1",
            "account." + m_accountId + "r", "trade." + m_accountId + "r"};
  }

  // The child's part: counts itself ready, spins until the start signal (so that both leave
  // within the same instant), starts, tells the parent "<rc>|<first error>" and stays until
  // `stay` ends.
  [[noreturn]] void runPublisher(const std::string& name, const std::string& symbol,
                                 const std::string& shm, std::atomic<int>* gate, int report,
                                 int stay) {
    CLogger logger("debug");
    logger.initLogger(m_dir.dir().c_str(), name.c_str(), "daily", false);
    TestConfig config(m_dir, name, symbol, shm);
    CFxData data(&logger, nullptr);
    data.setActiveAccountId((m_accountId + "r").c_str());
    CFxShare share(config.get(), &data);
    char byte = 0;
    gate[0].fetch_add(1);
    while (gate[1].load() == 0) {
    }
    const int rc = share.start();
    // As the program does after a start that failed.
    if (rc != 0) share.removeCreatedBlocks();
    const std::string text = std::to_string(rc) + "|" + logger.getFirstError();
    if (::write(report, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
    close(report);
    while (::read(stay, &byte, 1) > 0) {
    }
    vwin::SetEvent(data.getExitSignal());
    _exit(0);
  }

  // The inodes of the files under /dev/shm that the process maps (a semaphore shows up under
  // the temporary name it was made with, so the inode is what identifies it).
  static std::set<unsigned long> mappedInodes(pid_t pid) {
    std::set<unsigned long> inodes;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(" /dev/shm/") == std::string::npos) continue;
      std::istringstream fields(line);
      std::string range, perms, offset, device;
      unsigned long inode = 0;
      if (fields >> range >> perms >> offset >> device >> inode) inodes.insert(inode);
    }
    return inodes;
  }

  static std::string readAll(int fd) {
    std::string text;
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, n);
    return text;
  }
};

TEST_F(FxShareRace, TwoStartsAtOnceLeaveOneWriterWithItsBlocksWhole) {
  const int kRounds = 25;
  int wrong = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string tag = m_tag + "r" + std::to_string(round);
    const std::string offer = "offer" + tag;
    const std::string plain = "R" + tag.substr(1) + "USD";
    const std::string symbol = "R" + tag.substr(1) + "/USD";
    // Every kind of block, so that both starts are opening while the other one claims.
    std::vector<std::string> children = {
        "<b shared=\"write\">account</b>", "<b shared=\"write\" name=\"" + offer + "\">offer</b>",
        "<b shared=\"write\">trade</b>", "<b shared=\"write\">pricebar</b>"};
    std::string shm[2] = {"<shm>", "<shm>"};
    for (size_t k = 0; k < children.size(); ++k) {
      shm[0] += children[k];
      shm[1] += children[children.size() - 1 - k];
    }
    shm[0] += "</shm>";
    shm[1] += "</shm>";
    // [0] counts the children ready, [1] lets them start.
    void* shared = mmap(nullptr, 2 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    std::atomic<int>* gate = new (shared) std::atomic<int>[2]{{0}, {0}};
    int stay[2];
    ASSERT_EQ(pipe(stay), 0);
    pid_t pids[2];
    int reports[2];
    for (int i = 0; i < 2; ++i) {
      int report[2];
      ASSERT_EQ(pipe(report), 0);
      pids[i] = fork();
      ASSERT_GE(pids[i], 0);
      if (pids[i] == 0) {
        close(stay[1]);
        close(report[0]);
        runPublisher("race" + std::to_string(round) + (i == 0 ? "a" : "b"), symbol, shm[i],
                     gate, report[1], stay[0]);
      }
      close(report[1]);
      reports[i] = report[0];
    }
    close(stay[0]);
    for (int waited = 0; gate[0].load() < 2 && waited < 60000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    gate[1].store(1);
    std::string said[2] = {readAll(reports[0]), readAll(reports[1])};
    close(reports[0]);
    close(reports[1]);

    const int started = (said[0].rfind("0|", 0) == 0) + (said[1].rfind("0|", 0) == 0);
    bool right = started == 1;
    EXPECT_EQ(started, 1) << said[0] << "\n" << said[1];
    if (started == 1) {
      const int winner = said[0].rfind("0|", 0) == 0 ? 0 : 1;
      const std::string& loser = said[1 - winner];
      EXPECT_NE(loser.find("is already written by another publisher"), std::string::npos)
          << loser;
      const std::set<unsigned long> mapped = mappedInodes(pids[winner]);
      for (const std::string& name : blockNames(offer, plain)) {
        for (const std::string& file : {"/dev/shm/shm." + name, "/dev/shm/sem." + name}) {
          struct stat st;
          const bool whole = stat(file.c_str(), &st) == 0 && mapped.count(st.st_ino) != 0;
          right = right && whole;
          EXPECT_TRUE(whole) << file << " is gone or not the one the winner maps";
        }
      }
    }
    if (!right) ++wrong;
    close(stay[1]);
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    munmap(shared, 2 * sizeof(std::atomic<int>));
    for (const std::string& name : blockNames(offer, plain)) {
      shm_unlink(("shm." + name).c_str());
      sem_unlink(name.c_str());
    }
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(wrong, 0) << "of " << kRounds << " rounds";
}
