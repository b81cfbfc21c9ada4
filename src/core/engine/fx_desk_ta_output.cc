// Indicator and signal-label output over price bars from the broker or the local data files.
#include "core/engine/fx_desk_ta_output.h"

#include "common/config_file.h"
#include "common/ext_fun.h"
#include "common/logger.h"
#include "common/tag.h"
#include "core/engine/trade_impl.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_ta_data.h"
#include "core/store/fx_file.h"
#include "core/tse/ta/ta.h"
#include "core/tse/ta/ta_impl.h"

namespace {

// The appended close and label columns use the same separator as CTblTaData's own rows, so every
// line splits the same way.
const char* const kDelimit = CTblTaData::m_cDelimit;

// The data files name an instrument with "-" where the symbol has "/".
std::string fileSymbol(std::string symbol) {
  // Every slash is replaced, so "EUR/USD" becomes "EUR-USD".
  for (char& c : symbol) {
    if (c == '/') c = '-';
  }
  return symbol;
}

// The definition's input-parameter elements, in document order.
std::vector<CTag*> inputParams(CTag* definition) {
  std::vector<CTag*> inputs;
  for (CTag* child : definition->m_vecChildTag) {
    // Children without an io attribute read as "" and are skipped. The order matters because
    // outTaDataByLocal fills these inputs by position from its tab-separated texts.
    if (child->getTagAttr("io", "") == "in") inputs.push_back(child);
  }
  return inputs;
}

// The kind whose titles head the rows: a definition not named after a kind is a pattern.
CTa::TaKbn kindOf(const std::string& taName) {
  const CTa::TaKbn kind = CTa::getTaKbn(taName);
  return kind == CTa::TA_KBN_NONE ? CTa::CS : kind;
}

std::string price(const CTblPriceBar* bar, CTblPriceBar::PriceKbn kind, bool withDate) {
  return bar->toString(kind, withDate);
}

}  // namespace

CFxDeskTaOutput::CFxDeskTaOutput(CConfigFile* config, CLogger* logger, CTradeImpl* engine)
    : m_pConfigFile(config), m_pLogger(logger), m_pTradeImpl(engine) {}

// Each bar is released and then the vector is cleared, so it holds no released pointers
// afterwards.
void CFxDeskTaOutput::releaseBars(std::vector<CTblPriceBar*>& bars) {
  for (CTblPriceBar* bar : bars) bar->release();
  bars.clear();
}

CTag* CFxDeskTaOutput::findDefinition(const std::string& taName,
                                     std::vector<CTblPriceBar*>& bars) {
  // No bars means no definition and nothing to log or release.
  if (bars.empty()) return nullptr;
  auto found = CTaImpl::m_mapTaFunTag.find(taName);
  if (found != CTaImpl::m_mapTaFunTag.end()) return found->second;
  // An unknown name releases the bars itself, so callers must not touch them after a null result.
  m_pLogger->error(taName + " is not exist.");
  releaseBars(bars);
  return nullptr;
}

void CFxDeskTaOutput::readLocal(const std::string& symbol, const std::string& period,
                                const CDate& from, const CDate& to, bool plain,
                                std::vector<CTblPriceBar*>& bars) {
  const std::string name = fileSymbol(symbol);
  // For example, a data path of "data/" and "EUR/USD" give the folder "data/EUR-USD".
  const std::string folder = m_pConfigFile->getDatPath() + name;
  CFxFile file(CFxFile::FX_FILE_PRICEBAR, m_pLogger, plain);
  file.setFileInfo(folder.c_str(), "", m_pConfigFile->getDatExt().c_str());
  file.read(name, period, from, to, bars);
}

void CFxDeskTaOutput::outTaDataByHost(std::ostream& os, std::string symbol, std::string period,
                                      std::string taName, std::string start, std::string end) {
  // Without an engine this form writes nothing at all.
  if (m_pTradeImpl == nullptr) return;
  std::vector<CTblPriceBar*> bars;
  // The configured maximum caps how many bars the broker returns.
  m_pTradeImpl->getPriceBarFromHost(symbol, period, CDate(start), CDate(end),
                                    m_pConfigFile->getDatPriceBarMaxNumber(), bars);
  writeRange(os, taName, bars);
}

void CFxDeskTaOutput::outTaDataByLocal(std::ostream& os, std::string symbol, std::string period,
                                       std::string taName, std::string start, std::string end) {
  std::vector<CTblPriceBar*> bars;
  readLocal(symbol, period, CDate(start), CDate(end), false, bars);
  writeRange(os, taName, bars);
}

void CFxDeskTaOutput::writeRange(std::ostream& os, const std::string& taName,
                                 std::vector<CTblPriceBar*>& bars) {
  CTag* definition = findDefinition(taName, bars);
  if (definition == nullptr) return;
  CTaImpl ta(m_pLogger, definition);
  // A nonzero result means the calculation failed: the bars are released and nothing is written,
  // not even the titles.
  if (ta.calTaData(bars, "Ask") != 0) {
    releaseBars(bars);
    return;
  }
  os << "TaParamText: " << ta.m_sTaParamText << "\n";
  os << CTblTaData::outTitle(kindOf(taName), false) << kDelimit << "close\n";
  // The loop is bounded by both sizes because the indicator may yield fewer rows than bars. Null
  // rows are skipped, so the output can have fewer lines than bars.
  for (size_t i = 0; i < bars.size() && i < ta.m_vecTaData.size(); ++i) {
    if (ta.m_vecTaData[i] == nullptr) continue;
    os << ta.m_vecTaData[i]->toString(true) << kDelimit
       << price(bars[i], CTblPriceBar::PK_ASK_CLOSE, false) << "\n";
  }
  releaseBars(bars);
}

