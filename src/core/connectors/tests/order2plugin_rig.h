// The plugin connector's test rig: everything real but the broker. The test plugin behind the
// plugin host, the connector and its listener, a store on the private database server of
// scripts/test-db, a started shared-memory publisher with segment names unique to the run, and
// a plain configuration in a scratch base folder.
#ifndef QUILLMAR_CORE_CONNECTORS_TESTS_ORDER2PLUGIN_RIG_H_
#define QUILLMAR_CORE_CONNECTORS_TESTS_ORDER2PLUGIN_RIG_H_

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/config_file.h"
#include "common/tests/test_support.h"
#include "common/thread.h"
#include "common/win_event.h"
#include "core/connectors/order2plugin.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"
#include "core/store/fx_share.h"
#include "core/store/mysql.h"
#include "core/store/tests/db_test_support.h"
#include "test_plugin/test_plugin_control.h"

namespace plugin_test {

// The test plugin's control, loading the plugin library when nothing has yet.
inline TestPluginControl* control() {
  static TestPluginControl* c = [] {
    void* handle = dlopen(QUILLMAR_TEST_PLUGIN, RTLD_NOW);
    if (handle == nullptr) return static_cast<TestPluginControl*>(nullptr);
    auto get = reinterpret_cast<TestPluginControl* (*)()>(dlsym(handle, TEST_PLUGIN_CONTROL_SYMBOL));
    return get != nullptr ? get() : nullptr;
  }();
  return c;
}

// A text unique to this process and call, for ids, names and segments.
inline std::string unique(const char* base) {
  static int next = 0;
  return std::string(base) + std::to_string(getpid() % 100000) + "x" + std::to_string(next++);
}

// Waits up to a minute for the condition; its last answer.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline TblPrice plainPrice(const char* offerId, const char* symbol, double bid, double ask,
                           long time, double pointSize) {
  TblPrice p{};
  std::snprintf(p.OfferID, sizeof(p.OfferID), "%s", offerId);
  std::snprintf(p.Symbol, sizeof(p.Symbol), "%s", symbol);
  p.Bid = bid;
  p.Ask = ask;
  p.PointSize = pointSize;
  p.Time = time;
  return p;
}

inline TblAccount plainAccount(const std::string& id, double balance) {
  TblAccount a{};
  std::snprintf(a.AccountID, sizeof(a.AccountID), "%s", id.c_str());
  a.Balance = balance;
  return a;
}

// A buy of 1000 at 1.1 opened at 1600000000, profit unknown.
inline TblTrade plainTrade(const std::string& id, const std::string& account, const char* symbol) {
  TblTrade t{};
  std::snprintf(t.TradeID, sizeof(t.TradeID), "%s", id.c_str());
  std::snprintf(t.AccountID, sizeof(t.AccountID), "%s", account.c_str());
  std::snprintf(t.Symbol, sizeof(t.Symbol), "%s", symbol);
  std::snprintf(t.BS, sizeof(t.BS), "B");
  std::snprintf(t.OpenOrderID, sizeof(t.OpenOrderID), "O%s", id.c_str());
  t.Amount = 1000;
  t.Open = 1.1;
  t.PL = DBL_MAX;
  t.GrossPL = DBL_MAX;
  t.OpenTime = 1600000000;
  return t;
}

inline TblOrder plainOrder(const std::string& id, const std::string& account, const char* symbol) {
  TblOrder o{};
  std::snprintf(o.OrderID, sizeof(o.OrderID), "%s", id.c_str());
  std::snprintf(o.AccountID, sizeof(o.AccountID), "%s", account.c_str());
  std::snprintf(o.Symbol, sizeof(o.Symbol), "%s", symbol);
  std::snprintf(o.BS, sizeof(o.BS), "B");
  o.Amount = 1000;
  o.Rate = 1.1;
  o.Time = 1600000000;
  return o;
}

// An event for the test plugin to raise.
inline std::unique_ptr<TestPluginEvent> event(TestPluginEvent::Kind kind, int status) {
  auto e = std::make_unique<TestPluginEvent>();
  e->kind = kind;
  e->status = status;
  return e;
}

