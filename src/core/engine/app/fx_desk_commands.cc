// CFxDesk's one-shot console commands: history download and the print commands.
#include <string>
#include <vector>

#include "common/config_file.h"
#include "common/ext_fun.h"
#include "common/logger.h"
#include "core/connectors/base_trade.h"
#include "core/engine/app/fx_desk.h"
#include "core/engine/trade_impl.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_file.h"

namespace {

// Each record is handed back with release() and the vector is cleared, so no pointer to a released
// bar is left in it.
void releaseBars(std::vector<CTblPriceBar*>& bars) {
  for (CTblPriceBar* bar : bars) bar->release();
  bars.clear();
}

}  // namespace

// Downloads the configured date range and adds to the existing files instead of replacing them.
int CFxDesk::savePriceBar() {
  return savePriceBar(m_pConfigFile->getDatStartDate(), m_pConfigFile->getDatEndDate(),
               CFxFile::FX_OPEN_APPEND);
}

// Walks every configured instrument and then every configured period, asking the host for up to
// maxNumber bars at a time and moving the request start forward until it passes end; returns -1
// when a folder can't be made or a write fails, otherwise 0.
int CFxDesk::savePriceBar(std::string start, std::string end, int mode) {
  const int maxNumber = m_pConfigFile->getDatPriceBarMaxNumber();
  // A maximum of zero or less means nothing is downloaded, and that counts as success.
  if (maxNumber <= 0) return 0;

  CFxFile file(CFxFile::FX_FILE_PRICEBAR, m_pLogger, true);
  // The numeric mode is cast straight to the open mode; main passes 2 for the new-data command.
  file.setFxFileOpenMode(static_cast<CFxFile::FxFileOpenMode>(mode));
  const int openWday = m_pConfigFile->getOptionMarketOpenWday();
  // The open hour is moved two hours earlier and the close hour two hours later before
  // overUTCDayoff uses them.
  const int openHour =
      m_pConfigFile->getOptioinMarketOpenTime(-1, CDate::UTC).getUTCCal().tm_hour - 2;
  const int closeWday = m_pConfigFile->getOptionMarketCloseWday();
  const int closeHour =
      m_pConfigFile->getOrder2GoMarketCloseTime(-1, CDate::UTC).getUTCCal().tm_hour + 2;
  const CDate endDate(end.c_str());
  const std::string dataDir = m_pConfigFile->getDatPath();
  const std::string extension = m_pConfigFile->getDatExt();

  for (const auto& instrument : m_pConfigFile->m_mapDealInstrument) {
    const std::string& symbol = instrument.first;
    std::string name = symbol;
    // A symbol such as "EUR/USD" becomes the folder name "EUR-USD".
    for (char& c : name) c = c == '/' ? '-' : c;
    const std::string folder = dataDir + name;
    // One bad folder stops the whole download, including the instruments after it; files already
    // written for earlier instruments stay.
    if (!CFxFile::isPlainName(name) || CExtFun::mkdir2(folder.c_str()) == -1) {
      m_pLogger->error("[CFxDesk::savePriceBar] Folder [%s] create error. %s", folder.c_str(),
                       CExtFun::getLastError().c_str());
      return -1;
    }
    file.setFileInfo(folder.c_str(), "", extension.c_str());

    for (const std::string& period : m_pConfigFile->m_vecDealPeriod) {
      const time_t length = CTblPriceBar::getTimetByPeriod(period.c_str());
      // A period with no usable length ends the period loop for this instrument, so the periods
      // after it are skipped.
      if (length <= 0) break;
      CDate from(start.c_str());
      // With no start given, the download resumes from the latest bar time already in the file,
      // when the file has one.
      if (start.empty()) {
        const std::string latest = file.getLatestTimeFromFxFile(period.c_str());
        if (!latest.empty()) {
          from = CDate(latest.c_str(), CDate::UTC);
          // Going back three bar lengths re-requests the newest stored bars; for a length of 60
          // the request starts 180 earlier.
          from -= 3 * length;
        }
      }

      long written = -1;  // start of the last bar written
      while (from.getTime() <= endDate.getTime()) {
        m_pLogger->info("[savePriceBar]  (%s %s)  startDate:%s  maxNumber:%d", symbol.c_str(),
                        period.c_str(),
                        CDate::getTimeString(from.getTime(), CDate::LOCAL,
                                             "%Y/%m/%d %H:%M:%S").c_str(),
                        maxNumber);
        std::vector<CTblPriceBar*> bars;
        const int got = m_pTradeImpl->getPriceBarFromHost(symbol, period, from, maxNumber, bars);
        // A host error ends only this period; the next period starts.
        if (got < 0) {
          releaseBars(bars);
          break;
        }
        // If the host returned nothing at or after from, the request start jumps past the market's
        // day off.
        if (bars.empty() || bars.back()->getStartDate() < from.getTime()) {
          from = CTblPriceBar::overUTCDayoff(from, period, openWday, openHour, closeWday,
                                             closeHour);
        } else {
          // The next request starts at the last written bar, so the host sends that bar again; it
          // is dropped here so it isn't written twice.
          if (bars.front()->getStartDate() == written) {
            bars.front()->release();
            bars.erase(bars.begin());
          }
          // When nothing new arrived, from moves one bar length ahead so the loop can't ask for
          // the same bars forever.
          if (bars.empty() || bars.back()->getStartDate() == written) {
            from += length;
          } else {
            written = bars.back()->getStartDate();
            from = CDate(written);
          }
          if (file.write(bars) != 0) {
            // A full disk stays full: nothing after this bar could be written either.
            releaseBars(bars);
            return -1;
          }
        }
        releaseBars(bars);
        // A key press that asks to exit ends the download early and still counts as success.
        if (chkInputForExit()) return 0;
      }
    }
  }
  return 0;
}

void CFxDesk::outOffer(std::ostream& out, std::string symbol) {
  CTblOffer* offer = m_pTradeImpl->getOffer(symbol);
  // An unknown symbol prints nothing.
  if (offer == nullptr) return;
  out << offer->toString() << std::endl;
  offer->release();
}

void CFxDesk::outPriceBar(std::ostream& out, std::string symbol, std::string period,
                          std::string start, std::string end) {
  std::vector<CTblPriceBar*> bars;
  // The call's return value isn't checked: whatever bars were filled in are printed, at most the
  // configured maximum.
  m_pTradeImpl->getPriceBarFromHost(symbol, period, CDate(start.c_str()), CDate(end.c_str()),
                                    m_pConfigFile->getDatPriceBarMaxNumber(), bars);
  for (CTblPriceBar* bar : bars) out << bar->toString(CDate::UTC) << std::endl;
  releaseBars(bars);
}

// Nothing is written to out here; the account query is left to the trade object.
void CFxDesk::outAccountInfo(std::ostream& /*out*/) {
  m_pTradeImpl->getTradeObj()->getAccountInfo();
}

// main passes an empty table name for the command that prints all tables.
void CFxDesk::outTradeTblInfo(std::ostream& out, std::string table) {
  out << m_pTradeImpl->getTradeTblInfo(table) << std::endl;
}

void CFxDesk::outTradeTblInfo(CLogger* logger, std::string table) {
  logger->info("%s", m_pTradeImpl->getTradeTblInfo(table).c_str());
}
