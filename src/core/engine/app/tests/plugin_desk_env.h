// A base folder whose configuration trades through the plugin connector, with the test broker
// plugin standing for a live broker: the main file, the masters (EUR/USD and the dealt periods)
// and a data folder. Used by the in-process desk tests and by the real program.
#ifndef QUILLMAR_CORE_ENGINE_APP_TESTS_PLUGIN_DESK_ENV_H_
#define QUILLMAR_CORE_ENGINE_APP_TESTS_PLUGIN_DESK_ENV_H_

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/date.h"
#include "core/engine/app/tests/program_env.h"

// What the plugin configuration says; empty texts leave their element out.
struct PluginDeskSettings {
  std::string pluginLib = QUILLMAR_TEST_PLUGIN;
  std::string accountId;
  std::string datPath = "data/";
  std::string datStart;  // local (Tokyo) texts of the history download
  std::string datEnd;
  std::string maxNumber;  // dat/pricebar maxnumber
  std::vector<std::string> periods = {"m5"};
  bool database = false;
};

// Writes the main file and the masters under the base folder.
inline void writePluginConfiguration(const std::string& base, const PluginDeskSettings& s,
                                     const TestDbEnv& db) {
  std::string dbserver;
  if (s.database) {
    dbserver = "<dbserver><host>" + db.hostPort() + "</host><db>" + db.name + "</db><user>" +
               db.user + "</user><password>" + db.password + "</password></dbserver>";
  }
  auto element = [](const char* name, const std::string& value) {
    return value.empty() ? std::string() : "<" + std::string(name) + ">" + value + "</" + name + ">";
  };
  writeBaseFile(base, "Brennic.ini",
                "<config><tradetool api=\"order2plugin\"><login><id>login1</id></login>"
                "<account><id>" + s.accountId + "</id></account><plugin><lib load=\"1\" "
                "config=\"broker.ini\">" + s.pluginLib + "</lib></plugin></tradetool>" + dbserver +
                "<logger><level>debug</level><path>logs/</path><name>quillmar</name></logger>"
                "<script type=\"ts\" path=\"ts/\"></script><dat><path>" + s.datPath +
                "</path><extension>.dat</extension>" + element("startdate", s.datStart) +
                element("enddate", s.datEnd) +
                (s.maxNumber.empty() ? "" : "<pricebar maxnumber=\"" + s.maxNumber + "\"/>") +
                "</dat><mst path=\"mst/\"><instrument>instrument.xml</instrument>"
                "<rate>rate.xml</rate><ta>ta.xml</ta><implparam>implparam.xml</implparam>"
                "</mst></config>");
  writeBaseFile(base, "broker.ini", "");
  writeBaseFile(base, "mst/instrument.xml",
                "<instruments><instrument target=\"1\" id=\"5\" pointsize=\"0.0001\">EUR/USD"
                "</instrument></instruments>");
  std::string periods;
  for (const std::string& p : s.periods) periods += "<p target=\"1\">" + p + "</p>";
  writeBaseFile(base, "mst/rate.xml", "<rate><period>" + periods + "</period></rate>");
  writeBaseFile(base, "mst/ta.xml", "<ta><def name=\"EMA\"/></ta>");
  writeBaseFile(base, "mst/implparam.xml",
                "<implparams><implparam isimpl=\"1\"><symbol>EUR/USD</symbol></implparam>"
                "</implparams>");
}

// The UTC starts of the bars in every data file under the folder, file by file in name order
// (which is time order), line by line; the title lines are passed over.
inline std::vector<long> barStartsInFiles(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<long> starts;
  for (const std::string& path : paths) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line.compare(0, 9, "StartDate") == 0) continue;
      starts.push_back(CDate(line.substr(0, line.find(',')).c_str(), CDate::UTC).getTime());
    }
  }
  return starts;
}

#endif  // QUILLMAR_CORE_ENGINE_APP_TESTS_PLUGIN_DESK_ENV_H_
