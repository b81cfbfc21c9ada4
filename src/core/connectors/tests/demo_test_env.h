// A virtual account set up the way the daemon sets one up, for the connector's tests: a
// publisher child with the run's blocks, a configuration reading them, the test database, a
// store over a captured debug logger, the read-only CFxShare and the connector on top. Local
// time is Tokyo's; account ids and symbols are unique to the run and test.
#ifndef QUILLMAR_CORE_CONNECTORS_TESTS_DEMO_TEST_ENV_H_
#define QUILLMAR_CORE_CONNECTORS_TESTS_DEMO_TEST_ENV_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/config_file.h"
#include "common/tests/test_support.h"
#include "common/win_event.h"
#include "core/connectors/order2demo.h"
#include "core/connectors/tests/publisher_child.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/fx_share.h"
#include "core/store/mysql.h"
#include "core/store/tests/db_test_support.h"

class DemoTestEnv {
 public:
  // The standard time start() sets: 2026-12-16 12:00 Tokyo, a Wednesday.
  static constexpr long kStdTime = 1797390000;

  // Forks the publisher first, before anything here can start a thread.
  explicit DemoTestEnv(const std::string& test)
      : m_names(namesFor(tag())),
        m_dir("o2d-" + test),
        m_child(m_dir.dir(), m_names),
        m_log("o2d-" + test + "-log") {}

  ~DemoTestEnv() {
    stop();
    settle();
    if (m_mysql != nullptr) {
      const std::string account = CTextEscape::sqlQuoted(m_names.accountId);
      for (const char* table : {"Trade", "Order", "Account"}) {
        run(std::string("DELETE FROM `") + table + "` WHERE `AccountID` = " + account);
      }
      for (const std::string& symbol : symbols()) {
        run("DELETE FROM `Offer` WHERE `Symbol` = " + CTextEscape::sqlQuoted(symbol));
      }
    }
    m_connector.reset();
    m_share.reset();
    m_store.reset();
    m_mysql.reset();
  }

  DemoTestEnv(const DemoTestEnv&) = delete;
  DemoTestEnv& operator=(const DemoTestEnv&) = delete;

  // Connects the database (the test server, or the one given); fails the test when the test
  // server is not there.
  void connect(const TestDbEnv* given = nullptr) {
    ASSERT_TRUE(m_child.ready()) << "the publisher child did not start";
    TestDbEnv db;
    std::string missing;
    if (given != nullptr) {
      db = *given;
    } else if (!db.load(&missing)) {
      FAIL() << testDbMissingMessage(missing);
    }
    m_mysql.reset(new CMysql(m_log.logger(), std::string(QUILLMAR_BINARY_DIR) + "/"));
    ASSERT_EQ(0, m_mysql->connect(db.name.c_str(), db.hostPort().c_str(), db.user.c_str(),
                                  db.password.c_str()));
  }

  // Writes the configuration with the mail notices ("" leaves them out), makes the store, the
  // reading CFxShare (with shm false: none) and the connector; nothing started.
  void make(const std::string& openNotice = "1", const std::string& closeNotice = "1",
            bool shm = true) {
    std::string mail = "<email><to>to@example.test</to><cc>cc@example.test</cc>"
                       "<bcc>bcc@example.test</bcc><smtp>";
    if (!openNotice.empty()) mail += "<opentrade>" + openNotice + "</opentrade>";
    if (!closeNotice.empty()) mail += "<closetrade>" + closeNotice + "</closetrade>";
    mail += "</smtp></email>";
    writeDemoConfig(m_dir.dir(), "Brennic", m_names, "read", "", mail);
    m_config.reset(new CConfigFile(m_dir.dir().c_str()));
    std::string err;
    ASSERT_EQ(0, m_config->init("Brennic.ini", err, "", false)) << err;
    m_store.reset(new CFxData(m_log.logger(), m_mysql.get()));
    m_store->setActiveAccountId(m_names.accountId.c_str());
    m_connector.reset(new COrder2Demo(m_config.get(), m_store.get()));
    if (shm) {
      m_share.reset(new CFxShare(m_config.get(), m_store.get()));
      ASSERT_EQ(0, m_share->start());
      m_connector->setFxShare(m_share.get());
    }
  }

  // make, then initCore, login and loadTradeData; the load's total.
  int start(const std::string& openNotice = "1", const std::string& closeNotice = "1") {
    make(openNotice, closeNotice);
    if (m_connector == nullptr) return -1;
    EXPECT_EQ(0, m_connector->initCore());
    EXPECT_EQ(0, m_connector->login());
    // The engine keeps the standard time from the server time; order and trade times use it.
    m_connector->setStdTime(kStdTime);
    return m_connector->loadTradeData();
  }

  // Drops the connector, the reader and the store without logout or save, as a killed daemon
  // leaves them, then starts again over the same database rows and publisher: the load's total.
  int restart() {
    stop();
    // The kill comes after the writer wrote what was queued, as it does at once while the
    // database answers.
    settle();
    m_connector.reset();
    m_share.reset();
    m_store.reset();
    return start();
  }

  // Sets the exit event so that the event thread and the reader's writer thread end.
  void stop() {
    if (m_store != nullptr) vwin::SetEvent(m_store->getExitSignal());
  }

  // Waits until the store's queued writes are written, or the database is found away.
  void settle() {
    if (m_store != nullptr) m_store->getWriteQueue()->settle();
  }

