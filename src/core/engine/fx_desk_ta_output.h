// The console outputs of indicators and signal labels over price bars, as comma-separated
// text. The application object forwards its four output operations here, so the engine library
// holds the work and never links the application above it.
#ifndef QUILLMAR_CORE_ENGINE_FX_DESK_TA_OUTPUT_H_
#define QUILLMAR_CORE_ENGINE_FX_DESK_TA_OUTPUT_H_

#include <ostream>
#include <string>
#include <vector>

#include "common/date.h"

class CConfigFile;
class CLogger;
class CTag;
class CTblPriceBar;
class CTradeImpl;

class CFxDeskTaOutput {
 public:
  // Binds the configuration, the logger and the engine (null serves the local forms only);
  // none is owned. The indicator definitions are CTaImpl's, loaded beforehand.
  CFxDeskTaOutput(CConfigFile* config, CLogger* logger, CTradeImpl* engine);

  CFxDeskTaOutput(const CFxDeskTaOutput&) = delete;
  CFxDeskTaOutput& operator=(const CFxDeskTaOutput&) = delete;

  // The indicator over the broker's bars between the two local dates, with the ask close.
  void outTaDataByHost(std::ostream& os, std::string symbol, std::string period,
                       std::string taName, std::string start, std::string end);
  // The same over the local data files.
  void outTaDataByLocal(std::ostream& os, std::string symbol, std::string period,
                        std::string taName, std::string start, std::string end);
  // The indicator's last outCount rows over barCount bars ending at the date; params holds the
  // price kind and then one text per input parameter of the definition, tab-separated (the
  // definition takes them). A list not one longer than the inputs is refused, logged.
  void outTaDataByLocal(std::ostream& os, std::string symbol, std::string period,
                        std::string taName, std::string end, int barCount, int outCount,
                        std::string params);
  // How the price moved in the week after the date, then the last outCount bars before it.
  void outSignalLabel(std::ostream& os, std::string symbol, std::string period,
                      std::string end, int outCount);

 private:
  // The local data files of the symbol: bars from..to (both included), oldest first.
  void readLocal(const std::string& symbol, const std::string& period, const CDate& from,
                 const CDate& to, bool plain, std::vector<CTblPriceBar*>& bars);
  // The indicator rows of the bars with the ask close, after the parameter text and titles.
  void writeRange(std::ostream& os, const std::string& taName, std::vector<CTblPriceBar*>& bars);
  // The indicator's definition; null (bars released, an unknown name logged) when there are
  // no bars or no such definition.
  CTag* findDefinition(const std::string& taName, std::vector<CTblPriceBar*>& bars);
  static void releaseBars(std::vector<CTblPriceBar*>& bars);

  // Services, not owned.
  CConfigFile* m_pConfigFile;
  CLogger* m_pLogger;
  CTradeImpl* m_pTradeImpl;
};

#endif  // QUILLMAR_CORE_ENGINE_FX_DESK_TA_OUTPUT_H_
