// An HTTP connector set up the way the daemon sets one up, against the fake broker: a base
// folder with a main file naming the broker "fake", the API master filled with the broker's
// port, a store over a captured debug logger (and the test database when one is given).
#ifndef QUILLMAR_CORE_CONNECTORS_TESTS_HTTP_TEST_ENV_H_
#define QUILLMAR_CORE_CONNECTORS_TESTS_HTTP_TEST_ENV_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/config_file.h"
#include "common/curl.h"
#include "common/ext_fun.h"
#include "common/tests/test_support.h"
#include "core/connectors/order2http.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"
#include "core/store/mysql.h"
#include "core/store/tests/db_test_support.h"
#include "tests/peers/fake_broker.h"

// What differs between set-ups; the API master is the fixture with these replacements.
struct HttpSettings {
  std::string host;            // empty: the broker's plain port
  std::string brokerAttrs;     // replaces parallel="false" (for sslverify and parallel)
  std::string closedTypes = "CLOSED,STOPPED";
  std::string priceBarSource = "h";
  std::string openTradeMail = "0";
  std::string interval = "200";  // polling interval of channels 0-3
  std::string account = "acc1";  // the configured account, the broker's paths name it
};

class HttpTestEnv {
 public:
  explicit HttpTestEnv(const std::string& name) : m_dir(name), m_log(name + "-log") {
    CTblPriceBar::loadTimePeriod();
    CCurl::setLogger(m_log.logger());
  }
  ~HttpTestEnv() {
    if (m_connector) m_connector->closeCore();
    m_connector.reset();
    m_store.reset();
    CCurl::setLogger(nullptr);
  }
  HttpTestEnv(const HttpTestEnv&) = delete;
  HttpTestEnv& operator=(const HttpTestEnv&) = delete;

  // Writes the files for the broker, loads them and makes the store and the connector;
  // initCore is the test's.
  void make(FakeBroker& broker, const HttpSettings& s = HttpSettings(), CMysql* mysql = nullptr) {
    writeFiles(broker, s);
    m_config.reset(new CConfigFile(m_dir.dir().c_str()));
    std::string err;
    ASSERT_EQ(0, m_config->init("Brennic.ini", err, "", false)) << err;
    m_store.reset(new CFxData(m_log.logger(), mysql));
    m_connector.reset(new COrder2Http(m_config.get(), m_store.get()));
    // Transfer limits far above what the local broker takes on a loaded machine: a case that
    // wants a transfer to time out sets its own.
    m_connector->setTimeouts(30000, 60000);
  }

  CConfigFile* config() { return m_config.get(); }
  CFxData* store() { return m_store.get(); }
  COrder2Http* http() { return m_connector.get(); }
  LogCapture& log() { return m_log; }
  // The whole log as one text.
  std::string logText() const {
    std::string all;
    for (const std::string& line : m_log.lines("")) all += line + "\n";
    return all;
  }
  // Number of logged lines of the level tag ("[ERROR]") that contain the text.
  int logged(const char* tag, const std::string& text) const {
    int n = 0;
    for (const std::string& line : m_log.lines(tag)) n += line.find(text) != std::string::npos;
    return n;
  }
  std::string file(const std::string& name) const { return m_dir.file(name); }

 private:
  void write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(m_dir.file(name)).parent_path());
    std::ofstream(m_dir.file(name), std::ios::binary | std::ios::trunc) << text;
  }

  void writeFiles(FakeBroker& broker, const HttpSettings& s) const {
    write("Brennic.ini",
          "<config><tradetool api=\"order2rest\" broker=\"fake\">"
          "<login><id>user1</id></login><account><id>" + s.account + "</id></account>"
          "<option><pricebar><source>" + s.priceBarSource + "</source></pricebar></option>"
          "</tradetool>"
          "<email><to>to@example.test</to><smtp><opentrade>" + s.openTradeMail +
          "</opentrade><closetrade>0</closetrade></smtp></email>"
          "<dat><path>data/</path><extension>.dat</extension></dat>"
          "<mst path=\"mst/\"><instrument>instrument.xml</instrument><rate>rate.xml</rate>"
          "<ta>ta.xml</ta><implparam>implparam.xml</implparam><restapi>restapi.xml</restapi>"
          "</mst></config>");
    write("mst/instrument.xml",
          "<instruments><instrument target=\"1\" id=\"1\" pointsize=\"0.001\">EUR/USD</instrument>"
          "<instrument target=\"1\" id=\"2\" pointsize=\"0.01\">USD/JPY</instrument>"
          "<instrument target=\"0\" id=\"3\" pointsize=\"0.0001\">GBP/USD</instrument>"
          "</instruments>");
    write("mst/rate.xml", "<rate><period><p target=\"1\" isimpl=\"1\">m1</p></period></rate>");
    write("mst/ta.xml", "<ta><def name=\"EMA\"/></ta>");
    write("mst/implparam.xml", "<implparams><implparam isimpl=\"1\"><symbol>EUR/USD</symbol>"
                               "</implparam></implparams>");
    std::stringstream fixture;
    fixture << std::ifstream(std::string(QUILLMAR_SOURCE_DIR) +
                             "/src/core/connectors/tests/data/restapi.xml")
                   .rdbuf();
    std::string api = fixture.str();
    CExtFun::replace(api, "@PORT@", std::to_string(broker.port()));
    if (!s.host.empty()) {
      CExtFun::replace(api, "http://127.0.0.1:" + std::to_string(broker.port()), s.host);
    }
    if (!s.brokerAttrs.empty()) CExtFun::replace(api, "parallel=\"false\"", s.brokerAttrs);
    CExtFun::replace(api, "CLOSED,STOPPED", s.closedTypes);
    CExtFun::replace(api, "interval=\"200\"", "interval=\"" + s.interval + "\"");
    write("mst/restapi.xml", api);
  }

  ScopedTz m_tz{"Asia/Tokyo"};
  ScratchDir m_dir;
  LogCapture m_log;
  std::unique_ptr<CConfigFile> m_config;
  std::unique_ptr<CFxData> m_store;
  std::unique_ptr<COrder2Http> m_connector;
};

#endif  // QUILLMAR_CORE_CONNECTORS_TESTS_HTTP_TEST_ENV_H_