// What the rig is built with.
struct RigOptions {
  // Children of tradetool/plugin; empty: the test plugin with "load" "1".
  std::string plugins;
  // False: the configuration has no tradetool/plugin element at all.
  bool pluginElement = true;
  // False: the test plugin is not touched (a host without it, in a child process).
  bool testPlugin = true;
  std::string openTradeMail = "0";
  bool tmpFolder = true;
  bool database = true;
  // The server to connect to; null: the shared test server.
  const TestDbEnv* db = nullptr;
};

// The daemon's parts around one connector; see the file comment.
class PluginRig {
 public:
  explicit PluginRig(const std::string& name, RigOptions options = RigOptions())
      : m_dir(name),
        m_log(name + "-log"),
        m_tag(unique("p")),
        accountId("acc" + m_tag),
        loginId("login" + m_tag),
        offerBlock("offer" + m_tag) {
    if (options.tmpFolder) std::filesystem::create_directories(m_dir.file("tmp"));
    writeConfig(options);
    std::string err;
    config.reset(new CConfigFile(m_dir.dir().c_str()));
    EXPECT_EQ(0, config->init("plain.ini", err, "", false)) << err;
    if (options.database) {
      std::string missing;
      bool described = true;
      if (options.db != nullptr) {
        m_env = *options.db;
      } else if (!m_env.load(&missing)) {
        described = false;
        ADD_FAILURE() << testDbMissingMessage(missing);
      }
      if (described) {
        mysql.reset(new CMysql(m_log.logger(), std::string(QUILLMAR_BINARY_DIR) + "/"));
        EXPECT_EQ(0, mysql->connect(m_env.name.c_str(), m_env.hostPort().c_str(),
                                    m_env.user.c_str(), m_env.password.c_str()));
      }
    }
    data.reset(new CFxData(m_log.logger(), mysql.get()));
    connector = new COrder2Plugin(config.get(), data.get());
    if (options.testPlugin && control() != nullptr) {
      control()->reset();
      control()->accounts.push_back(plainAccount(accountId, 10000));
      control()->prices.push_back(plainPrice("5", "EUR/USD", 1.2, 1.2002, 1600000100, 0));
    }
  }

  ~PluginRig() {
    finish();
    share.reset();
    for (const std::string& name : {"account." + accountId, offerBlock, "trade." + accountId}) {
      shm_unlink(("shm." + name).c_str());
      sem_unlink(name.c_str());
    }
  }

  PluginRig(const PluginRig&) = delete;
  PluginRig& operator=(const PluginRig&) = delete;

  // The daemon's start: initCore, login, loadTradeData, the publisher, the event thread.
  // Without the thread, tests drain the listener themselves with onResponse.
  void start(bool thread = true) {
    ASSERT_NE(control(), nullptr);
    ASSERT_EQ(0, connector->initCore());
    ASSERT_EQ(0, connector->login());
    ASSERT_GE(connector->loadTradeData(), 1);
    share.reset(new CFxShare(config.get(), data.get()));
    ASSERT_EQ(0, share->start());
    connector->setFxShare(share.get());
    if (!thread) return;
    ASSERT_EQ(0, connector->startTradeEventThread());
    m_threadStarted = true;
  }

  // The daemon's end: the exit event, the thread's end, closeCore, delete. Once.
  void finish() {
    if (connector == nullptr) return;
    vwin::SetEvent(data->getExitSignal());
    vwin::HANDLE finished = connector->getTradeTerminateEvent();
    if (finished != nullptr && m_threadStarted) {
      EXPECT_EQ(vwin::WAIT_OBJECT_0, vwin::WaitForSingleObject(finished, 10000));
    }
    connector->closeCore();
    delete connector;
    connector = nullptr;
    if (share != nullptr) {
      vwin::WaitForSingleObject(share->getMqImplTerminateEvent(), 10000);
    }
  }

  // Raises the events from the plugin's thread and waits until all are raised.
  void raise(std::vector<std::unique_ptr<TestPluginEvent>> events) {
    const size_t before = control()->raised().size();
    const size_t n = events.size();
    for (auto& e : events) control()->raiseFromThread(std::move(e));
    ASSERT_TRUE(control()->waitRaised(before + n));
  }

