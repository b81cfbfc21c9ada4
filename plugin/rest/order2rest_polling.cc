// The polling thread: every 100 ms it fetches the polled channels that are due and hands each
// answer to its channel's listener, which raises the host's events.
#include <sys/select.h>

#include <exception>

#include "rest/order2rest.h"
#include "rest/utils.h"

int COrder2Rest::login() {
  try {
    return startTradeEventThread();
  } catch (const std::exception& e) {
    report(MSG_LEVEL_ERROR, std::string("login: ") + e.what());
    return -1;
  }
}

// Calling this again while started returns 0 and does nothing. After a failed start the thread
// object is dropped and m_started stays false, so a later login can try again.
int COrder2Rest::startTradeEventThread() {
  if (m_started) return 0;
  // Both events are reset before the thread exists. A stop or done signal left from an earlier run
  // can then neither end the new loop at once nor mark it finished.
  gwin::ResetEvent(m_stopEvent);
  gwin::ResetEvent(m_doneEvent);
  m_thread.reset(new CThread(ThreadFunAttr{tradeEventsProcess, this}));
  if (m_thread->_start() != 0) {
    m_thread.reset();
    return -1;
  }
  m_started = true;
  return 0;
}

// The thread argument is the plugin itself. Every exception is swallowed, so the done event below
// is set on every way out of the loop.
void* COrder2Rest::tradeEventsProcess(void* plugin) {
  COrder2Rest* self = static_cast<COrder2Rest*>(plugin);
  try {
    self->report(MSG_LEVEL_DEBUG, "Order2Rest event thread begin...");
    self->waitNextEvent();
    // Reported before the done event: once close returns, the plugin raises nothing more.
    self->report(MSG_LEVEL_DEBUG, "Order2Rest event thread end.");
  } catch (...) {
  }
  gwin::SetEvent(self->m_doneEvent);
  return nullptr;
}

// Each 100 ms wait on the stop event that times out is one poll pass, and a signalled stop event
// ends the loop. A pass that throws is reported, and the next pass still runs.
void COrder2Rest::waitNextEvent() {
  for (;;) {
    unsigned long rc = gwin::WaitForSingleObject(m_stopEvent, 100);
    if (rc == gwin::WAIT_TIMEOUT) {
      try {
        onTableListener();
      } catch (const std::exception& e) {
        report(MSG_LEVEL_ERROR, std::string("poll: ") + e.what());
      }
    } else if (rc == gwin::WAIT_OBJECT_0) {
      break;
    }
  }
}

void COrder2Rest::onTableListener() {
  if (m_multi != nullptr) {
    pollParallel();
  } else {
    pollSequential();
  }
}

// A channel with a listener is fetched only when chkRefresh finds its interval used up. The lock
// is held through both the fetch and the listener, so no getter can use the channel meanwhile.
void COrder2Rest::pollSequential() {
  for (int i = kPrice; i <= kClosedTrades; ++i) {
    CCurlImpl* ch = m_channels[i];
    if (ch == nullptr || ch->getResListener() == nullptr) continue;
    // A getter busy on this channel has just fetched it; it is tried again next pass.
    if (!ch->lock().tryLock()) continue;
    // The && short-circuits: a channel not yet due is not fetched, and the listener runs only when
    // pollAnswered accepts the transfer result.
    if (ch->chkRefresh() && pollAnswered(ch, ch->doEasyPerform())) ch->onResListener(this);
    ch->lock().unlock();
  }
}

