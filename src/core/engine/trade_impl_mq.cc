// The engine's thread: strategy start-up, then the live message loop (or the back test), and
// the broker ping of the timer messages.
#include <algorithm>
#include <cstdlib>

#include "common/config_file.h"
#include "common/logger.h"
#include "common/msg_queue_type.h"
#include "core/connectors/base_trade.h"
#include "core/engine/strategy_host.h"
#include "core/engine/trade_impl.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"
#include "core/store/fx_share.h"

namespace {

const char kThreadPrefix[] = "[TradeImpl::threadFuncMqImpl] ";

// Takes a tick's instrument text (freeing it) into the run's list, each instrument once.
void takeTick(MsgElement<MsgQueueType>& msg, std::vector<std::string>& instruments) {
  // A tick without text adds nothing.
  if (msg.data == nullptr) return;
  std::string instrument(static_cast<char*>(msg.data));
  free(msg.data);
  // Cleared after the free, so the message keeps no pointer to released memory.
  msg.data = nullptr;
  // The linear search keeps first-seen order and drops repeats of an instrument.
  if (std::find(instruments.begin(), instruments.end(), instrument) == instruments.end()) {
    instruments.push_back(instrument);
  }
}

}  // namespace

// Runs on the message-queue thread with the engine as its argument. When the strategies' start is
// cut short by the stop, the trade-stop flag is set but m_bFailed is not. Once they have started,
// a trade api gets the live loop and "order2back" gets the back test. Any other api runs neither,
// and the thread ends.
void* CTradeImpl::threadFuncMqImpl(void* self) {
  CTradeImpl* engine = static_cast<CTradeImpl*>(self);
  CLogger* logger = engine->m_pLogger;
  logger->debug("%sTradeImpl::MsgQueue implement thread begin...", kThreadPrefix);
  // Taken before the start, so only an error the start-up itself logged is repeated in the failure
  // line.
  const unsigned long errorsBefore = logger->getErrorCount();
  if (engine->m_pHost != nullptr && engine->m_pHost->startThread() != 0) {
    if (engine->m_pHost->isInterrupted()) {
      // The stop cut the strategies' start short: no failure of theirs.
      logger->info("%sstrategy start-up cut short by the stop.", kThreadPrefix);
      engine->m_pFxData->m_nTradeStop.exchange(1);
      return nullptr;
    }
    // Nothing would ever run: stop trading so neither the back test nor the live queue waits
    // for a reader that never comes. The runtime's own report, when it gave one, is repeated
    // here so that this closing line says why.
    const std::string why =
        logger->getErrorCount() != errorsBefore ? ": " + logger->getLastError() : std::string();
    logger->error("%sstrategy start-up failed...%s", kThreadPrefix, why.c_str());
    engine->m_bFailed.store(true);
    engine->m_pFxData->m_nTradeStop.exchange(1);
    return nullptr;
  }
  const std::string api = engine->m_pConfigFile->getTradeToolApi();
  if (engine->m_pConfigFile->isTradeApi(api)) {
    engine->threadFuncOrder2GoMqImpl();
  } else if (api == "order2back") {
    engine->threadFuncOrder2BackMqImpl();
  }
  logger->debug("%sTradeImpl::MsgQueue implement thread end.", kThreadPrefix);
  return nullptr;
}

