// An engine set up the way the application sets one up: a base folder with a main file and the
// masters it names, data files under "data/", a store over a captured debug logger (and the
// test database when one is given), the engine, and a recording strategy host. Local time is
// Tokyo's (UTC+9).
#ifndef QUILLMAR_CORE_ENGINE_TESTS_ENGINE_ENV_H_
#define QUILLMAR_CORE_ENGINE_TESTS_ENGINE_ENV_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/config_file.h"
#include "common/tests/test_support.h"
#include "core/connectors/tests/bar_files.h"
#include "core/engine/strategy_host.h"
#include "core/engine/trade_impl.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"
#include "core/store/mysql.h"
#include "core/store/tests/db_test_support.h"

// Waits up to limitMs for the condition; its last answer.
inline bool waitUntil(const std::function<bool()>& done, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Records every call as one text ("place EUR/USD buy1", "tick EUR/USD", "trail 5 tm",
// "trailall 2", "add EUR/USD ctx", "end"); a hook may act inside the calls.
class RecordingHost : public CStrategyHost {
 public:
  int startThread() override {
    record("start");
    return startResult;
  }
  void placeOrder(CTag*, const std::string& symbol, const std::string& name) override {
    record("place " + symbol + " " + name);
    if (onPlace) onPlace(symbol, name);
  }
  void tick(const std::string& symbol) override {
    record("tick " + symbol);
    if (onTick) onTick(symbol);
  }
  void trailMove(const std::string& tradeId, const std::string& name) override {
    record("trail " + tradeId + " " + name);
    if (onTrail) onTrail(tradeId, name);
  }
  void trailMoveAll(const std::vector<std::string>& ids,
                    const std::vector<std::string>& names) override {
    record("trailall " + std::to_string(ids.size()) + " " + std::to_string(names.size()));
  }
  void addContext(CTag*, const std::string& symbol, const std::string& name) override {
    record("add " + symbol + " " + name);
  }
  void endCalls() override { record("end"); }
  void interrupt() override {
    markInterrupted();
    record("interrupt");
  }

  // The calls so far (copied under the lock: the engine's thread may still be recording).
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
  }
  // The number of calls that begin with the text.
  int count(const std::string& prefix) {
    int n = 0;
    for (const std::string& call : calls()) n += call.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.clear();
  }

  int startResult = 0;
  std::function<void(const std::string&, const std::string&)> onPlace;
  std::function<void(const std::string&)> onTick;
  std::function<void(const std::string&, const std::string&)> onTrail;

 private:
  void record(const std::string& call) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.push_back(call);
  }

  std::mutex m_lock;
  std::vector<std::string> m_calls;
};

// One "implparam" entry of the implementation-parameter master.
struct ImplEntry {
  std::string symbol;
  std::string isimpl = "1";
  std::string placeorder;  // strategy name; empty leaves the child out
  std::string addcontext;
};

// One period of the rate master.
struct RatePeriod {
  std::string name;
  std::string isimpl = "1";
  std::string dependon;
};

// What the configuration says; an empty text leaves its element or attribute out.
struct EngineSettings {
  std::string api = "order2back";
  std::string scriptType = "ts";
  std::string broker;
  std::string shmSource;  // source attribute of the shared-memory price-bar block
  std::string shmShared;  // its shared attribute ("read", "write")
  std::string diffBroker;
  std::string barSource;
  std::string orderInfo;
  std::string ping;
  std::string tick = "m1";
  std::string startDate;  // local (Tokyo) texts
  std::string endDate;
  std::vector<std::string> symbols = {"EUR/USD"};
  std::vector<RatePeriod> periods = {{"m1", "1", ""}};
  std::vector<ImplEntry> entries = {{"EUR/USD", "1", "buy1", "ctx"}};
  std::string ta = "<ta><def name=\"EMA\"/></ta>";  // the indicator master
};

class EngineEnv {
 public:
  explicit EngineEnv(const std::string& name) : m_dir(name), m_log(name + "-log") {
    CTblPriceBar::loadTimePeriod();
  }
  ~EngineEnv() { drop(); }
  EngineEnv(const EngineEnv&) = delete;
  EngineEnv& operator=(const EngineEnv&) = delete;

  std::string base() const { return m_dir.dir(); }
  std::string dataDir() const { return m_dir.dir() + "data/"; }
  // Bar files of a symbol with a spread of 2 points.
  BarFiles bars(const std::string& symbol) const { return BarFiles(dataDir(), symbol, 0.0002); }

