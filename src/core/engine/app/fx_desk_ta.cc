// CFxDesk's indicator and signal-label outputs: the engine's output object does the work.
#include "core/engine/app/fx_desk.h"
#include "core/engine/fx_desk_ta_output.h"

// Each method builds a temporary output object from the configuration, logger and trade access,
// and that object lives only for the one call; this one reads bars from the host between start and
// end.
void CFxDesk::outTaDataByHost(std::ostream& out, std::string symbol, std::string period,
                              std::string taName, std::string start, std::string end) {
  CFxDeskTaOutput(m_pConfigFile, m_pLogger, m_pTradeImpl)
      .outTaDataByHost(out, symbol, period, taName, start, end);
}

// This one uses local bars in the start-to-end range.
void CFxDesk::outTaDataByLocal(std::ostream& out, std::string symbol, std::string period,
                               std::string taName, std::string start, std::string end) {
  CFxDeskTaOutput(m_pConfigFile, m_pLogger, m_pTradeImpl)
      .outTaDataByLocal(out, symbol, period, taName, start, end);
}

// This one works from a bar count ending at end; main passes an empty parameter list.
void CFxDesk::outTaDataByLocal(std::ostream& out, std::string symbol, std::string period,
                               std::string taName, std::string end, int barCount, int outCount,
                               std::string params) {
  CFxDeskTaOutput(m_pConfigFile, m_pLogger, m_pTradeImpl)
      .outTaDataByLocal(out, symbol, period, taName, end, barCount, outCount, params);
}

// This one prints outCount signal labels ending at end.
void CFxDesk::outSignalLabel(std::ostream& out, std::string symbol, std::string period,
                             std::string end, int outCount) {
  CFxDeskTaOutput(m_pConfigFile, m_pLogger, m_pTradeImpl)
      .outSignalLabel(out, symbol, period, end, outCount);
}
