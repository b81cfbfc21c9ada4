// The trade apis the engine can serve and the connector each one makes. Each connector joins
// with one row of the table in connector_table.cc.
#ifndef QUILLMAR_CORE_ENGINE_CONNECTOR_TABLE_H_
#define QUILLMAR_CORE_ENGINE_CONNECTOR_TABLE_H_

#include <string>

class CBaseTrade;
class CConfigFile;
class CFxData;

// A new connector for the api (the caller owns it), or null when no connector serves it.
CBaseTrade* makeConnector(const std::string& api, CConfigFile* config, CFxData* fxData);

#endif  // QUILLMAR_CORE_ENGINE_CONNECTOR_TABLE_H_
