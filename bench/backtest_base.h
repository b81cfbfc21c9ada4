// The base directory the back-test benchmarks run in (configuration, masters, weekday m1 and m5
// data files of two instruments) and one back test through the engine with a given strategy
// host, no database.
#ifndef QUILLMAR_BENCH_BACKTEST_BASE_H_
#define QUILLMAR_BENCH_BACKTEST_BASE_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/config_file.h"
#include "common/logger.h"
#include "common/win_event.h"
#include "core/engine/strategy_host.h"
#include "core/engine/trade_impl.h"
#include "core/store/fx_data.h"
#include "minute_bar_files.h"

namespace backtest_base {

const int kYear = 2021;
const char* const kSymbols[] = {"EUR/USD", "GBP/USD"};

// What the base directory holds besides the bars.
struct Setup {
  std::string base;                  // ends with '/'
  int months = 12;                   // data months from January on
  std::string startDate;             // local (the benchmarks run in UTC)
  std::string endDate;
  std::string script = "<script type=\"ts\"/>";  // the script element
  std::string taMaster = "<ta><def name=\"EMA\"/></ta>";
  std::string placeName = "place";   // the entries' placeorder name
};

// The folder of a symbol's data files.
inline std::string symbolDir(const Setup& setup, const char* symbol) {
  std::string folder = symbol;
  for (char& c : folder) c = c == '/' ? '-' : c;
  return setup.base + "data/" + folder;
}

// Writes the configuration and masters; the m1 lines of both instruments written beside them
// (with the m5 files) when withBars is true, else 0.
inline long writeBase(const Setup& setup, bool withBars) {
  using bench_support::writeText;
  writeText(setup.base + "Brennic.ini",
            "<config><tradetool api=\"order2back\"><account><id>bench</id></account>"
            "<order2back><tick>m1</tick><startdate>" + setup.startDate + "</startdate><enddate>" +
                setup.endDate + "</enddate></order2back></tradetool>" + setup.script +
                "<dat><path>data/</path><extension>.dat</extension></dat>"
                "<mst path=\"mst/\"><instrument>instrument.xml</instrument><rate>rate.xml</rate>"
                "<ta>ta.xml</ta><implparam>implparam.xml</implparam></mst></config>");
  std::string instruments;
  std::string entries;
  int id = 1;
  for (const char* symbol : kSymbols) {
    instruments += "<instrument target=\"1\" id=\"" + std::to_string(id++) +
                   "\" pointsize=\"0.0001\">" + symbol + "</instrument>";
    entries += std::string("<implparam isimpl=\"1\"><symbol>") + symbol +
               "</symbol><placeorder name=\"" + setup.placeName + "\"/></implparam>";
  }
  writeText(setup.base + "mst/instrument.xml", "<instruments>" + instruments + "</instruments>");
  writeText(setup.base + "mst/rate.xml",
            "<rate><period><p target=\"1\" isimpl=\"0\">m1</p><p target=\"1\" isimpl=\"1\">m5</p>"
            "</period></rate>");
  writeText(setup.base + "mst/ta.xml", setup.taMaster);
  writeText(setup.base + "mst/implparam.xml", "<implparams>" + entries + "</implparams>");
  long lines = 0;
  if (!withBars) return lines;
  for (const char* symbol : kSymbols) {
    lines += minute_bars::write(symbolDir(setup, symbol), kYear, 1, setup.months);
    minute_bars::write(symbolDir(setup, symbol), kYear, 1, setup.months, "m5", 5);
  }
  return lines;
}

// Strategies that do nothing: the loop's own cost is what is measured.
class IdleHost : public CStrategyHost {
 public:
  int startThread() override { return 0; }
  void placeOrder(CTag*, const std::string&, const std::string&) override {}
  void tick(const std::string&) override {}
  void trailMove(const std::string&, const std::string&) override {}
  void trailMoveAll(const std::vector<std::string>&, const std::vector<std::string>&) override {}
  void addContext(CTag*, const std::string&, const std::string&) override {}
  void endCalls() override {}
  void interrupt() override {}
};

// Makes the host for one back test over the configuration, store and engine given.
using HostMaker = std::function<std::unique_ptr<CStrategyHost>(CConfigFile&, CFxData&, CTradeImpl&)>;

// One back test from the base directory's configuration with the host made for it; the engine's
// figures, or an error text and false. done runs after the loop, before the host is dropped.
inline bool runOnce(const std::string& base, CLogger& logger, const HostMaker& makeHost,
                    CTradeImpl::BackTestFigures& figures, std::string& err,
                    const std::function<void(CStrategyHost&)>& done = nullptr) {
  CConfigFile config(base.c_str());
  if (config.init("Brennic.ini", err, "", false) != 0) return false;
  CFxData store(&logger, nullptr);
  // The host outlives the engine, as in the program.
  std::unique_ptr<CStrategyHost> host;
  CTradeImpl engine(&config, &store);
  host = makeHost(config, store, engine);
  if (host == nullptr) {
    err = "the strategy host could not be made";
    return false;
  }
  engine.setStrategyHost(host.get());
  if (engine.login() != 0 || engine.loadTradeData() < 1 || engine.start() != 0) {
    err = "the back test did not start";
    return false;
  }
  QUILLMAR_WIN_NAMESPACE::WaitForSingleObject(engine.getMqImplTerminateEvent(),
                                              QUILLMAR_WIN_NAMESPACE::INFINITE);
  figures = engine.getBackTestFigures();
  engine.logout();
  if (done) done(*host);
  return true;
}

}  // namespace backtest_base

#endif  // QUILLMAR_BENCH_BACKTEST_BASE_H_
