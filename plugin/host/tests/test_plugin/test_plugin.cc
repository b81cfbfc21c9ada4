// The test broker plugin: a fake broker behind the frozen plugin interface. It registers as
// "TestPlugin" while its library loads, answers and logs every operation as its control says,
// and raises the control's events from its own thread (login to close) or on the caller's
// thread inside openMarketOrder.
#include <stdexcept>
#include <thread>

#include "frozen_slots.h"
#include "test_plugin_control.h"

// The registry is reached only through this C-linkage function, both when the plugin registers and
// again for every event it raises.
extern "C" FrozenVarnhold* getVarnhold();

namespace {

// A function-local static, so the control exists before the global plugin's constructor first uses
// it, whatever the order of static initialisation. The plugin and the exported testPluginControl
// both reach this one object.
TestPluginControl& control() {
  static TestPluginControl c;
  return c;
}

// Logs the call, waits while the control holds the operation, then throws when the control
// asks for a failure of the operation.
void record(const TestPluginCall& call) {
  // The call is logged before it waits or throws. A held call therefore already shows in calls(),
  // and a throwing call is still logged.
  control().log(call);
  control().waitWhileHeld(call.op);
  // Only the presence of the key matters. For example, setAnswer("throw:login", 0) makes login
  // throw even though the value is 0.
  if (control().hasAnswer("throw:" + call.op)) {
    throw std::runtime_error("test broker failure in " + call.op);
  }
}

TestPluginCall named(const char* op) {
  TestPluginCall call;
  call.op = op;
  return call;
}

// A null text is logged as "(null)" so the string assignment never reads through null; the raw
// pointer is kept separately in ptr1 or ptr2.
void setText(std::string& to, const char* from) { to = from != nullptr ? from : "(null)"; }

// Copies the template records into a list made the way the boundary requires.
template <typename Rec>
int handOut(const std::vector<Rec>& from, Rec*** out) {
  // An empty template leaves the out-parameter untouched and returns 0. Otherwise every record
  // becomes its own new copy in a new[] array and the count is returned, so three prices give 3
  // and a three-pointer list.
  if (from.empty()) return 0;
  Rec** list = new Rec*[from.size()];
  for (size_t i = 0; i < from.size(); ++i) list[i] = new Rec(from[i]);
  *out = list;
  return static_cast<int>(from.size());
}

class TestPlugin : public FrozenBaseOrder {
 public:
  // Runs while the library loads. The test reads the registry and the result afterwards;
  // registerResult keeps -2 if registering never happened.
  TestPlugin() {
    FrozenVarnhold* registry = getVarnhold();
    control().registry = registry;
    control().registerResult = registry->registerPlugin("TestPlugin", this);
  }
  ~TestPlugin() { stopThread(); }

  int init(const char* configPath) override {
    TestPluginCall c;
    c.op = "init";
    setText(c.text1, configPath);
    c.ptr1 = configPath;
    record(c);
    return static_cast<int>(control().answer("init", 0));
  }
  int login() override {
    record(named("login"));
    int result = static_cast<int>(control().answer("login", 0));
    // The thread starts only after a successful login, and only if none is running, so a second
    // login does not start a second thread.
    if (result == 0 && !m_thread.joinable()) {
      // Clears the stop flag left by an earlier close before the thread starts; otherwise
      // nextThreadEvent would return null at once and the thread would end.
      control().setThreadState(false, std::thread::id());
      m_thread = std::thread([this] { raiseLoop(); });
      control().setThreadState(false, m_thread.get_id());
    }
    return result;
  }
  int close() override {
    record(named("close"));
    stopThread();
    return static_cast<int>(control().answer("close", 0));
  }
  long getServerTime() override {
    record(named("getServerTime"));
    return control().answer("getServerTime", 0);
  }
  int getAccount(const char* accountId, TblAccount** account) override {
    TestPluginCall c;
    c.op = "getAccount";
    setText(c.text1, accountId);
    c.ptr1 = accountId;
    c.ptr2 = account;
    record(c);
    // Any getAccount answer is returned as is and leaves *account unset. Otherwise the first
    // template account is copied out and 1 is returned; with no templates the result is 0.
    if (control().hasAnswer("getAccount")) return static_cast<int>(control().answer("getAccount", 0));
    if (control().accounts.empty()) return 0;
    *account = new TblAccount(control().accounts.front());
    return 1;
  }
  int getPrice(const char** symbols, TblPrice*** prices) override {
    TestPluginCall c;
    c.op = "getPrice";
    // symbols is a null-terminated list, and a null list logs nothing. For example, {"EURUSD",
    // "GBPUSD", nullptr} logs text1 "EURUSD,GBPUSD" and num1 2.
    for (const char** s = symbols; s != nullptr && *s != nullptr; ++s) {
      c.text1 += (c.num1++ == 0 ? "" : ",") + std::string(*s);
    }
    c.ptr1 = symbols;
    c.ptr2 = prices;
    record(c);
    if (control().hasAnswer("getPrice")) return static_cast<int>(control().answer("getPrice", 0));
    return handOut(control().prices, prices);
  }
  int getOpenedTrades(TblTrade*** trades) override {
    return tradeList("getOpenedTrades", control().openedTrades, trades);
  }
  int getClosedTrades(TblTrade*** trades) override {
    return tradeList("getClosedTrades", control().closedTrades, trades);
  }
  int getHistoricalData(const char* symbol, const char* period, long from, long to, bool first,
                        TblCandle*** candles) override {
    TestPluginCall c;
    c.op = "getHistoricalData";
    setText(c.text1, symbol);
    setText(c.text2, period);
    c.num1 = from;
    c.num2 = to;
    c.flag = first;
    c.ptr1 = symbol;
    c.ptr2 = candles;
    record(c);
    if (control().hasAnswer("getHistoricalData")) {
      return static_cast<int>(control().answer("getHistoricalData", 0));
    }
    return handOut(control().candles, candles);
  }
  int openMarketOrder(TblOrder* order) override {
    TestPluginCall c;
    c.op = "openMarketOrder";
    c.text1 = order->Symbol;
    c.text2 = order->AccountID;
    c.real = order->Amount;
    c.ptr1 = order;
    record(c);
    int result = static_cast<int>(control().answer("openMarketOrder", 0));
    // The order id is written only when the answer is 0, and snprintf truncates it to the size of
    // OrderID.
    if (result == 0) control().orderId(order->OrderID, sizeof(order->OrderID));
    // Queued inline events are raised on the caller's thread before returning, whatever the
    // result. The queue is emptied, so each event is raised once.
    for (auto& e : control().takeInlineEvents()) raise(std::move(e));
    return result;
  }
  int changeStopLoss(TblTrade* trade) override {
    return tradeRequest("changeStopLoss", trade, trade->Stop);
  }
  int changeTakeProfit(TblTrade* trade) override {
    return tradeRequest("changeTakeProfit", trade, trade->Limit);
  }
  int closeTrade(TblTrade* trade) override {
    return tradeRequest("closeTrade", trade, trade->Amount);
  }

