// One plugin price on its way into the store: raised through the plugin host to the connector's
// listener and handled by the connector's event pass (no publisher), against the bare store
// work it cannot avoid (the offer made from the plain price, stored and announced). Both loops
// free the messages they post.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "common/config_file.h"
#include "core/connectors/order2plugin.h"
#include "core/records/tbl_offer.h"
#include "core/store/fx_data.h"
#include "host/host_api.h"
#include "host/i_varnhold.h"

namespace {

TblPrice samplePrice() {
  TblPrice p{};
  strcpy(p.OfferID, "5");
  strcpy(p.Symbol, "EUR/USD");
  p.Bid = 1.1;
  p.Ask = 1.1002;
  p.PointSize = 0.0001;
  p.Time = 1600000000;
  return p;
}

void drain(CFxData& store) {
  for (MsgElement<MsgQueueType> m = store.getMsg(); m.type != -1; m = store.getMsg()) {
    CFxData::freeMsgData(m);
  }
}

// A base folder with a configuration that deals EUR/USD and names no plugin.
class BenchConfig {
 public:
  BenchConfig() {
    char name[] = "/tmp/plugin_price_bench.XXXXXX";
    m_dir = mkdtemp(name);
    auto write = [&](const char* file, const std::string& text) {
      std::ofstream(m_dir + "/" + file, std::ios::trunc) << text;
    };
    write("instrument.xml",
          "<instruments><instrument target=\"1\" id=\"5\" pointsize=\"0.0001\">EUR/USD"
          "</instrument></instruments>");
    write("rate.xml", "<rate><period><p target=\"1\">m1</p></period></rate>");
    write("ta.xml", "<ta><def name=\"EMA\"/></ta>");
    write("implparam.xml",
          "<implparams><implparam isimpl=\"0\"><symbol>X</symbol></implparam></implparams>");
    write("bench.ini",
          "<config><tradetool api=\"order2plugin\"></tradetool><mst path=\"./\">"
          "<instrument>instrument.xml</instrument><rate>rate.xml</rate><ta>ta.xml</ta>"
          "<implparam>implparam.xml</implparam></mst></config>");
    m_config = new CConfigFile((m_dir + "/").c_str());
    std::string err;
    m_config->init("bench.ini", err, "", false);
  }
  ~BenchConfig() {
    delete m_config;
    std::filesystem::remove_all(m_dir);
  }
  CConfigFile* get() { return m_config; }

 private:
  std::string m_dir;
  CConfigFile* m_config;
};

void BM_StoreOnly(benchmark::State& state) {
  CFxData store;
  const TblPrice price = samplePrice();
  for (auto _ : state) {
    CTblOffer* offer = new CTblOffer(price);
    store.updateOffer(offer->getInstrument(), offer, true);
    store.addMsg(MQ_TYPE_OFFER_CHG, strdup(price.Symbol));
    drain(store);
  }
  state.counters["ops/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreOnly);

void BM_PluginEventPath(benchmark::State& state) {
  BenchConfig config;
  CFxData store;
  COrder2Plugin connector(config.get(), &store);
  connector.initCore();  // no plugin: only the listener and the event thread object are made
  IVarnhold* registry = getVarnhold();
  const TblPrice price = samplePrice();
  for (auto _ : state) {
    registry->onPrice(TABLE_STATUS_CHANGED, &price);
    connector.onResponse();
    drain(store);
  }
  state.counters["ops/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PluginEventPath);

}  // namespace

BENCHMARK_MAIN();
