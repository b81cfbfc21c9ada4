// The connector table: compared exactly, in row order.
#include "core/engine/connector_table.h"

#include "core/connectors/order2back.h"
#include "core/connectors/order2demo.h"
#include "core/connectors/order2plugin.h"

namespace {

// Builds a new T from the configuration and the data store; makeConnector hands the pointer on, so
// the caller owns it.
template <class T>
CBaseTrade* make(CConfigFile* config, CFxData* fxData) {
  return new T(config, fxData);
}

struct ConnectorRow {
  const char* api;
  CBaseTrade* (*make)(CConfigFile*, CFxData*);
};

// The "order2virtual" api is served by COrder2Demo; any api not listed here makes makeConnector
// return null.
const ConnectorRow kConnectors[] = {
    {"order2back", make<COrder2Back>},
    {"order2plugin", make<COrder2Plugin>},
    {"order2virtual", make<COrder2Demo>},
};

}  // namespace

CBaseTrade* makeConnector(const std::string& api, CConfigFile* config, CFxData* fxData) {
  for (const ConnectorRow& row : kConnectors) {
    // The comparison is case-sensitive, so "Order2Back" finds no row and yields null.
    if (api == row.api) return row.make(config, fxData);
  }
  return nullptr;
}