  // Writes the configuration, loads it and makes the store (over mysql, which may be null) and
  // the engine with the recording host.
  void make(const EngineSettings& s, CMysql* mysql = nullptr) {
    writeFiles(s);
    m_config.reset(new CConfigFile(m_dir.dir().c_str()));
    std::string err;
    ASSERT_EQ(0, m_config->init("Brennic.ini", err, "", false)) << err;
    m_store.reset(new CFxData(m_log.logger(), mysql));
    m_engine.reset(new CTradeImpl(m_config.get(), m_store.get()));
    m_engine->setStrategyHost(&host);
  }

  // Stops the engine's thread, closes the connector (freeing its bars), deletes the engine
  // and the store.
  void drop() {
    if (m_engine != nullptr && m_engine->getTradeObj() != nullptr) {
      m_engine->endMqImplThread();
      m_engine->logout();
    }
    m_engine.reset();
    m_store.reset();
  }

  CConfigFile* config() { return m_config.get(); }
  CFxData* store() { return m_store.get(); }
  CTradeImpl* engine() { return m_engine.get(); }
  LogCapture& log() { return m_log; }
  // Number of logged lines of the level tag ("[WARN]") that contain the text.
  int logged(const char* tag, const std::string& text) const {
    int n = 0;
    for (const std::string& line : m_log.lines(tag)) n += line.find(text) != std::string::npos;
    return n;
  }
  void write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(m_dir.file(name)).parent_path());
    std::ofstream(m_dir.file(name), std::ios::binary | std::ios::trunc) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(m_dir.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  RecordingHost host;

 private:
  static std::string element(const char* name, const std::string& text) {
    return text.empty() ? "" : "<" + std::string(name) + ">" + text + "</" + name + ">";
  }
  static std::string attribute(const char* name, const std::string& text) {
    return text.empty() ? "" : " " + std::string(name) + "=\"" + text + "\"";
  }

  void writeFiles(const EngineSettings& s) const {
    std::string shm;
    if (!s.shmSource.empty() || !s.shmShared.empty()) {
      shm = "<shm><b" + attribute("source", s.shmSource) + attribute("shared", s.shmShared) +
            ">pricebar</b></shm>";
    }
    write("Brennic.ini",
          "<config><tradetool" + attribute("api", s.api) + attribute("broker", s.broker) + ">" +
              element("account", element("id", "back")) + "<option>" +
              element("ping", s.ping) + element("diffperiodbroker", s.diffBroker) +
              element("pricebar", element("source", s.barSource)) +
              element("orderinfo", element("filename", s.orderInfo)) + shm + "</option>" +
              "<order2back>" + element("tick", s.tick) + element("startdate", s.startDate) +
              element("enddate", s.endDate) + "</order2back></tradetool>" +
              "<script" + attribute("type", s.scriptType) + "/>"
              "<dat><path>data/</path><extension>.dat</extension></dat>"
              "<mst path=\"mst/\"><instrument>instrument.xml</instrument><rate>rate.xml</rate>"
              "<ta>ta.xml</ta><implparam>implparam.xml</implparam>"
              "<restapi>restapi.xml</restapi></mst></config>");
    write("mst/restapi.xml", "<restapi><broker name=\"none\"/></restapi>");
    std::string instruments;
    int id = 1;
    for (const std::string& symbol : s.symbols) {
      instruments += "<instrument target=\"1\" id=\"" + std::to_string(id++) +
                     "\" pointsize=\"0.0001\">" + symbol + "</instrument>";
    }
    write("mst/instrument.xml", "<instruments>" + instruments + "</instruments>");
    std::string periods;
    for (const RatePeriod& p : s.periods) {
      periods += "<p target=\"1\"" + attribute("isimpl", p.isimpl) +
                 attribute("dependon", p.dependon) + ">" + p.name + "</p>";
    }
    write("mst/rate.xml", "<rate><period>" + periods + "</period></rate>");
    write("mst/ta.xml", s.ta);
    std::string entries;
    for (const ImplEntry& e : s.entries) {
      entries += "<implparam" + attribute("isimpl", e.isimpl) + ">" + element("symbol", e.symbol);
      if (!e.placeorder.empty()) entries += "<placeorder name=\"" + e.placeorder + "\"/>";
      if (!e.addcontext.empty()) entries += "<addcontext name=\"" + e.addcontext + "\"/>";
      entries += "</implparam>";
    }
    write("mst/implparam.xml", "<implparams>" + entries + "</implparams>");
  }

  ScopedTz m_tz{"Asia/Tokyo"};
  ScratchDir m_dir;
  LogCapture m_log;
  std::unique_ptr<CConfigFile> m_config;
  std::unique_ptr<CFxData> m_store;
  std::unique_ptr<CTradeImpl> m_engine;
};

#endif  // QUILLMAR_CORE_ENGINE_TESTS_ENGINE_ENV_H_
