// The control of the test broker plugin (libTestPlugin.so), shared by the plugin and the tests
// that drive it. A test finds it through the plugin's C export "testPluginControl" and sets the
// answers, the order id to write and the events to raise, then reads the call log. Everything
// here is inline: the test never links the plugin, it only loads it.
#ifndef QUILLMAR_PLUGIN_HOST_TESTS_TEST_PLUGIN_TEST_PLUGIN_CONTROL_H_
#define QUILLMAR_PLUGIN_HOST_TESTS_TEST_PLUGIN_TEST_PLUGIN_CONTROL_H_

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/records/plain_tbl_account.h"
#include "core/records/plain_tbl_candle.h"
#include "core/records/plain_tbl_order.h"
#include "core/records/plain_tbl_price.h"
#include "core/records/plain_tbl_trade.h"

// Name of the C export that returns the control.
#define TEST_PLUGIN_CONTROL_SYMBOL "testPluginControl"

// One call the plugin received: the operation, copies of its arguments and its pointers.
struct TestPluginCall {
  std::string op;
  std::string text1, text2;  // texts, or the record's id and symbol
  long num1 = 0, num2 = 0;
  double real = 0;           // Stop, Limit or Amount of a trade request
  bool flag = false;
  const void* ptr1 = nullptr;
  const void* ptr2 = nullptr;
  std::thread::id thread;
};

// One event for the plugin to raise; the record raised is the one stored here, so a test can
// compare pointers. nullRecord and nullText raise a null pointer instead.
struct TestPluginEvent {
  enum Kind { DISCONNECTED, MESSAGE, PRICE, ACCOUNT, ORDER, OPENED_TRADE, CLOSED_TRADE };
  Kind kind = DISCONNECTED;
  int status = 0;  // TableStatus, or the MsgLevel of a message
  std::string text;
  bool nullText = false;
  bool nullRecord = false;
  TblPrice price{};
  TblAccount account{};
  TblOrder order{};
  TblTrade trade{};
  std::thread::id raisedOn;  // set once raised

  // The record the event carries, or null.
  const void* record() const {
    if (nullRecord) return nullptr;
    switch (kind) {
      case PRICE: return &price;
      case ACCOUNT: return &account;
      case ORDER: return &order;
      case OPENED_TRADE:
      case CLOSED_TRADE: return &trade;
      default: return nullptr;
    }
  }
};