// Due channels are locked and added to the multi handle, and the transfers are driven with select
// until none is active. Each finished transfer is then matched to its channel, dispatched, removed
// and unlocked.
void COrder2Rest::pollParallel() {
  std::vector<CCurlImpl*> running;
  for (int i = kPrice; i <= kClosedTrades; ++i) {
    CCurlImpl* ch = m_channels[i];
    if (ch == nullptr || ch->getResListener() == nullptr) continue;
    if (!ch->lock().tryLock()) continue;
    if (!ch->chkRefresh()) {
      ch->lock().unlock();
      continue;
    }
    ch->clear();
    curl_multi_add_handle(m_multi, ch->getCurlHandle());
    running.push_back(ch);
  }
  if (running.empty()) return;
  int active = 0;
  curl_multi_perform(m_multi, &active);
  while (active > 0) {
    long timeoutMs = -1;
    curl_multi_timeout(m_multi, &timeoutMs);
    // When libcurl gives no timeout (-1), or one of 2 s or more, the wait is 1 s. For example,
    // 1500 stays 1500 and 2500 becomes 1000.
    if (timeoutMs < 0 || timeoutMs >= 2000) timeoutMs = 1000;
    fd_set readSet, writeSet, errorSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&errorSet);
    int maxFd = -1;
    CURLMcode mc = curl_multi_fdset(m_multi, &readSet, &writeSet, &errorSet, &maxFd);
    if (mc != CURLM_OK) {
      report(MSG_LEVEL_ERROR, "curl_multi_fdset failed, code: " + std::to_string(mc));
      break;
    }
    // With no descriptor yet, for example while a name resolves, the loop sleeps 100 ms instead of
    // calling select, then drives the transfers again.
    if (maxFd == -1) {
      gwin::Sleep(100);
      curl_multi_perform(m_multi, &active);
    } else {
      timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
      if (select(maxFd + 1, &readSet, &writeSet, &errorSet, &wait) != -1) {
        curl_multi_perform(m_multi, &active);
      }
    }
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    for (auto it = running.begin(); it != running.end(); ++it) {
      if ((*it)->getCurlHandle() != msg->easy_handle) continue;
      // What a failed transfer left behind is never read.
      if (pollAnswered(*it, msg->data.result)) (*it)->onResListener(this);
      curl_multi_remove_handle(m_multi, msg->easy_handle);
      (*it)->lock().unlock();
      // Erasing keeps the channel out of the leftovers below, and the break stops the now invalid
      // iterator from being advanced.
      running.erase(it);
      break;
    }
  }
  // Transfers left unfinished after a descriptor failure are dropped.
  for (CCurlImpl* ch : running) {
    // Removing and unlocking lets these channels be fetched again next pass; their listeners are
    // not called.
    curl_multi_remove_handle(m_multi, ch->getCurlHandle());
    ch->lock().unlock();
  }
}

// Each readable object in the price array becomes one record. It is passed to the registry and
// freed right after, so the registry cannot keep the pointer.
void COrder2Rest::onGetPrice(CCurlImpl* ch, void* plugin) {
  COrder2Rest* self = static_cast<COrder2Rest*>(plugin);
  try {
    picojson::value root;
    picojson::array* data = nullptr;
    if (!self->parseJsonArray(ch, root, &data)) return;
    bool any = false;
    for (const picojson::value& item : *data) {
      if (!item.is<picojson::object>()) continue;
      std::unique_ptr<TblPrice> price(self->makePrice(ch, item.get<picojson::object>()));
      if (!price) continue;
      self->m_registry->onPrice(TABLE_STATUS_CHANGED, price.get());
      any = true;
    }
    // The server time is refreshed only when the answer gave at least one price.
    if (any) self->setServerTime(self->reqServerTime());
  } catch (const std::exception& e) {
    self->report(MSG_LEVEL_ERROR, std::string("onGetPrice: ") + e.what());
  }
}

void COrder2Rest::onGetAccount(CCurlImpl* ch, void* plugin) {
  COrder2Rest* self = static_cast<COrder2Rest*>(plugin);
  try {
    int result = 0;
    self->readAccount(ch, true, nullptr, &result);
  } catch (const std::exception& e) {
    self->report(MSG_LEVEL_ERROR, std::string("onGetAccount: ") + e.what());
  }
}

void COrder2Rest::onGetOpenTrades(CCurlImpl* ch, void* plugin) {
  COrder2Rest* self = static_cast<COrder2Rest*>(plugin);
  try {
    std::vector<TblTrade*> list;
    // Each record readTrades fills in is owned here: it is passed to the registry, then deleted.
    self->readTrades(ch, false, 0, list);
    for (TblTrade* t : list) {
      self->m_registry->onOpenedTrade(TABLE_STATUS_CHANGED, t);
      delete t;
    }
  } catch (const std::exception& e) {
    self->report(MSG_LEVEL_ERROR, std::string("onGetOpenTrades: ") + e.what());
  }
}

void COrder2Rest::onGetClosedTrades(CCurlImpl* ch, void* plugin) {
  COrder2Rest* self = static_cast<COrder2Rest*>(plugin);
  try {
    std::vector<TblTrade*> list;
    // Only this week's closes are news to the program.
    self->readTrades(ch, true, CUtils::getWeekFirstDate(), list);
    for (TblTrade* t : list) {
      self->m_registry->onClosedTrade(TABLE_STATUS_CHANGED, t);
      delete t;
    }
  } catch (const std::exception& e) {
    self->report(MSG_LEVEL_ERROR, std::string("onGetClosedTrades: ") + e.what());
  }
}