void CFxDeskTaOutput::outTaDataByLocal(std::ostream& os, std::string symbol, std::string period,
                                       std::string taName, std::string end, int barCount,
                                       int outCount, std::string params) {
  const CDate to(end);
  // The start lies barCount + 10 periods before the end, so barCount 200 reads back 210 periods.
  const CDate from(static_cast<long>(
      m_pConfigFile->getPriceBarStartUTCTime(period, to.getTime(), barCount + 10)));
  std::vector<CTblPriceBar*> bars;
  readLocal(symbol, period, from, to, true, bars);
  CTag* definition = findDefinition(taName, bars);
  if (definition == nullptr) return;
  std::vector<std::string> pieces;
  CExtFun::splitLine(params, "\t", pieces);
  const std::vector<CTag*> inputs = inputParams(definition);
  // For example, "Close\t14" gives two texts for a definition with one input. Three texts for that
  // definition would be refused.
  if (pieces.size() != inputs.size() + 1) {
    m_pLogger->error("[outTaDataByLocal] %s takes a price kind and %d parameters; %d texts given.",
                     taName.c_str(), static_cast<int>(inputs.size()),
                     static_cast<int>(pieces.size()));
    releaseBars(bars);
    return;
  }
  // The texts are written into the definition's own tags, which are held in
  // CTaImpl::m_mapTaFunTag, so they stay there for later calls with this name.
  for (size_t i = 0; i < inputs.size(); ++i) inputs[i]->m_sValue = pieces[i + 1];

  CTaImpl ta(m_pLogger, definition);
  // The first text names the price kind used by the calculation.
  if (ta.calTaData(bars, pieces[0]) != 0) {
    releaseBars(bars);
    return;
  }
  os << CTblTaData::outTitle(kindOf(taName), true) << "\n";
  const size_t rows = ta.m_vecTaData.size();
  // When outCount is zero or less, or larger than the row count, only the title line is written.
  // With 50 rows and outCount 5, rows 45 to 49 are printed.
  if (outCount > 0 && static_cast<size_t>(outCount) <= rows) {
    for (size_t i = rows - static_cast<size_t>(outCount); i < rows; ++i) {
      if (ta.m_vecTaData[i] != nullptr) os << ta.m_vecTaData[i]->toString(true) << "\n";
    }
  }
  releaseBars(bars);
}

void CFxDeskTaOutput::outSignalLabel(std::ostream& os, std::string symbol, std::string period,
                                     std::string end, int outCount) {
  const CDate to(end);
  const CDate from(static_cast<long>(
      m_pConfigFile->getPriceBarStartUTCTime(period, to.getTime(), outCount + 100)));
  std::vector<CTblPriceBar*> history;
  readLocal(symbol, period, from, to, true, history);
  // With no history there is no output and nothing to release.
  if (history.empty()) return;
  // Both extremes start from the first bar, so they always come from real prices.
  double historyHigh = history[0]->getAskHigh();
  double historyLow = history[0]->getAskLow();
  for (const CTblPriceBar* bar : history) {
    if (bar->getAskHigh() > historyHigh) historyHigh = bar->getAskHigh();
    if (bar->getAskLow() < historyLow) historyLow = bar->getAskLow();
  }

  // The future starts one period after the end date. Because readLocal includes both ends, this
  // keeps the bar at the end date out of the future.
  const long length = static_cast<long>(CTblPriceBar::getTimetByPeriod(period.c_str()));
  const CDate futureFrom(to.getTime() + length);
  // The future runs to the market close of the week that contains the end date.
  const CDate futureTo = m_pConfigFile->getOrder2GoMarketCloseTime(
      to.getWeekLastDateTime().getTime(), CDate::UTC);
  std::vector<CTblPriceBar*> future;
  readLocal(symbol, period, futureFrom, futureTo, true, future);
  // The history is already read, so it must be released on this early exit.
  if (future.empty()) {
    releaseBars(history);
    return;
  }
  double high = future[0]->getAskHigh();
  double low = future[0]->getAskLow();
  size_t highAt = 0;
  size_t lowAt = 0;
  // The strict comparisons keep the earliest index on ties. Both indices count from the first
  // future bar.
  for (size_t i = 1; i < future.size(); ++i) {
    if (future[i]->getAskHigh() > high) {
      high = future[i]->getAskHigh();
      highAt = i;
    }
    if (future[i]->getAskLow() < low) {
      low = future[i]->getAskLow();
      lowAt = i;
    }
  }
  // A single summary line holds the first open, the last close, the high and its index, the low
  // and its index, the bar count, and the history high and low.
  os << future.front()->getAskOpen() << kDelimit << future.back()->getAskClose() << kDelimit
     << high << kDelimit << highAt << kDelimit << low << kDelimit << lowAt << kDelimit
     << future.size() << kDelimit << historyHigh << kDelimit << historyLow << "\n";

  // The same rule as the indicator output applies: an outCount that is out of range leaves only
  // the summary line.
  if (outCount > 0 && static_cast<size_t>(outCount) <= history.size()) {
    for (size_t i = history.size() - static_cast<size_t>(outCount); i < history.size(); ++i) {
      const CTblPriceBar* bar = history[i];
      os << price(bar, CTblPriceBar::PK_ASK_OPEN, true) << kDelimit
         << price(bar, CTblPriceBar::PK_ASK_CLOSE, false) << kDelimit
         << price(bar, CTblPriceBar::PK_ASK_HIGH, false) << kDelimit
         << price(bar, CTblPriceBar::PK_ASK_LOW, false) << "\n";
    }
  }
  // Both vectors are released on the normal path.
  releaseBars(history);
  releaseBars(future);
}