class TestPluginControl {
 public:
  // ---- Set by the test ----
  // Answer of an operation by name ("init", "getServerTime", ...). For a getter an answer
  // replaces the records below and leaves the out-parameter untouched. Any answer under
  // "throw:" + name makes the operation throw after logging the call.
  void setAnswer(const std::string& op, long value) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_answers[op] = value;
  }
  // Makes every later call of the operation wait inside the plugin until release.
  void hold(const std::string& op) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_held.insert(op);
  }
  // Lets every held call go on.
  void release() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_held.clear();
    m_cv.notify_all();
  }
  // Waits until a call of the operation waits in a hold; false on timeout.
  bool waitHeld(const std::string& op, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> g(m_mutex);
    return m_cv.wait_for(g, timeout, [&] { return m_holding[op] > 0; });
  }
  // Forgets every answer, record, call and event (the thread must be stopped, no call held).
  void reset() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_held.clear();
    m_holding.clear();
    m_answers.clear();
    m_calls.clear();
    m_pending.clear();
    m_inline.clear();
    m_raised.clear();
    accounts.clear();
    prices.clear();
    openedTrades.clear();
    closedTrades.clear();
    candles.clear();
    std::memset(m_orderId, 0, sizeof(m_orderId));
  }
  // The id that a successful openMarketOrder writes into the request's OrderID.
  void setOrderId(const char* id) {
    std::lock_guard<std::mutex> g(m_mutex);
    std::snprintf(m_orderId, sizeof(m_orderId), "%s", id);
  }
  // Queues an event for the plugin's own thread (running from login to close).
  void raiseFromThread(std::unique_ptr<TestPluginEvent> event) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_pending.push_back(std::move(event));
    m_cv.notify_all();
  }
  // Queues an event that the next openMarketOrder raises on the caller's thread.
  void raiseInOrder(std::unique_ptr<TestPluginEvent> event) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_inline.push_back(std::move(event));
  }
  // Waits until count events were raised in all; false on timeout.
  bool waitRaised(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> g(m_mutex);
    return m_cv.wait_for(g, timeout, [&] { return m_raised.size() >= count; });
  }

  // Records the getters hand out (copies made with new) when no answer is set; set them
  // before the calls that read them.
  std::vector<TblAccount> accounts;
  std::vector<TblPrice> prices;
  std::vector<TblTrade> openedTrades;
  std::vector<TblTrade> closedTrades;
  std::vector<TblCandle> candles;

  // ---- Read by the test ----
  std::vector<TestPluginCall> calls() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_calls;
  }
  // The events raised so far, in order; they stay alive until reset.
  std::vector<const TestPluginEvent*> raised() {
    std::lock_guard<std::mutex> g(m_mutex);
    std::vector<const TestPluginEvent*> out;
    for (const auto& e : m_raised) out.push_back(e.get());
    return out;
  }
  // The registry the plugin got from the host, and what registering answered.
  const void* registry = nullptr;
  int registerResult = -2;
  // The plugin's event thread, while it runs.
  std::thread::id pluginThread() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_threadId;
  }

  // ---- Used by the plugin ----
  long answer(const std::string& op, long otherwise) {
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_answers.find(op);
    return it == m_answers.end() ? otherwise : it->second;
  }
  bool hasAnswer(const std::string& op) {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_answers.count(op) != 0;
  }
  void log(TestPluginCall call) {
    call.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> g(m_mutex);
    m_calls.push_back(std::move(call));
  }
  // Waits while the operation is held.
  void waitWhileHeld(const std::string& op) {
    std::unique_lock<std::mutex> g(m_mutex);
    if (m_held.count(op) == 0) return;
    ++m_holding[op];
    m_cv.notify_all();
    m_cv.wait(g, [&] { return m_held.count(op) == 0; });
    --m_holding[op];
  }
  void orderId(char* out, size_t size) {
    std::lock_guard<std::mutex> g(m_mutex);
    std::snprintf(out, size, "%s", m_orderId);
  }
  // Takes the next event for the thread, waiting while none is queued; null once stopping.
  std::unique_ptr<TestPluginEvent> nextThreadEvent() {
    std::unique_lock<std::mutex> g(m_mutex);
    m_cv.wait(g, [&] { return m_stop || !m_pending.empty(); });
    if (m_stop) return nullptr;
    std::unique_ptr<TestPluginEvent> e = std::move(m_pending.front());
    m_pending.pop_front();
    return e;
  }
  // Takes every event queued for the next order.
  std::deque<std::unique_ptr<TestPluginEvent>> takeInlineEvents() {
    std::lock_guard<std::mutex> g(m_mutex);
    std::deque<std::unique_ptr<TestPluginEvent>> out;
    out.swap(m_inline);
    return out;
  }
  // Keeps a raised event and wakes waiters.
  void keepRaised(std::unique_ptr<TestPluginEvent> event) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_raised.push_back(std::move(event));
    m_cv.notify_all();
  }
  void setThreadState(bool stop, std::thread::id id) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_stop = stop;
    m_threadId = id;
    m_cv.notify_all();
  }

 private:
  // m_mutex guards everything below; m_cv signals new, raised and stopping events.
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::map<std::string, long> m_answers;
  std::set<std::string> m_held;
  std::map<std::string, int> m_holding;  // calls waiting in a hold, by operation
  char m_orderId[sizeof(TblOrder::OrderID)] = {};
  std::vector<TestPluginCall> m_calls;
  std::deque<std::unique_ptr<TestPluginEvent>> m_pending;
  std::deque<std::unique_ptr<TestPluginEvent>> m_inline;
  std::vector<std::unique_ptr<TestPluginEvent>> m_raised;
  bool m_stop = false;
  std::thread::id m_threadId;
};

#endif  // QUILLMAR_PLUGIN_HOST_TESTS_TEST_PLUGIN_TEST_PLUGIN_CONTROL_H_
