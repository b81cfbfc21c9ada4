// The plugin connector: configuration, start, the loaders of trade data, price bars, offers
// and the order operations.
#include "core/connectors/order2plugin.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/config_file.h"
#include "common/ext_fun.h"
#include "common/logger.h"
#include "common/tag.h"
#include "common/thread.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"
#include "core/store/mysql.h"
#include "host/host_api.h"
#include "host/i_plugin_app.h"

namespace {

// Deletes a plugin's list: each non-null record, then the array. Null lists are fine.
template <typename Rec>
void freePluginList(Rec** list, int count) {
  // Implements the plugin broker connector on top of IPluginApp. init loads the first plugin child
  // marked load="1", subscribes a CPluginListener and makes the event thread, and initCore then
  // runs the plugin's own init with the configured file's path. loadTradeData fills the store in a
  // fixed order: account, offers, open trades, then closed trades. Each loader copies the plugin's
  // plain records into new C-records, completes them, hands them to the store and frees the
  // plugin's arrays with freePluginList. Trade edits go through tradeRequest, which copies the
  // stored open trade and changes one field. Operations the plugin does not offer return a fixed
  // 0, empty text or null.
  if (list == nullptr) return;
  for (int i = 0; i < count; ++i) delete list[i];
  delete[] list;
}

// The leading decimal digits of the text as a number; 0 when it does not start with one.
int leadingNumber(const std::string& text) {
  // A leading digit is required, so "15min" gives 15, while " 15" or "-3" give 0 even though atoi
  // alone would read 15 and -3.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return 0;
  return std::atoi(text.c_str());
}

// Copies the text into a plain record's field when it fits with its terminator.
bool fitField(char* field, size_t size, const std::string& text) {
  // size counts the terminator. With a 16-byte field, a 15-character text fits, while a
  // 16-character one is refused and the field is left untouched.
  if (text.size() >= size) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

// The login id is read once here. A null config leaves it empty, so getLoginId falls back to the
// active account id.
COrder2Plugin::COrder2Plugin(CConfigFile* config, CFxData* fxData)
    : CBaseTrade(config, fxData),
      m_pPluginApp(nullptr),
      m_pPluginListener(nullptr),
      m_sLoginId(config != nullptr ? config->getLoginID() : "") {}

COrder2Plugin::~COrder2Plugin() {
  // A plugin that was never closed may still raise events: stop them reaching the listener.
  if (m_pPluginApp != nullptr) m_pPluginApp->subscribeResponse(nullptr);
  // The thread goes first because it drains the listener, so the listener must outlive it.
  delete m_pTradeEventThread;
  m_pTradeEventThread = nullptr;
  delete m_pPluginListener;
  m_pPluginListener = nullptr;
}

void COrder2Plugin::logLine(CLogger::LoggerLevel level, const std::string& text) {
  if (m_pLogger != nullptr) m_pLogger->log(level, text, true);
}

// ---- Life cycle ----

void COrder2Plugin::init() {
  m_pPluginApp = getPluginApp();
  CTag* pluginTag = m_pConfigFile != nullptr ? m_pConfigFile->getPluginTag() : nullptr;
  if (pluginTag != nullptr) {
    for (CTag* child : pluginTag->m_vecChildTag) {
      // Only the first child whose load attribute is exactly "1" is used, and the break ignores
      // later ones. When none is marked, no plugin is loaded, but the listener and the thread are
      // still made.
      if (child == nullptr || child->getTagAttr("load", "") != "1") continue;
      m_sPluginConfigFile = child->getTagAttr("config", "");
      std::string error;
      // A load error is only logged. initCore notices the failure afterwards through
      // pluginIsValid.
      m_pPluginApp->loadPlugin(child->m_sValue.c_str(), error);
      if (!error.empty() && m_pLogger != nullptr) {
        m_pLogger->error("%s %s", error.c_str(), child->m_sValue.c_str());
      }
      // The attribute is read with leadingNumber, so "30" gives 30 and a missing attribute gives
      // 0.
      m_nDiffPeriodInterval = leadingNumber(child->getTagAttr("diffperiodinterval", ""));
      break;
    }
  }
  m_pPluginListener = new CPluginListener(m_pLogger);
  m_pPluginApp->subscribeResponse(m_pPluginListener);
  m_pTradeEventThread = new CThread(ThreadFunAttr{&COrder2Plugin::tradeEventsProcess, this});
}

int COrder2Plugin::initCore() {
  logLine(CLogger::INFO, "Plugin init...");
  init();
  // Returns -1 before any path is built. Otherwise the config attribute is joined to the module
  // path and the plugin's init result is returned as is.
  if (!m_pPluginApp->pluginIsValid()) return -1;
  std::string path = CExtFun::joinAbsolutePath(m_pConfigFile->getModulePath().c_str(),
                                               m_sPluginConfigFile.c_str());
  return m_pPluginApp->init(path.c_str());
}

int COrder2Plugin::login() {
  if (m_pPluginApp == nullptr || m_pPluginApp->login() != 0) return -1;
  logLine(CLogger::INFO, "Login succeeded.");
  return 0;
}

int COrder2Plugin::logout() { return 0; }

int COrder2Plugin::closeCore() {
  if (m_pPluginApp == nullptr) return 0;
  logLine(CLogger::INFO, m_pPluginApp->close() == 0 ? "Logout succeeded." : "Logout failed.");
  return 0;
}

int COrder2Plugin::startTradeEventThread() {
  // Returns -1 when init has not made the thread.
  return m_pTradeEventThread != nullptr ? m_pTradeEventThread->_start() : -1;
}

int COrder2Plugin::endTradeEventThread() {
  return m_pTradeEventThread != nullptr ? m_pTradeEventThread->terminate() : 0;
}

// ---- Loading trade data ----

int COrder2Plugin::loadTradeData() {
  // The standard time is set from the plugin's server time before any loader runs.
  setStdTime(getServerTime(false));
  int sum = getAccounts();
  // sum is a running total. Accounts 1 then offers -1 gives 0 and stops before the trades, while
  // accounts 1 then offers 0 gives 1 and goes on.
  if (sum < 1) return sum;
  sum += getOffers();
  if (sum < 1) return sum;
  sum += getOpenTrades();
  if (sum < 1) return sum;
  std::vector<CTblTrade*> older;
  sum += getClosedTrades(&older);
  // The reconciliation runs only for a total of at least 1. The older trades are released either
  // way, because getClosedTrades handed their references to this function.
  if (sum >= 1) m_pFxData->reconcileTradeRows(getActiveAccountId(), older);
  for (CTblTrade* trade : older) trade->release();
  return sum;
}

int COrder2Plugin::getAccountInfo() { return getAccounts(); }

int COrder2Plugin::getAccounts() {
  logLine(CLogger::DEBUG, "Get Accounts...");
  TblAccount* plain = nullptr;
  // A count below 1 or a null record stores nothing and counts 0. Deleting a null plain record
  // does nothing.
  if (m_pPluginApp->getAccount("", &plain) < 1 || plain == nullptr) {
    delete plain;
    return 0;
  }
  // The plain record is copied and freed at once, and the store receives the copy.
  CTblAccount* account = new CTblAccount(*plain);
  delete plain;
  account->setLoginId(getLoginId().c_str());
  m_pFxData->updateAccount(account, true);
  m_pFxData->updActiveAccountId();
  m_pFxData->outTblsContent(CLogger::DEBUG, "accounts", true);
  return 1;
}

void COrder2Plugin::fillPointSize(CTblOffer* offer) {
  // A point size given by the plugin is kept. Otherwise the instrument's "pointsize" attribute is
  // used (0 when that attribute is missing), or 1.0 when the instrument is not configured at all.
  if (offer->getPointSize() != 0.0) return;
  CTag* instr = m_pConfigFile->getInstrTag(offer->getInstrument());
  offer->setPointSize(instr != nullptr ? std::strtod(instr->getTagAttr("pointsize", "0").c_str(), nullptr)
                                       : 1.0);
}

int COrder2Plugin::getOffers() {
  logLine(CLogger::DEBUG, "Get Offers...");
  char** symbols = m_pConfigFile->getDealSymbols();
  TblPrice** prices = nullptr;
  const int count = m_pPluginApp->getPrice(const_cast<const char**>(symbols), &prices);
  // The symbol list ends with a null entry. Each string is freed with free and the array with
  // delete[], whatever count the plugin returned.
  for (char** s = symbols; *s != nullptr; ++s) free(*s);
  delete[] symbols;
  if (count < 1) {
    // With a count below 1, only the array, if there is one, is deleted; no record is touched.
    freePluginList(prices, 0);
    return count;
  }
  for (int i = 0; prices != nullptr && i < count; ++i) {
    if (prices[i] == nullptr) continue;
    CTblOffer* offer = new CTblOffer(*prices[i]);
    fillPointSize(offer);
    // The last offer time is set from every offer, including those skipped just below.
    m_pFxData->setLastOfferTimeA(offer->getTime());
    const std::string instrument = offer->getInstrument();
    // The store refuses an offer without instrument; it would map its id to nothing.
    if (instrument.empty() || !offer->hasPrice()) {
      offer->release();
      continue;
    }
    // Read before the store takes the offer over.
    m_pFxData->updateOffer2(offer->getOfferID(), offer);
    m_pFxData->updateOffer(instrument, offer, true);
  }
  // The plugin's own records are freed here; the store works with the copies.
  freePluginList(prices, count);
  m_pFxData->outTblsContent(CLogger::DEBUG, "offers", true);
  return count;
}

void COrder2Plugin::valueTrade(CTblTrade* trade) {
  // A profit of DBL_MAX marks a trade for which the plugin gave no figure. Any other value is kept
  // as the plugin sent it.
  if (trade->getPL() != DBL_MAX) return;
  CTblOffer* offer = m_pFxData->getOffer(trade->getInstrument(), true, true);
  if (offer == nullptr) return;
  trade->updOnOffer2Open(offer, nullptr);
  // Releases the reference that getOffer returned.
  offer->release();
}

void COrder2Plugin::completeTrade(CTblTrade* trade, bool account) {
  if (trade->getInstrument().empty()) {
    // A trade without an instrument takes the one its offer id maps to in the store.
    trade->setInstrument(m_pFxData->getOfferInstrument(trade->getOfferID()).c_str());
  }
  if (account && trade->getAccountID().empty()) trade->setAccountID(getActiveAccountId().c_str());
  valueTrade(trade);
  trade->setLoginId(getLoginId().c_str());
}

int COrder2Plugin::getOpenTrades() {
  logLine(CLogger::DEBUG, "Get OpenTrades...");
  TblTrade** trades = nullptr;
  const int count = m_pPluginApp->getOpenedTrades(&trades);
  for (int i = 0; trades != nullptr && i < count; ++i) {
    if (trades[i] == nullptr) continue;
    CTblTrade* trade = new CTblTrade(*trades[i]);
    completeTrade(trade, true);
    // openTradeWithRow's result replaces trade, so the returned record is the one stored and then
    // released.
    trade = m_pFxData->openTradeWithRow(trade);
    m_pFxData->updateOpenTrade(trade->getTradeID(), trade, true);
    trade->release();
  }
  freePluginList(trades, count);
  m_pFxData->outTblsContent(CLogger::DEBUG, "trades", true);
  return count;
}

int COrder2Plugin::getClosedTrades(std::vector<CTblTrade*>* older) {
  logLine(CLogger::DEBUG, "Get ClosedTrades...");
  TblTrade** trades = nullptr;
  const int count = m_pPluginApp->getClosedTrades(&trades);
  for (int i = 0; trades != nullptr && i < count; ++i) {
    if (trades[i] == nullptr) continue;
    CTblTrade* trade = new CTblTrade(*trades[i]);
    completeTrade(trade, true);
    // The close order id is filled before the week check, so the older trades carry it too.
    CTradeRows::fillCloseOrderId(trade);
    // The store keeps this week's; the older ones serve the check of the rows alone.
    if (!closedThisWeek(trade->getCloseTime())) {
      older->push_back(trade);
      continue;
    }
    const std::string tradeId = trade->getTradeID();
    CTblTrade* open = m_pFxData->getOpenTradeById(tradeId, true);
    if (open != nullptr) {
      // The stored open trade with the same id passes its data to the closed record before that
      // record is stored.
      trade->updOnOpen2Closed(open);
      open->release();
    }
    m_pFxData->updateClosedTrade(tradeId, trade, true);
    // The trade is also recorded as its instrument's last closed trade.
    m_pFxData->updateLastClosedTrade(trade->getInstrument(), tradeId, true);
    trade->release();
  }
  freePluginList(trades, count);
  m_pFxData->outTblsContent(CLogger::DEBUG, "closed trades", true);
  return count;
}

void COrder2Plugin::queueBrokerTrades() {
  if (m_pPluginApp == nullptr || m_pPluginListener == nullptr) return;
  TblTrade** trades = nullptr;
  // Open trades and this week's closed trades go through the same listener calls as the plugin's
  // own events, marked TABLE_STATUS_CHANGED. The plain records are freed right after the listener
  // calls.
  int count = m_pPluginApp->getOpenedTrades(&trades);
  for (int i = 0; trades != nullptr && i < count; ++i) {
    if (trades[i] != nullptr) m_pPluginListener->onOpenedTrade(TABLE_STATUS_CHANGED, trades[i]);
  }
  freePluginList(trades, count);
  trades = nullptr;
  count = m_pPluginApp->getClosedTrades(&trades);
  for (int i = 0; trades != nullptr && i < count; ++i) {
    if (trades[i] != nullptr && closedThisWeek(static_cast<long>(trades[i]->CloseTime))) {
      m_pPluginListener->onClosedTrade(TABLE_STATUS_CHANGED, trades[i]);
    }
  }
  freePluginList(trades, count);
}

// ---- Time, tables and bars ----

long COrder2Plugin::getServerTime(bool) { return brokerTime(m_pPluginApp->getServerTime()); }

int COrder2Plugin::fwdStdTime() { return 0; }

int COrder2Plugin::getTableColsID(std::string, std::vector<std::string>& cols) {
  return static_cast<int>(cols.size());
}

int COrder2Plugin::getTablesID(std::vector<std::string>&) { return 0; }

int COrder2Plugin::fetchBars(const std::string& instrument, const std::string& period, long from,
                             long to, bool first, std::vector<CTblPriceBar*>& bars) {
  TblCandle** candles = nullptr;
  const int count =
      m_pPluginApp->getHistoricalData(instrument.c_str(), period.c_str(), from, to, first, &candles);
  // Bars are appended only for a positive count and a non-null list. Space grows by count, and
  // null entries are skipped.
  if (count > 0 && candles != nullptr) {
    bars.reserve(bars.size() + count);
    for (int i = 0; i < count; ++i) {
      if (candles[i] != nullptr) bars.push_back(new CTblPriceBar(*candles[i]));
    }
  }
  // A negative count is freed as 0, so only the array is deleted.
  freePluginList(candles, count > 0 ? count : 0);
  return count;
}

int COrder2Plugin::getPriceBarFromHost(std::string instrument, std::string period, CDate& start,
                                       int count, std::vector<CTblPriceBar*>& bars) {
  const long from = start.getTime(CDate::UTC);
  // to lies count periods after from. For example, a period worth 60 and a count of 100 give to =
  // from + 6000.
  const long to = from + static_cast<long>(count) * CTblPriceBar::getTimetByPeriod(period.c_str());
  return fetchBars(instrument, period, from, to, true, bars);
}

int COrder2Plugin::getPriceBarFromHost(std::string, std::string, CDate&, CDate&, int,
                                       std::vector<CTblPriceBar*>&) {
  return 0;
}

int COrder2Plugin::getPriceBarFromHost(std::string instrument, std::string period, CDate& from,
                                       CDate& to, bool first, std::vector<CTblPriceBar*>& bars) {
  return fetchBars(instrument, period, from.getTime(CDate::UTC), to.getTime(CDate::UTC), first,
                   bars);
}

int COrder2Plugin::getPriceBarFromHost(std::string, std::string, double, double, int,
                                       std::vector<CTblPriceBar*>&) {
  return 0;
}

int COrder2Plugin::getPriceBarFromHost(std::string, std::string, CDate&, std::string, bool,
                                       std::vector<CTblPriceBar*>&) {
  return 0;
}

// ---- Instruments and account ----

int COrder2Plugin::getBaseUnitSize(std::string) { return 0; }

CTblOffer* COrder2Plugin::getOffer(std::string instrument) {
  // The plugin takes a null-terminated symbol list, here holding one symbol.
  const char* symbols[] = {instrument.c_str(), nullptr};
  TblPrice** prices = nullptr;
  const int count = m_pPluginApp->getPrice(symbols, &prices);
  CTblOffer* offer = nullptr;
  if (count > 0 && prices != nullptr) {
    // The loop stops at the first record with a price. Unpriced copies are released on the way.
    for (int i = 0; i < count && offer == nullptr; ++i) {
      if (prices[i] == nullptr) continue;
      offer = new CTblOffer(*prices[i]);
      if (!offer->hasPrice()) {
        offer->release();
        offer = nullptr;
      }
    }
  }
  // The returned offer is a separate copy, so the plugin's records can all be freed.
  freePluginList(prices, count > 0 ? count : 0);
  return offer;
}

std::string COrder2Plugin::getLoginId() const {
  return m_sLoginId.empty() ? getActiveAccountId() : m_sLoginId;
}

std::string COrder2Plugin::getActiveAccountId() const { return m_pFxData->getActiveAccountId(); }

// ---- Orders and trades ----

std::string COrder2Plugin::openEntryOrder(CTblOrder&) { return ""; }

std::string COrder2Plugin::openMarketOrder(CTblOrder& order, std::string, int) {
  // The plain record from toOrder is owned here and freed on every return.
  std::unique_ptr<TblOrder> plain(order.toOrder());
  const std::string accountId = getActiveAccountId();
  // The offer id is looked up by the plain record's Symbol.
  const std::string offerId = m_pFxData->getOfferID(plain->Symbol, true);
  // A cut id could name another account or instrument: refuse rather than send it.
  if (!fitField(plain->AccountID, sizeof(plain->AccountID), accountId) ||
      !fitField(plain->OfferID, sizeof(plain->OfferID), offerId)) {
    logLine(CLogger::ERROR, "[Order2Plugin::openMarketOrder] account id or offer id too long: " +
                                accountId + " " + offerId);
    return "";
  }
  if (m_pPluginApp->openMarketOrder(plain.get()) != 0) return "";
  // The id is read up to its terminator, or as the whole field when the field has none.
  return std::string(plain->OrderID, strnlen(plain->OrderID, sizeof(plain->OrderID)));
}

int COrder2Plugin::changeEntryOrder(CTblOrder&) { return 0; }
int COrder2Plugin::deleteEntryOrderSL(std::string, int) { return 0; }
int COrder2Plugin::deleteEntryOrder(std::string) { return 0; }
int COrder2Plugin::changeTradeSL(std::string, double, double, int) { return 0; }
int COrder2Plugin::deleteTradeSL(std::string, int) { return 0; }
int COrder2Plugin::openStopLossOrder(std::string, double) { return 0; }
int COrder2Plugin::openTakeProfitOrder(std::string, double) { return 0; }

template <typename Edit, typename Call>
int COrder2Plugin::tradeRequest(const std::string& tradeId, Edit edit, Call call) {
  // The stored trade's reference is released once it has been converted. edit changes only the
  // plain copy, so the store itself is not changed.
  CTblTrade* copy = m_pFxData->getOpenTradeById(tradeId, true);
  if (copy == nullptr) return -1;
  std::unique_ptr<TblTrade> plain(copy->toTrade());
  copy->release();
  edit(*plain);
  return call(plain.get());
}

int COrder2Plugin::changeStopLoss(std::string tradeId, double stop) {
  // stop is captured by reference, which holds because tradeRequest calls edit before returning.
  return tradeRequest(
      tradeId, [&](TblTrade& t) { t.Stop = stop; },
      [this](TblTrade* t) { return m_pPluginApp->changeStopLoss(t); });
}

int COrder2Plugin::changeTakeProfit(std::string tradeId, double limit) {
  return tradeRequest(
      tradeId, [&](TblTrade& t) { t.Limit = limit; },
      [this](TblTrade* t) { return m_pPluginApp->changeTakeProfit(t); });
}

int COrder2Plugin::closeTrade(std::string tradeId, double amount, double, std::string, int) {
  // The amount to close replaces the copy's amount. The rate, text and flag are not used.
  return tradeRequest(
      tradeId, [&](TblTrade& t) { t.Amount = amount; },
      [this](TblTrade* t) { return m_pPluginApp->closeTrade(t); });
}

int COrder2Plugin::CloseTradesByInstr(std::string instrument, bool buy, double, std::string,
                                      int) {
  std::vector<CTblTrade*> trades;
  m_pFxData->getOpenTrades(instrument, trades, true, true);
  int result = 0;
  for (CTblTrade* trade : trades) {
    if (trade->isBuy() != buy) continue;
    // Each trade is closed for its whole units, so 2.7 closes 2. A failure does not stop the loop
    // but makes the result -1.
    if (closeTrade(trade->getTradeID(), std::trunc(trade->getAmount()), 0, "", 0) != 0) {
      result = -1;
    }
  }
  // The trades' references from the store are released only after every close has been tried.
  for (CTblTrade* trade : trades) trade->release();
  return result;
}

CTblTrade* COrder2Plugin::settlePosition(CTblTrade*) { return nullptr; }

int COrder2Plugin::getOrders() { return 0; }
int COrder2Plugin::getSummary() { return 0; }
void COrder2Plugin::onConnected() {}