// Handles one message per pass. Bursts of offer changes or timer messages are drained into one
// pass. The message that ended a burst is kept in ahead and handled on the next pass without a new
// getMsg.
void CTradeImpl::threadFuncOrder2GoMqImpl() {
  int interval = static_cast<int>(m_pConfigFile->getOptionPing());
  // A negative ping option falls back to a ping every 30 timer messages.
  if (interval < 0) interval = 30;
  int timerCount = 0;
  int failures = 0;
  std::vector<std::string> instruments;
  MsgElement<MsgQueueType> ahead{static_cast<MsgQueueType>(-1), nullptr};
  bool haveAhead = false;

  for (;;) {
    MsgElement<MsgQueueType> msg = haveAhead ? ahead : m_pFxData->getMsg();
    haveAhead = false;
    switch (msg.type) {
      case MQ_TYPE_OFFER_CHG: {
        // A burst costs one tick procedure per instrument, in the order first seen.
        std::vector<std::string> ticks;
        takeTick(msg, ticks);
        for (;;) {
          ahead = m_pFxData->getMsg();
          if (ahead.type != MQ_TYPE_OFFER_CHG) break;
          takeTick(ahead, ticks);
        }
        // Whatever ended the burst, an empty-queue result included, is taken up on the next pass.
        haveAhead = true;
        CFxShare* share = m_pTradeObj->getFxShare();
        if (share != nullptr && share->offerIsWritable()) {
          share->writeServerTime(m_pTradeObj->getStdTime());
        }
        if (m_sPriceBarSource == "m") instruments.clear();
        for (const std::string& instrument : ticks) exec_tick_proc(instrument);
        break;
      }
      case MQ_TYPE_TRADE_TICK: {
        ++timerCount;
        for (;;) {
          ahead = m_pFxData->getMsg();
          if (ahead.type != MQ_TYPE_TRADE_TICK) break;
          ++timerCount;
        }
        haveAhead = true;
        pingTradeServer(timerCount, failures, interval);
        // While pings fail, no bars are fetched. With the shared-memory bar source, timer messages
        // only ping.
        if (failures != 0 || m_sPriceBarSource == "m") break;
        instruments.clear();
        // "placeorder" runs only when some instrument got bars of an implemented period.
        if (updPriceBarOnHistory(instruments) > 0) exec_order_proc(instruments);
        break;
      }
      case MQ_TYPE_TRADE_CHG:
        if (msg.data != nullptr) {
          // The data is the trade id's text, released after the trailing move.
          exec_trailmove_proc(static_cast<char*>(msg.data));
          free(msg.data);
        }
        break;
      case MQ_TYPE_POP_MSG:
        handleMail(msg.data);
        break;
      case MQ_TYPE_ADD_CONTEXT:
        handleNewTrade(msg.data);
        break;
      case MQ_TYPE_HALT:
      case MQ_TYPE_PRICEBAR_CHG:
        CFxData::freeMsgData(msg);
        break;
      // Any other type, the empty queue's result included, frees its data and waits for the exit
      // event. This is the loop's only way out, so whatever was queued before the event is handled
      // first.
      default:
        CFxData::freeMsgData(msg);
        if (QUILLMAR_WIN_NAMESPACE::WaitForSingleObject(m_pFxData->getExitSignal(),
                                                        m_nIdleWaitMs) ==
            QUILLMAR_WIN_NAMESPACE::WAIT_OBJECT_0) {
          if (haveAhead) CFxData::freeMsgData(ahead);
          return;
        }
        break;
    }
  }
}

// Answers "ping" with "running". Answers "save" with "save ok." after saving the store to the
// database. Other subjects get no reply, and every non-null message is released.
void CTradeImpl::handleMail(void* data) {
  CTblMessage* message = static_cast<CTblMessage*>(data);
  if (message == nullptr) return;
  const std::string subject = message->getSubject();
  const char* reply = nullptr;
  if (subject == "ping") {
    reply = "running";
  } else if (subject == "save") {
    m_pFxData->saveToDb(m_pConfigFile->shmOfferIsWritable(), true);
    reply = "save ok.";
  }
  if (reply != nullptr) {
    const std::string to = message->getFrom();
    m_pFxData->addMessage(CTblMessage::valueOfSmtp(to.c_str(), "", "", reply, ""), true);
  }
  message->release();
}

void CTradeImpl::handleNewTrade(void* data) {
  CTblTrade* trade = static_cast<CTblTrade*>(data);
  if (trade == nullptr) return;
  // When the first save returns 0, "addcontext" runs and the context is saved again, this time
  // with what the strategy added.
  if (m_pFxData->saveTsContext(trade, true) == 0) {
    exec_addcontext_proc(trade);
    m_pFxData->saveTsContext(trade, true);
  }
  // The trade is released through the same path the queue uses for an ADD_CONTEXT message.
  MsgElement<MsgQueueType> done{MQ_TYPE_ADD_CONTEXT, trade};
  CFxData::freeMsgData(done);
}

// timerCount counts timer messages. With interval 30, a count of 29 returns 0 and a count of 30
// resets it and pings. The failures counter goes from 0 to 10 over the first eleven failures in a
// row, which return -1. The twelfth failure finds it at 11 and returns -2, as does each one after
// it. Each -2 marks the run failed and stops trading.
int CTradeImpl::pingTradeServer(int& timerCount, int& failures, int interval) {
  if (timerCount < interval) return 0;
  timerCount = 0;
  const long serverTime = m_pTradeObj->getServerTime(false);
  // A zero server time counts as a failed ping. Otherwise the time is shared when the offer block
  // is writable and becomes the standard time.
  if (serverTime != 0) {
    CFxShare* share = m_pTradeObj->getFxShare();
    if (share != nullptr && share->offerIsWritable()) share->writeServerTime(serverTime);
    m_pTradeObj->setStdTime(serverTime);
    failures = 0;
    return 1;
  }
  const int result = failures > 10 ? -2 : -1;
  ++failures;
  if (result == -2) {
    m_pLogger->warn("pingTradeServer failed.");
    // A stop nobody asked for: the run ends with 1.
    m_bFailed.store(true);
    m_pFxData->m_nTradeStop.exchange(1);
  }
  m_pLogger->error("[pingTradeServer] connect error. errno:%d", result);
  return result;
}
