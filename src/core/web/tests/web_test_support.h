// A configuration of the web tests in a scratch base folder: a main file with the sections a
// test needs, the masters the loader requires, and the crawl master given.
#ifndef QUILLMAR_CORE_WEB_TESTS_WEB_TEST_SUPPORT_H_
#define QUILLMAR_CORE_WEB_TESTS_WEB_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "common/config_file.h"
#include "common/tests/test_support.h"

// Builds a configuration in a ScratchDir: a main file Brennic.ini, the eight masters its mst
// element names, each with a minimal body, and a CConfigFile loaded from them. The main file holds
// the caller's sections between a tradetool element and that mst element.
class TestConfig {
 public:
  TestConfig(const std::string& name, const std::string& sections, const std::string& crawlMaster)
      : m_dir(name) {
    // The mst folder is made first, since an ofstream does not create missing folders and the
    // masters could not be written.
    std::filesystem::create_directories(m_dir.file("mst"));
    write("Brennic.ini",
          "<config><tradetool api=\"order2plugin\"/>" + sections +
              "<mst path=\"./mst/\" isdecrypt=\"false\">"
              "<language>language.xml</language><currency>currency.xml</currency>"
              "<instrument>instrument.xml</instrument><crawlurl>crawlurl.xml</crawlurl>"
              "<rate>rate.xml</rate><ta>ta.xml</ta><implparam>implparam.xml</implparam>"
              "<restapi>restapi.xml</restapi></mst></config>");
    write("mst/language.xml", "<languages><language name=\"ENG\">English</language></languages>");
    write("mst/currency.xml",
          "<currencies><language name=\"CHS\"><name abbr=\"EUR\">欧元</name>"
          "<name abbr=\"USD\">美元</name></language></currencies>");
    write("mst/instrument.xml",
          "<instruments><instrument target=\"1\" id=\"1\" pointsize=\"0.0001\">EUR/USD</instrument>"
          "</instruments>");
    // An empty crawl master is replaced by a one-site body, so the file always has content.
    write("mst/crawlurl.xml", crawlMaster.empty() ? "<crawlurl><site name=\"none\"/></crawlurl>" : crawlMaster);
    write("mst/rate.xml", "<rate><period><p target=\"1\">m1</p></period></rate>");
    write("mst/ta.xml", "<ta><def name=\"EMA\"/></ta>");
    write("mst/implparam.xml", "<implparams><implparam isimpl=\"0\"/></implparams>");
    write("mst/restapi.xml", "<restapi><broker name=\"b\"/></restapi>");
    m_config.reset(new CConfigFile(m_dir.dir().c_str()));
    std::string err;
    // The load result is kept in m_rc, which stays -1 until this call, and a failure is reported
    // with init's error text.
    m_rc = m_config->init("Brennic.ini", err, "", false);
    EXPECT_EQ(0, m_rc) << err;
  }

  CConfigFile* config() { return m_config.get(); }
  std::string base() const { return m_dir.dir(); }
  std::string file(const std::string& name) const { return m_dir.file(name); }
  // Binary mode and trunc write the bytes exactly as given, over any earlier content; the
  // temporary stream closes at the end of the statement, so the file is complete once write
  // returns.
  void write(const std::string& name, const std::string& data) const {
    std::ofstream(m_dir.file(name), std::ios::binary | std::ios::trunc) << data;
  }

 private:
  // Declared before m_config, so it exists before the constructor body writes into it and is
  // destroyed after the configuration that read from it.
  ScratchDir m_dir;
  std::unique_ptr<CConfigFile> m_config;
  int m_rc = -1;
};

#endif  // QUILLMAR_CORE_WEB_TESTS_WEB_TEST_SUPPORT_H_