  void run(const std::string& sql) {
    settle();
    EXPECT_EQ(0, m_mysql->exec(sql.c_str(), false, true)) << sql;
  }

  // A market order as the engine builds one: rate 0.
  static CTblOrder order(const std::string& symbol, const char* side, int typeStop = 0,
                         double stop = 0, int typeLimit = 0, double limit = 0) {
    CTblOrder o;
    o.setInstrument(symbol.c_str());
    o.setBS(side);
    o.setAmount(1000);
    o.setTypeStop(typeStop);
    o.setStop(stop);
    o.setTypeLimit(typeLimit);
    o.setLimit(limit);
    o.setTrlMinMove(3);
    return o;
  }

  // Opens a market order and fills it with one pass; the trade id, empty when not filled.
  std::string openTrade(CTblOrder o) {
    const std::string orderId = m_connector->openMarketOrder(o, "", 0);
    m_connector->onTableListener();
    CTblOrder* stored = m_store->getOrderById(orderId, true);
    std::string tradeId = stored != nullptr ? stored->getTradeID() : "";
    if (stored != nullptr) stored->release();
    return tradeId;
  }

  // The queue's messages taken out, counted by kind (freed).
  std::map<int, int> drainQueue() {
    std::map<int, int> kinds;
    for (;;) {
      MsgElement<MsgQueueType> element = m_store->getMsg();
      if (static_cast<int>(element.type) == -1) break;
      ++kinds[element.type];
      CFxData::freeMsgData(element);
    }
    return kinds;
  }

  // Drains the queue until it has given n offer changes (a pass of the event thread gives one
  // per dealt offer) or a minute has passed; the number given.
  int awaitOfferChanges(int n) {
    int offers = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (offers < n && std::chrono::steady_clock::now() < deadline) {
      offers += drainQueue()[MQ_TYPE_OFFER_CHG];
      if (offers < n) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return offers;
  }

  // Waiting mails whose subject begins with the text.
  int mails(const std::string& text) {
    std::vector<CTblMessage*> messages;
    m_store->getNoSendSmtpMessages(messages);
    int n = 0;
    for (CTblMessage* m : messages) n += m->getSubject().rfind(text, 0) == 0;
    return n;
  }

  // The account's Trade rows, in id order; the caller releases.
  std::vector<CTblTrade*> tradeRows(const std::string& where = "") {
    std::vector<CTblTrade*> out;
    const std::string sql = "SELECT * FROM `Trade` WHERE `AccountID` = " +
                            CTextEscape::sqlQuoted(m_names.accountId) + where +
                            " ORDER BY `TradeID`";
    settle();
    m_mysql->select(sql.c_str(), out, false, true);
    return out;
  }

  double balance() {
    CTblAccount* account = m_store->getAccount(m_names.accountId.c_str(), true, true);
    const double value = account != nullptr ? account->getBalance() : -1;
    if (account != nullptr) account->release();
    return value;
  }

  std::vector<std::string> symbols() const {
    std::vector<std::string> all = m_names.dealt;
    all.push_back(m_names.undealt);
    return all;
  }
  const std::string& symbol(size_t i = 0) const { return m_names.dealt[i]; }
  const std::string& undealt() const { return m_names.undealt; }
  const std::string& accountId() const { return m_names.accountId; }
  const ShmNames& names() const { return m_names; }
  PublisherChild& child() { return m_child; }
  CConfigFile* config() { return m_config.get(); }
  CFxData* store() { return m_store.get(); }
  CFxShare* share() { return m_share.get(); }
  COrder2Demo* demo() { return m_connector.get(); }
  CMysql* mysql() { return m_mysql.get(); }
  LogCapture& log() { return m_log; }

 private:
  static std::string tag() {
    static int counter = 0;
    return std::to_string(getpid()) + "x" + std::to_string(++counter);
  }
  static ShmNames namesFor(const std::string& tag) {
    ShmNames names;
    names.offerBlock = "offer.d" + tag;
    names.accountId = "o2d-" + tag;
    names.dealt = {"DA" + tag + "/USD", "DB" + tag + "/USD"};
    names.undealt = "DC" + tag + "/USD";
    return names;
  }

  ScopedTz m_tz{"Asia/Tokyo"};
  ShmNames m_names;
  ScratchDir m_dir;
  PublisherChild m_child;
  LogCapture m_log;
  std::unique_ptr<CMysql> m_mysql;
  std::unique_ptr<CConfigFile> m_config;
  std::unique_ptr<CFxData> m_store;
  std::unique_ptr<CFxShare> m_share;
  std::unique_ptr<COrder2Demo> m_connector;
};

// A fixture with a fresh environment per test, connected to the database.
class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_env.reset(new DemoTestEnv(test));
    m_env->connect();
  }
  void TearDown() override { m_env.reset(); }

  COrder2Demo* demo() { return m_env->demo(); }
  CFxData* store() { return m_env->store(); }
  const std::string& sym(size_t i = 0) { return m_env->symbol(i); }
  // The store's open trade copy (the caller releases), or null.
  CTblTrade* open(const std::string& id) { return store()->getOpenTradeById(id, true); }
  static std::string quoted(const std::string& text) { return CTextEscape::sqlQuoted(text); }

  std::unique_ptr<DemoTestEnv> m_env;
};

#endif  // QUILLMAR_CORE_CONNECTORS_TESTS_DEMO_TEST_ENV_H_