 private:
  int tradeList(const char* op, const std::vector<TblTrade>& from, TblTrade*** trades) {
    TestPluginCall c;
    c.op = op;
    c.ptr2 = trades;
    record(c);
    if (control().hasAnswer(op)) return static_cast<int>(control().answer(op, 0));
    return handOut(from, trades);
  }
  int tradeRequest(const char* op, TblTrade* trade, double value) {
    TestPluginCall c;
    c.op = op;
    c.text1 = trade->TradeID;
    c.text2 = trade->Symbol;
    c.real = value;
    c.ptr1 = trade;
    record(c);
    return static_cast<int>(control().answer(op, 0));
  }

  // Raises one event through the registry and keeps it for the test.
  void raise(std::unique_ptr<TestPluginEvent> e) {
    FrozenVarnhold* r = getVarnhold();
    // Stamped before the callback so a test can check which thread raised the event; nullText
    // sends a null text instead of the stored one.
    e->raisedOn = std::this_thread::get_id();
    const char* text = e->nullText ? nullptr : e->text.c_str();
    switch (e->kind) {
      case TestPluginEvent::DISCONNECTED: r->onDisconnected(); break;
      case TestPluginEvent::MESSAGE: r->onMessage(e->status, text); break;
      case TestPluginEvent::PRICE:
        r->onPrice(e->status, static_cast<const TblPrice*>(e->record()));
        break;
      case TestPluginEvent::ACCOUNT:
        r->onAccount(e->status, static_cast<const TblAccount*>(e->record()));
        break;
      case TestPluginEvent::ORDER:
        r->onOrder(e->status, static_cast<const TblOrder*>(e->record()));
        break;
      case TestPluginEvent::OPENED_TRADE:
        r->onOpenedTrade(e->status, static_cast<const TblTrade*>(e->record()));
        break;
      case TestPluginEvent::CLOSED_TRADE:
        r->onClosedTrade(e->status, static_cast<const TblTrade*>(e->record()));
        break;
    }
    // The event is kept only after the registry call returns, so waitRaised counts only finished
    // callbacks. The record pointer passed out stays valid until reset.
    control().keepRaised(std::move(e));
  }

  void raiseLoop() {
    while (std::unique_ptr<TestPluginEvent> e = control().nextThreadEvent()) raise(std::move(e));
  }

  void stopThread() {
    // Does nothing if the thread never started or was already joined. The stop flag stays set
    // until the next successful login clears it.
    if (!m_thread.joinable()) return;
    control().setThreadState(true, std::thread::id());
    m_thread.join();
  }

  std::thread m_thread;  // raises queued events from login to close
};

// Registers while the library loads, like a real plugin.
TestPlugin thePlugin;

}  // namespace

// Exported with default visibility so a test can look it up by TEST_PLUGIN_CONTROL_SYMBOL after
// loading the library.
extern "C" __attribute__((visibility("default"))) TestPluginControl* testPluginControl() {
  return &control();
}