  // Every message of the store's queue so far, freed; type and text payload (trade id or
  // instrument; for ADD_CONTEXT the copy's trade id).
  std::vector<std::pair<int, std::string>> drain() {
    std::vector<std::pair<int, std::string>> out;
    for (MsgElement<MsgQueueType> m = data->getMsg(); m.type != -1; m = data->getMsg()) {
      std::string text;
      if (m.type == MQ_TYPE_ADD_CONTEXT) {
        text = static_cast<CTblTrade*>(m.data)->getTradeID();
      } else if (m.data != nullptr) {
        text = static_cast<const char*>(m.data);
      }
      out.emplace_back(m.type, text);
      CFxData::freeMsgData(m);
    }
    return out;
  }

  // Rows of a table matching the condition, once the store's queued writes are written (or
  // the database was found away).
  unsigned countRows(const std::string& table, const std::string& where) {
    if (data != nullptr) data->getWriteQueue()->settle();
    std::vector<CMysql::TCount*> counts;
    std::string sql = "SELECT COUNT(*) AS `counts` FROM `" + table + "` WHERE " + where;
    EXPECT_EQ(1, mysql->select(sql.c_str(), counts, false, true)) << sql;
    unsigned n = counts.empty() ? 0u : counts[0]->counts;
    for (CMysql::TCount* c : counts) delete c;
    return n;
  }
  void run(const std::string& sql) { ASSERT_EQ(0, mysql->exec(sql.c_str(), false, true)) << sql; }

  // The trade ids in the shared trade block, in slot order.
  std::vector<std::string> sharedTrades() {
    std::vector<CTblTrade*> trades;
    share->readTrades(trades, CFxShare::SHM_LOCK_WAIT);
    std::vector<std::string> ids;
    for (CTblTrade* t : trades) {
      ids.push_back(t->getTradeID());
      t->release();
    }
    return ids;
  }

  const ScratchDir& dir() const { return m_dir; }
  LogCapture& log() { return m_log; }
  std::string id(const char* base) const { return base + m_tag; }

 private:
  void writeConfig(const RigOptions& options) {
    auto write = [&](const std::string& file, const std::string& text) {
      std::ofstream(m_dir.file(file), std::ios::binary | std::ios::trunc) << text;
    };
    write("instrument.xml",
          "<instruments><instrument target=\"1\" id=\"5\" pointsize=\"0.0001\">EUR/USD</instrument>"
          "<instrument target=\"1\" id=\"6\" pointsize=\"0.01\">USD/JPY</instrument></instruments>");
    write("rate.xml", "<rate><period><p target=\"1\">m1</p></period></rate>");
    write("ta.xml", "<ta><def name=\"EMA\"/></ta>");
    write("implparam.xml",
          "<implparams><implparam isimpl=\"0\"><symbol>X</symbol></implparam></implparams>");
    const std::string plugins =
        !options.plugins.empty()
            ? options.plugins
            : std::string("<lib load=\"1\" config=\"broker.ini\">") + QUILLMAR_TEST_PLUGIN + "</lib>";
    write("plain.ini",
          "<config><tradetool api=\"order2plugin\"><login><id>" + loginId +
              "</id></login>" + (options.pluginElement ? "<plugin>" + plugins + "</plugin>" : "") +
              "<option><shm><b open=\"on\">account</b><b open=\"on\" name=\"" + offerBlock +
              "\">offer</b><b open=\"on\">trade</b></shm></option></tradetool>"
              "<email><to>to@example.org</to><smtp><opentrade>" + options.openTradeMail +
              "</opentrade><closetrade>0</closetrade></smtp></email>"
              "<mst path=\"./\"><instrument>instrument.xml</instrument><rate>rate.xml</rate>"
              "<ta>ta.xml</ta><implparam>implparam.xml</implparam></mst></config>");
  }

  ScopedTz m_tz{"Asia/Tokyo"};
  ScratchDir m_dir;
  LogCapture m_log;
  std::string m_tag;
  TestDbEnv m_env;
  bool m_threadStarted = false;

 public:
  const std::string accountId;
  const std::string loginId;
  const std::string offerBlock;
  std::unique_ptr<CConfigFile> config;
  std::unique_ptr<CMysql> mysql;
  std::unique_ptr<CFxData> data;
  std::unique_ptr<CFxShare> share;
  COrder2Plugin* connector = nullptr;
};

}  // namespace plugin_test

#endif  // QUILLMAR_CORE_CONNECTORS_TESTS_ORDER2PLUGIN_RIG_H_
