// A back test set up the way the daemon sets one up: a base folder with a main file and the
// masters it names, data files under "data/", a store over a captured debug logger (and the
// test database when one is given) and the connector on top. Local time is Tokyo's (UTC+9).
#ifndef QUILLMAR_CORE_CONNECTORS_TESTS_BACK_TEST_ENV_H_
#define QUILLMAR_CORE_CONNECTORS_TESTS_BACK_TEST_ENV_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/config_file.h"
#include "common/tests/test_support.h"
#include "core/connectors/order2back.h"
#include "core/connectors/tests/bar_files.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"
#include "core/store/mysql.h"
#include "core/store/tests/db_test_support.h"

// What the configuration says; an empty text leaves its element or attribute out.
struct BackTestSettings {
  std::string tick = "m1";
  std::string ticketNo;
  std::string startDate;  // local (Tokyo) texts
  std::string endDate;
  std::vector<std::string> periods = {"m1", "H1"};
  std::string symbol = "EUR/USD";
  std::string pointSize = "0.0001";
  std::string accountId = "back";
};

class BackTestEnv {
 public:
  explicit BackTestEnv(const std::string& name) : m_dir(name), m_log(name + "-log") {
    CTblPriceBar::loadTimePeriod();
  }
  ~BackTestEnv() { drop(); }
  BackTestEnv(const BackTestEnv&) = delete;
  BackTestEnv& operator=(const BackTestEnv&) = delete;

  // The data folder the configuration names.
  std::string dataDir() const { return m_dir.dir() + "data/"; }
  // Bar files of the settings' symbol with a spread of 2 points.
  BarFiles bars(const BackTestSettings& s) const { return BarFiles(dataDir(), s.symbol, 0.0002); }

  // Writes the configuration, loads it and makes the store (over mysql, which may be null) and
  // the connector; initCore and the rest are the test's.
  void make(const BackTestSettings& s, CMysql* mysql = nullptr) {
    writeFiles(s);
    m_config.reset(new CConfigFile(m_dir.dir().c_str()));
    std::string err;
    ASSERT_EQ(0, m_config->init("Brennic.ini", err, "", false)) << err;
    m_store.reset(new CFxData(m_log.logger(), mysql));
    m_connector.reset(new COrder2Back(m_config.get(), m_store.get()));
  }

  // initCore, login and loadTradeData, each of which must succeed; the load's total.
  int start() {
    EXPECT_EQ(0, m_connector->initCore());
    EXPECT_EQ(0, m_connector->login());
    return m_connector->loadTradeData();
  }

  // Deletes the connector and the store (before the database binding they use goes).
  void drop() {
    m_connector.reset();
    m_store.reset();
  }

  CConfigFile* config() { return m_config.get(); }
  CFxData* store() { return m_store.get(); }
  COrder2Back* back() { return m_connector.get(); }
  LogCapture& log() { return m_log; }
  // Number of logged lines of the level tag ("[WARN]") that contain the text.
  int logged(const char* tag, const std::string& text) const {
    int n = 0;
    for (const std::string& line : m_log.lines(tag)) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  static std::string element(const char* name, const std::string& text) {
    return text.empty() ? "" : "<" + std::string(name) + ">" + text + "</" + name + ">";
  }

  void write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(m_dir.file(name)).parent_path());
    std::ofstream(m_dir.file(name), std::ios::binary | std::ios::trunc) << text;
  }

  void writeFiles(const BackTestSettings& s) const {
    write("Brennic.ini",
          "<config><tradetool api=\"order2back\">" +
              element("account", element("id", s.accountId)) + "<order2back>" +
              element("tick", s.tick) + element("ticketno", s.ticketNo) +
              element("startdate", s.startDate) + element("enddate", s.endDate) +
              "</order2back></tradetool>"
              "<dat><path>data/</path><extension>.dat</extension></dat>"
              "<mst path=\"mst/\"><instrument>instrument.xml</instrument><rate>rate.xml</rate>"
              "<ta>ta.xml</ta><implparam>implparam.xml</implparam></mst></config>");
    const std::string size = s.pointSize.empty() ? "" : " pointsize=\"" + s.pointSize + "\"";
    write("mst/instrument.xml", "<instruments><instrument target=\"1\" id=\"7\"" + size + ">" +
                                    s.symbol + "</instrument></instruments>");
    std::string periods;
    for (const std::string& p : s.periods) periods += "<p target=\"1\" isimpl=\"1\">" + p + "</p>";
    write("mst/rate.xml", "<rate><period>" + periods + "</period></rate>");
    write("mst/ta.xml", "<ta><def name=\"EMA\"/></ta>");
    write("mst/implparam.xml", "<implparams><implparam isimpl=\"1\"><symbol>" + s.symbol +
                                   "</symbol></implparam></implparams>");
  }

  ScopedTz m_tz{"Asia/Tokyo"};
  ScratchDir m_dir;
  LogCapture m_log;
  std::unique_ptr<CConfigFile> m_config;
  std::unique_ptr<CFxData> m_store;
  std::unique_ptr<COrder2Back> m_connector;
};

#endif  // QUILLMAR_CORE_CONNECTORS_TESTS_BACK_TEST_ENV_H_
