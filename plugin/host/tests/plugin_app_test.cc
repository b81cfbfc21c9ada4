// The plugin host library against the real test plugins: loading, forwarding of the thirteen
// operations, relaying of the seven events, registration rules and the exception guard. The
// program side calls through the frozen slot tables, as a separately built program would.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/host_api.h"
#include "host/plugin_app.h"
#include "test_plugin/frozen_slots.h"
#include "test_plugin/test_plugin_control.h"

namespace {

// The static_cast is valid because getPluginApp() returns a CPluginApp. It gives the tests the
// members that are not in the interface, such as getSymbolAddress, freePlugin and getVarnhold.
CPluginApp* host() { return static_cast<CPluginApp*>(getPluginApp()); }
// This is the program's view of the host. Calls through it land in the right host methods only
// while FrozenPluginApp's slot order matches IPluginApp's, and that match is what the operation
// tests verify.
FrozenPluginApp* frozenHost() { return reinterpret_cast<FrozenPluginApp*>(getPluginApp()); }

// An event as the in-test listener saw it.
struct SeenEvent {
  // This holds the listener method's name, compared against the expected event names.
  std::string event;
  // For onMessage this field holds the level. For onDisconnected it holds 0.
  int status = 0;
  std::string text;
  // The record is kept by address only, to show that the host passed on the plugin's own pointer.
  // For a message it is the text pointer.
  const void* record = nullptr;
  // The thread that delivered the event, used to tell the plugin's thread from the caller's.
  std::thread::id thread;
};

// The program's side of the events, built against the frozen listener table.
class RecordingListener : public FrozenPluginListener {
 public:
  void onDisconnected() override { see("onDisconnected", 0, nullptr, nullptr); }
  // The text goes in both as a copy and as a pointer, so a test can check its content and that the
  // host passed the plugin's buffer unchanged.
  void onMessage(int level, const char* text) override { see("onMessage", level, text, text); }
  void onPrice(int status, const TblPrice* p) override { see("onPrice", status, nullptr, p); }
  void onAccount(int status, const TblAccount* a) override { see("onAccount", status, nullptr, a); }
  void onOrder(int status, const TblOrder* o) override { see("onOrder", status, nullptr, o); }
  void onOpenedTrade(int status, const TblTrade* t) override {
    see("onOpenedTrade", status, nullptr, t);
  }
  void onClosedTrade(int status, const TblTrade* t) override {
    see("onClosedTrade", status, nullptr, t);
  }

  // A copy is returned under the lock because the plugin's thread may still be appending.
  std::vector<SeenEvent> seen() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_seen;
  }
  // The next events throw after being seen.
  void setThrowing(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_throw = on;
  }

 private:
  // The event is recorded before the optional throw, so a throwing event still counts as seen. The
  // lock_guard releases the mutex as the exception unwinds.
  void see(const char* event, int status, const char* text, const void* record) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_seen.push_back({event, status, text != nullptr ? text : "", record,
                      std::this_thread::get_id()});
    if (m_throw) throw std::runtime_error("listener failure");
  }

  std::mutex m_mutex;
  std::vector<SeenEvent> m_seen;
  bool m_throw = false;
};

// Distinct arguments for every operation, kept so the plugin's copies can be compared.
struct OpArgs {
  // Each text is distinct so the plugin's record can be matched back to the argument it came from.
  const char* configPath = "/opt/broker/test-plugin.ini";
  const char* accountId = "ACC-1";
  // The output pointers start null, so any record handed out by the plugin would show as non-null.
  TblAccount* account = nullptr;
  // The list is null-terminated, as getPrice requires.
  const char* symbols[3] = {"EUR/USD", "USD/JPY", nullptr};
  TblPrice** prices = nullptr;
  TblTrade** opened = nullptr;
  TblTrade** closed = nullptr;
  const char* symbol = "GBP/USD";
  const char* period = "m5";
  TblCandle** candles = nullptr;
  // The request records are value-initialised, so OrderID starts empty and shows whether the
  // plugin wrote to it.
  TblOrder order{};
  TblTrade stopTrade{};
  TblTrade limitTrade{};
  TblTrade closeTrade{};
};

// One operation of the host: its name, the answer the plugin gives, the call and what the
// plugin must have seen.
struct OpCase {
  const char* op;
  // The answer is a long so that getServerTime's value beyond int fits. The int answers widen to
  // long without change.
  long answer;
  // call returns long for the same reason, so one comparison covers every operation.
  std::function<long(FrozenPluginApp*, OpArgs&)> call;
  std::function<void(const TestPluginCall&, OpArgs&)> check;
};

// There are fourteen cases for thirteen operations, because getHistoricalData appears once per
// flag value. The answers 31 to 44 are all distinct, so a call that lands in the wrong slot
// returns another operation's number.
std::vector<OpCase> operationCases() {
  return {
      {"init", 31, [](FrozenPluginApp* h, OpArgs& a) { return h->init(a.configPath); },
       [](const TestPluginCall& c, OpArgs& a) {
         // text1 compares the content and ptr1 the address, which shows the host forwarded the
         // caller's pointer rather than a copy.
         EXPECT_EQ(c.text1, a.configPath);
         EXPECT_EQ(c.ptr1, a.configPath);
       }},
      // A non-zero login answer keeps the plugin's thread from starting.
      {"login", 32, [](FrozenPluginApp* h, OpArgs&) { return h->login(); },
       [](const TestPluginCall&, OpArgs&) {}},
      {"close", 33, [](FrozenPluginApp* h, OpArgs&) { return h->close(); },
       [](const TestPluginCall&, OpArgs&) {}},
      // Beyond the range of int: the time travels as a long.
      {"getServerTime", 5000000123L, [](FrozenPluginApp* h, OpArgs&) { return h->getServerTime(); },
       [](const TestPluginCall&, OpArgs&) {}},
      {"getAccount", 35,
       [](FrozenPluginApp* h, OpArgs& a) { return h->getAccount(a.accountId, &a.account); },
       [](const TestPluginCall& c, OpArgs& a) {
         EXPECT_EQ(c.ptr1, a.accountId);
         EXPECT_EQ(c.text1, "ACC-1");
         EXPECT_EQ(c.ptr2, &a.account);
       }},
      {"getPrice", 36, [](FrozenPluginApp* h, OpArgs& a) { return h->getPrice(a.symbols, &a.prices); },
       [](const TestPluginCall& c, OpArgs& a) {
         EXPECT_EQ(c.ptr1, a.symbols);
         // The expected text joins the list entries before the null terminator with commas.
         EXPECT_EQ(c.text1, "EUR/USD,USD/JPY");
         EXPECT_EQ(c.ptr2, &a.prices);
       }},
      {"getOpenedTrades", 37, [](FrozenPluginApp* h, OpArgs& a) { return h->getOpenedTrades(&a.opened); },
       [](const TestPluginCall& c, OpArgs& a) { EXPECT_EQ(c.ptr2, &a.opened); }},
      {"getClosedTrades", 38, [](FrozenPluginApp* h, OpArgs& a) { return h->getClosedTrades(&a.closed); },
       [](const TestPluginCall& c, OpArgs& a) { EXPECT_EQ(c.ptr2, &a.closed); }},
      {"getHistoricalData", 39,
       [](FrozenPluginApp* h, OpArgs& a) {
         // The range covers exactly one hour: 1700003600 minus 1700000000 is 3600 seconds.
         return h->getHistoricalData(a.symbol, a.period, 1700000000L, 1700003600L, true, &a.candles);
       },
       [](const TestPluginCall& c, OpArgs& a) {
         EXPECT_EQ(c.ptr1, a.symbol);
         EXPECT_EQ(c.text1, "GBP/USD");
         EXPECT_EQ(c.text2, "m5");
         EXPECT_EQ(c.num1, 1700000000L);
         EXPECT_EQ(c.num2, 1700003600L);
         EXPECT_TRUE(c.flag);
         EXPECT_EQ(c.ptr2, &a.candles);
       }},
      // The flag the other way: a refresh.
      {"getHistoricalData", 40,
       [](FrozenPluginApp* h, OpArgs& a) {
         return h->getHistoricalData(a.symbol, a.period, 1700000000L, 1700003600L, false, &a.candles);
       },
       [](const TestPluginCall& c, OpArgs&) { EXPECT_FALSE(c.flag); }},
      {"openMarketOrder", 41, [](FrozenPluginApp* h, OpArgs& a) { return h->openMarketOrder(&a.order); },
       [](const TestPluginCall& c, OpArgs& a) {
         EXPECT_EQ(c.ptr1, &a.order);
         EXPECT_EQ(c.text1, "EUR/USD");
         EXPECT_EQ(c.text2, "ACC-9");
         // The answer 41 is non-zero, which means failure, so OrderID must still be the empty
         // string from value-initialisation.
         EXPECT_STREQ(a.order.OrderID, "");  // a failed order's id is not written
       }},
      {"changeStopLoss", 42, [](FrozenPluginApp* h, OpArgs& a) { return h->changeStopLoss(&a.stopTrade); },
       [](const TestPluginCall& c, OpArgs& a) {
         EXPECT_EQ(c.ptr1, &a.stopTrade);
         EXPECT_EQ(c.text1, "T-STOP");
         // This is the Stop value set by fillArgs, read by the plugin through the caller's record.
         EXPECT_DOUBLE_EQ(c.real, 1.125);
       }},
      {"changeTakeProfit", 43,
       [](FrozenPluginApp* h, OpArgs& a) { return h->changeTakeProfit(&a.limitTrade); },
       [](const TestPluginCall& c, OpArgs& a) {
         EXPECT_EQ(c.ptr1, &a.limitTrade);
         EXPECT_EQ(c.text1, "T-LIMIT");
         EXPECT_DOUBLE_EQ(c.real, 1.375);
       }},
      {"closeTrade", 44, [](FrozenPluginApp* h, OpArgs& a) { return h->closeTrade(&a.closeTrade); },
       [](const TestPluginCall& c, OpArgs& a) {
         EXPECT_EQ(c.ptr1, &a.closeTrade);
         EXPECT_EQ(c.text1, "T-CLOSE");
         // This is the Amount set by fillArgs, 2000, read back by the plugin.
         EXPECT_DOUBLE_EQ(c.real, 2000);
       }},
  };
}

// These fields are read by the plugin and reported back in its call record, which the checks
// compare.
void fillArgs(OpArgs& a) {
  std::strcpy(a.order.Symbol, "EUR/USD");
  std::strcpy(a.order.AccountID, "ACC-9");
  std::strcpy(a.stopTrade.TradeID, "T-STOP");
  a.stopTrade.Stop = 1.125;
  std::strcpy(a.limitTrade.TradeID, "T-LIMIT");
  a.limitTrade.Limit = 1.375;
  std::strcpy(a.closeTrade.TradeID, "T-CLOSE");
  a.closeTrade.Amount = 2000;
}

// The plugin exports a function returning its control object. The host's dlsym finds it on the
// loaded handle, and the result is null when the symbol or the library is missing.
TestPluginControl* findControl() {
  auto fn = reinterpret_cast<TestPluginControl* (*)()>(
      host()->getSymbolAddress(TEST_PLUGIN_CONTROL_SYMBOL));
  return fn != nullptr ? fn() : nullptr;
}

// The host with the test plugin loaded once for the whole process.
class HostWithTestPlugin : public ::testing::Test {
 protected:
  // The library is loaded once and never freed, so its registration and the control object stay
  // valid for every test that shares this process.
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_EQ(host()->loadPlugin(QUILLMAR_TEST_PLUGIN, error), 0) << error;
    s_control = findControl();
    ASSERT_NE(s_control, nullptr);
  }

  void SetUp() override {
    ASSERT_NE(s_control, nullptr);
    // reset() clears the recorded calls, answers and raised events left over from the previous
    // test.
    s_control->reset();
    // Each test subscribes its own fixture listener, because m_listener is made anew with each
    // fixture object.
    frozenHost()->subscribeResponse(&m_listener);
  }

  void TearDown() override {
    // close() comes first so that no plugin event follows it. The listener is then unsubscribed
    // before the fixture, and m_listener with it, is destroyed.
    frozenHost()->close();
    frozenHost()->subscribeResponse(nullptr);
  }

  // Queues one event of each kind with distinct statuses, for the plugin's thread.
  void queueSevenEvents() {
    // The statuses trace as follows. DISCONNECTED gets 0, MESSAGE gets level 2, and then PRICE,
    // ACCOUNT, ORDER, OPENED_TRADE and CLOSED_TRADE get 1 to 5. The values 3 to 5 are outside
    // TableStatus's named values, which shows that unknown ints pass through the boundary.
    const TestPluginEvent::Kind kinds[] = {
        TestPluginEvent::DISCONNECTED, TestPluginEvent::MESSAGE, TestPluginEvent::PRICE,
        TestPluginEvent::ACCOUNT,      TestPluginEvent::ORDER,   TestPluginEvent::OPENED_TRADE,
        TestPluginEvent::CLOSED_TRADE};
    int status = 0;
    for (TestPluginEvent::Kind kind : kinds) {
      auto e = std::make_unique<TestPluginEvent>();
      e->kind = kind;
      // status++ advances only for non-message events, so MESSAGE always carries level 2 without
      // shifting the others.
      e->status = kind == TestPluginEvent::MESSAGE ? 2 : status++;
      e->text = "plugin says hello";
      s_control->raiseFromThread(std::move(e));
    }
  }

  // This is static, so HostConcurrency shares the same control object and loaded library.
  static TestPluginControl* s_control;
  RecordingListener m_listener;
};

TestPluginControl* HostWithTestPlugin::s_control = nullptr;

TEST_F(HostWithTestPlugin, PluginRegisteredWithTheProgramsHost) {
  EXPECT_TRUE(host()->pluginIsValid());
  EXPECT_EQ(host()->getPluginName(), QUILLMAR_TEST_PLUGIN);
  // The registry the plugin reached during dlopen is the program's host registry, so the process
  // has one host.
  EXPECT_EQ(s_control->registry, static_cast<const void*>(getVarnhold()));
  EXPECT_EQ(static_cast<IVarnhold*>(host()->getVarnhold()), getVarnhold());
  EXPECT_EQ(s_control->registerResult, 1);
  // After SetUp's reset, this still finds the plugin registered at load, because reset does not
  // touch the registry.
  IBaseOrder* plugin = host()->getVarnhold()->getPlugin("TestPlugin");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(host()->getVarnhold()->getPlugin(), plugin);
  EXPECT_EQ(host()->getVarnhold()->getPlugin("Order2Rest"), nullptr);
  // An absent name gives null rather than failing.
  EXPECT_EQ(host()->getSymbolAddress("noSuchSymbol"), nullptr);
}

TEST_F(HostWithTestPlugin, EveryOperationReachesThePluginUnchanged) {
  for (const OpCase& op : operationCases()) {
    SCOPED_TRACE(op.op);
    s_control->reset();
    s_control->setAnswer(op.op, op.answer);
    OpArgs args;
    fillArgs(args);
    // The answer comes back unchanged through the frozen slot, which proves that both the slot
    // mapping and the return type are right.
    EXPECT_EQ(op.call(frozenHost(), args), op.answer);
    std::vector<TestPluginCall> calls = s_control->calls();
    // Exactly one call means the host neither retried nor called another operation.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, op.op);
    // The plugin runs on the caller's thread, because forward calls it directly.
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    op.check(calls[0], args);
    // The answers stand in for the records, so nothing was handed out.
    EXPECT_EQ(args.account, nullptr);
    EXPECT_EQ(args.prices, nullptr);
  }
}

// The "throw:" answer makes the plugin throw. The host's guard then turns the exception into -1.
TEST_F(HostWithTestPlugin, PluginThatThrowsAnswersMinusOne) {
  for (const OpCase& op : operationCases()) {
    SCOPED_TRACE(op.op);
    s_control->reset();
    s_control->setAnswer(std::string("throw:") + op.op, 1);
    OpArgs args;
    fillArgs(args);
    EXPECT_EQ(op.call(frozenHost(), args), -1);
    // The call is still recorded once, so the exception was thrown inside the plugin and not
    // before the host reached it.
    EXPECT_EQ(s_control->calls().size(), 1u);
  }
}

TEST_F(HostWithTestPlugin, GettersHandOutRecordsTheProgramFrees) {
  TblTrade trade{};
  std::strcpy(trade.TradeID, "T-1");
  // Two copies of the trade become two records made by the plugin.
  s_control->openedTrades = {trade, trade};
  TblTrade** trades = nullptr;
  ASSERT_EQ(frozenHost()->getOpenedTrades(&trades), 2);
  EXPECT_STREQ(trades[1]->TradeID, "T-1");
  // The program frees each record and then the array, as IBaseOrder's ownership rule requires.
  delete trades[0];
  delete trades[1];
  delete[] trades;

  // The sentinel 0x1 is never dereferenced. It only shows that *account is left untouched on a 0
  // answer.
  TblAccount* account = reinterpret_cast<TblAccount*>(0x1);
  EXPECT_EQ(frozenHost()->getAccount("", &account), 0);  // none: nothing to free
  EXPECT_EQ(account, reinterpret_cast<TblAccount*>(0x1));
}

TEST_F(HostWithTestPlugin, SuccessfulOrderWritesItsIdAndRaisesOnTheCallersThread) {
  // The id to write is set in advance. The plugin writes it to OrderID only on a 0 answer.
  s_control->setOrderId("ORD-77");
  auto order = std::make_unique<TestPluginEvent>();
  order->kind = TestPluginEvent::ORDER;
  order->status = 0;
  auto trade = std::make_unique<TestPluginEvent>();
  trade->kind = TestPluginEvent::OPENED_TRADE;
  trade->status = 0;
  // Events queued this way are raised inside openMarketOrder itself, before it returns.
  s_control->raiseInOrder(std::move(order));
  s_control->raiseInOrder(std::move(trade));

  TblOrder request{};
  EXPECT_EQ(frozenHost()->openMarketOrder(&request), 0);
  EXPECT_STREQ(request.OrderID, "ORD-77");

  std::vector<const TestPluginEvent*> raised = s_control->raised();
  std::vector<SeenEvent> seen = m_listener.seen();
  ASSERT_EQ(raised.size(), 2u);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].event, "onOrder");
  EXPECT_EQ(seen[1].event, "onOpenedTrade");
  for (size_t i = 0; i < 2; ++i) {
    // The host passed the plugin's own record pointers, in the order they were raised.
    EXPECT_EQ(seen[i].record, raised[i]->record());
    // Both events arrived on the test's thread, which is the caller's thread during an order
    // operation.
    EXPECT_EQ(seen[i].thread, std::this_thread::get_id());
  }
}

TEST_F(HostWithTestPlugin, SevenEventsReachTheListenerOnThePluginsThread) {
  // A 0 answer from login starts the plugin's thread, which raises the queued events.
  ASSERT_EQ(frozenHost()->login(), 0);
  std::thread::id pluginThread = s_control->pluginThread();
  ASSERT_NE(pluginThread, std::thread::id());
  queueSevenEvents();
  // This waits until the plugin has raised all seven events before the listener's record is read.
  ASSERT_TRUE(s_control->waitRaised(7));

  const char* names[] = {"onDisconnected", "onMessage",     "onPrice",      "onAccount",
                         "onOrder",        "onOpenedTrade", "onClosedTrade"};
  std::vector<const TestPluginEvent*> raised = s_control->raised();
  std::vector<SeenEvent> seen = m_listener.seen();
  ASSERT_EQ(seen.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(seen[i].event, names[i]);
    EXPECT_EQ(seen[i].thread, pluginThread);
    EXPECT_EQ(raised[i]->raisedOn, pluginThread);
    if (raised[i]->kind == TestPluginEvent::MESSAGE) {
      // A message relays the plugin's text pointer itself, not a copy.
      EXPECT_EQ(seen[i].record, raised[i]->text.c_str());
      EXPECT_EQ(seen[i].text, "plugin says hello");
    } else {
      EXPECT_EQ(seen[i].record, raised[i]->record());
    }
    // onDisconnected carries no status, and the listener records 0 for it, so that event is
    // skipped here.
    if (i > 0) {
      EXPECT_EQ(seen[i].status, raised[i]->status);
    }
  }
}

TEST_F(HostWithTestPlugin, EventsAfterUnsubscribingAreDropped) {
  ASSERT_EQ(frozenHost()->login(), 0);
  // Unsubscribing before queueing means every event is raised while no listener is subscribed, and
  // all are dropped.
  frozenHost()->subscribeResponse(nullptr);
  queueSevenEvents();
  ASSERT_TRUE(s_control->waitRaised(7));
  EXPECT_TRUE(m_listener.seen().empty());
}

TEST_F(HostWithTestPlugin, ListenerThatThrowsLosesOnlyThatEvent) {
  ASSERT_EQ(frozenHost()->login(), 0);
  // Every listener call now throws after recording its event.
  m_listener.setThrowing(true);
  queueSevenEvents();
  ASSERT_TRUE(s_control->waitRaised(7));
  // Every event still reached the listener, and the plugin's thread survived each throw.
  EXPECT_EQ(m_listener.seen().size(), 7u);
}

// The program subscribes and unsubscribes while the plugin's thread keeps raising events.
class HostConcurrency : public HostWithTestPlugin {};

TEST_F(HostConcurrency, ListenerCanBeSwappedWhilePluginThreadsRaise) {
  // 3000 events keep the plugin's thread raising long enough for many subscription swaps.
  const size_t kEvents = 3000;
  ASSERT_EQ(frozenHost()->login(), 0);
  for (size_t i = 0; i < kEvents; ++i) {
    auto e = std::make_unique<TestPluginEvent>();
    e->kind = TestPluginEvent::PRICE;
    s_control->raiseFromThread(std::move(e));
  }
  RecordingListener other;
  // Polling with a zero timeout swaps the listener as fast as possible. The cycle is null when i%3
  // is 0, other when it is 1, and m_listener when it is 2, until all events are raised.
  for (int i = 0; !s_control->waitRaised(kEvents, std::chrono::milliseconds(0)); ++i) {
    frozenHost()->subscribeResponse(i % 3 == 0 ? nullptr : i % 3 == 1 ? &other : &m_listener);
  }
  // Unsubscribing comes before the seen lists are read, so other, a local, is no longer reachable
  // when it goes out of scope.
  frozenHost()->subscribeResponse(nullptr);
  std::vector<const TestPluginEvent*> raised = s_control->raised();
  ASSERT_EQ(raised.size(), kEvents);
  // No event reached a listener twice, and each one seen is one that was raised.
  std::vector<SeenEvent> seen = m_listener.seen();
  std::vector<SeenEvent> seenByOther = other.seen();
  seen.insert(seen.end(), seenByOther.begin(), seenByOther.end());
  // Events raised while null was subscribed are dropped, so the total may fall short of 3000 but
  // never exceed it.
  EXPECT_LE(seen.size(), kEvents);
  std::set<const void*> records;
  for (const TestPluginEvent* e : raised) records.insert(e->record());
  std::set<const void*> distinct;
  for (const SeenEvent& e : seen) {
    EXPECT_EQ(records.count(e.record), 1u);
    // A record seen twice, across both listeners, would fail this insert.
    EXPECT_TRUE(distinct.insert(e.record).second);
  }
}

// ---- Cases that need a fresh host: each runs in a new process ----

// A broker plugin written in the test itself, registered by hand.
class NamedPlugin : public IBaseOrder {
 public:
  // Every operation answers m_id, so the result shows which registered plugin served the call.
  explicit NamedPlugin(int id) : m_id(id) {}
  int init(const char*) override { return m_id; }
  int login() override { return m_id; }
  int close() override { return m_id; }
  long getServerTime() override { return m_id; }
  int getAccount(const char*, TblAccount**) override { return m_id; }
  int getPrice(const char**, TblPrice***) override { return m_id; }
  int getOpenedTrades(TblTrade***) override { return m_id; }
  int getClosedTrades(TblTrade***) override { return m_id; }
  int getHistoricalData(const char*, const char*, long, long, bool, TblCandle***) override {
    return m_id;
  }
  int openMarketOrder(TblOrder*) override { return m_id; }
  int changeStopLoss(TblTrade*) override { return m_id; }
  int changeTakeProfit(TblTrade*) override { return m_id; }
  int closeTrade(TblTrade*) override { return m_id; }

 private:
  int m_id;
};

// Collects failed checks of a child process.
class ChildChecks {
 public:
  // In a death-test child only the exit code and stderr reach the parent, so failed checks are
  // gathered here as text.
  void expect(bool ok, const std::string& what) {
    if (!ok) m_failed += what + "\n";
  }
  // Ends the child: 0 when every check held, else 1 with the failures on stderr.
  [[noreturn]] void finish() {
    // The failures are flushed before exit so the parent's output shows them when the exit code is
    // 1.
    std::fputs(m_failed.c_str(), stderr);
    std::fflush(stderr);
    std::exit(m_failed.empty() ? 0 : 1);
  }

 private:
  std::string m_failed;
};

// Every operation through the host answers the same value.
void expectEveryOperation(ChildChecks& checks, long expected) {
  // This runs all fourteen cases. getServerTime's long answer is compared the same way as the
  // rest.
  for (const OpCase& op : operationCases()) {
    OpArgs args;
    fillArgs(args);
    long result = op.call(frozenHost(), args);
    checks.expect(result == expected, std::string(op.op) + " answered " + std::to_string(result));
  }
}

class HostProcess : public ::testing::Test {
 protected:
  // In the threadsafe style the child re-executes the test binary and runs only this test. Each
  // child therefore gets a newly loaded host with no test plugin, free of the threads left by the
  // shared fixture.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void childEmptyPathIsRefused() {
  ChildChecks checks;
  std::string error;
  // The empty path is refused before dlopen runs.
  checks.expect(frozenHost()->loadPlugin("", error) == -1, "result");
  checks.expect(error == "The plugin name is empty.", "error text: " + error);
  // The name is empty because the empty path was stored before the check.
  checks.expect(host()->getPluginName().empty(), "plugin name");
  checks.expect(!host()->pluginIsValid(), "valid");
  // With no library held, freePlugin answers -1.
  checks.expect(host()->freePlugin() == -1, "free without a library");
  checks.expect(host()->getSymbolAddress(TEST_PLUGIN_CONTROL_SYMBOL) == nullptr, "symbol");
  checks.finish();
}

TEST_F(HostProcess, EmptyPathIsRefused) {
  EXPECT_EXIT(childEmptyPathIsRefused(), ::testing::ExitedWithCode(0), "");
}

void childMissingFileKeepsItsPathAndLeavesNothingToCall() {
  ChildChecks checks;
  const std::string path = ::testing::TempDir() + "libNoSuchPlugin.so";
  std::string error;
  checks.expect(frozenHost()->loadPlugin(path.c_str(), error) == -1, "result");
  // The loader's text names the missing file.
  checks.expect(error.find("libNoSuchPlugin.so") != std::string::npos, "error: " + error);
  // The path is kept even though the load failed.
  checks.expect(host()->getPluginName() == path, "plugin name");
  checks.expect(!host()->pluginIsValid(), "valid");
  // No library registered a plugin, so every operation answers -1.
  expectEveryOperation(checks, -1);
  checks.finish();
}

TEST_F(HostProcess, MissingFileKeepsItsPathAndLeavesNothingToCall) {
  EXPECT_EXIT(childMissingFileKeepsItsPathAndLeavesNothingToCall(), ::testing::ExitedWithCode(0), "");
}

void childLibraryWithoutPluginAnswersMinusOne() {
  ChildChecks checks;
  std::string error = "untouched";
  checks.expect(frozenHost()->loadPlugin(QUILLMAR_EMPTY_PLUGIN, error) == 0, "result");
  // On success loadPlugin does not touch error.
  checks.expect(error == "untouched", "error text: " + error);
  checks.expect(host()->pluginIsValid(), "valid");
  // The library loaded but registered nothing, so the registry is empty.
  checks.expect(host()->getVarnhold()->getPlugin() == nullptr, "registry");
  checks.expect(host()->getSymbolAddress("emptyPluginLoaded") != nullptr, "symbol");
  // Even with a valid library, no registered plugin means -1 for every operation.
  expectEveryOperation(checks, -1);
  checks.expect(host()->freePlugin() == 0, "free");
  // After a successful freePlugin the handle is cleared.
  checks.expect(!host()->pluginIsValid(), "valid after free");
  checks.finish();
}

TEST_F(HostProcess, LibraryWithoutPluginAnswersMinusOne) {
  EXPECT_EXIT(childLibraryWithoutPluginAnswersMinusOne(), ::testing::ExitedWithCode(0), "");
}

void childBareFileNameIsFoundBesideTheHost() {
  ChildChecks checks;
  std::string error;
  // A name without a slash is searched for by the loader rather than opened as a path.
  int result = frozenHost()->loadPlugin("libTestPlugin.so", error);
  checks.expect(result == 0, "load: " + error);
  checks.expect(host()->getPluginName() == "libTestPlugin.so", "plugin name");
  checks.expect(host()->getVarnhold()->getPlugin("TestPlugin") != nullptr, "registered");
  checks.finish();
}

// The sanitizers' dlopen wrapper makes the wrapper the caller, whose search path is not the
// host's; there only the host's own RUNPATH can be checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLoaderSeesTheCaller = false;
#else
// Without a sanitizer, dlopen sees libVarnhold.so as its caller, so the host's RUNPATH applies.
constexpr bool kLoaderSeesTheCaller = true;
#endif

TEST(HostLibrary, SearchesItsOwnFolderForBareNames) {
  Dl_info info;
  link_map* map = nullptr;
  // dladdr1 with RTLD_DL_LINKMAP yields the link_map of the object that defines getPluginApp,
  // which is the host library.
  ASSERT_NE(dladdr1(reinterpret_cast<void*>(&getPluginApp), &info, reinterpret_cast<void**>(&map),
                    RTLD_DL_LINKMAP), 0);
  ASSERT_NE(map, nullptr);
  const char* strings = nullptr;
  long runpath = -1;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    // The string table entry is used as an address, while DT_RUNPATH's value is an offset into
    // that table.
    if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
    if (d->d_tag == DT_RUNPATH) runpath = static_cast<long>(d->d_un.d_val);
    // The host must not carry DT_RPATH, so $ORIGIN is carried only as RUNPATH.
    EXPECT_NE(d->d_tag, DT_RPATH);
  }
  ASSERT_NE(strings, nullptr);
  ASSERT_GE(runpath, 0);
  EXPECT_STREQ(strings + runpath, "$ORIGIN");
  // The checked object is libVarnhold.so in a lib folder, so the RUNPATH found belongs to the host
  // itself.
  EXPECT_NE(std::string(info.dli_fname).find("/lib/libVarnhold.so"), std::string::npos);
}

TEST_F(HostProcess, BareFileNameIsFoundBesideTheHost) {
  // Under a sanitizer, the RUNPATH check above remains the only evidence.
  if (!kLoaderSeesTheCaller) GTEST_SKIP() << "the sanitizer's dlopen wrapper hides the host";
  EXPECT_EXIT(childBareFileNameIsFoundBesideTheHost(), ::testing::ExitedWithCode(0), "");
}

void childFirstNameInByteOrderServes() {
  ChildChecks checks;
  // This fresh process has no library loaded, so these three are the only registrations.
  NamedPlugin b(101), a(102), lower(103);
  checks.expect(getVarnhold()->registerPlugin("B", &b) == 1, "register B");
  checks.expect(getVarnhold()->registerPlugin("A", &a) == 1, "register A");
  // Lower case sorts after upper case byte-wise.
  checks.expect(getVarnhold()->registerPlugin("a", &lower) == 1, "register a");
  checks.expect(host()->getVarnhold()->getPlugin("B") == &b, "B kept");
  // Byte order puts 'A' (65) before 'B' (66) before 'a' (97), so plugin "A", with 102, serves
  // every operation.
  expectEveryOperation(checks, 102);
  checks.finish();
}

TEST_F(HostProcess, FirstNameInByteOrderServes) {
  EXPECT_EXIT(childFirstNameInByteOrderServes(), ::testing::ExitedWithCode(0), "");
}

void childSecondRegistrationOfANameIsRefused() {
  ChildChecks checks;
  NamedPlugin first(201), second(202);
  checks.expect(getVarnhold()->registerPlugin("A", &first) == 1, "first");
  // A second registration under a taken name answers 0 and leaves the first in place.
  checks.expect(getVarnhold()->registerPlugin("A", &second) == 0, "second");
  // A null name is refused as well.
  checks.expect(getVarnhold()->registerPlugin(nullptr, &second) == 0, "no name");
  checks.expect(host()->getVarnhold()->getPlugin("A") == &first, "first stays");
  // The first registration of "A", with 201, still serves.
  expectEveryOperation(checks, 201);
  checks.finish();
}

TEST_F(HostProcess, SecondRegistrationOfANameIsRefused) {
  EXPECT_EXIT(childSecondRegistrationOfANameIsRefused(), ::testing::ExitedWithCode(0), "");
}

void childEventsBeforeSubscriptionAreDropped() {
  ChildChecks checks;
  TblPrice price{};
  // These events are raised with no listener subscribed and are dropped, not queued.
  getVarnhold()->onDisconnected();
  getVarnhold()->onPrice(TABLE_STATUS_NEW, &price);
  getVarnhold()->onMessage(MSG_LEVEL_INFO, "early");
  RecordingListener listener;
  frozenHost()->subscribeResponse(&listener);
  // Subscribing later does not deliver any of the earlier events.
  checks.expect(listener.seen().empty(), "nothing before subscription");
  getVarnhold()->onPrice(TABLE_STATUS_CHANGED, &price);
  std::vector<SeenEvent> seen = listener.seen();
  // The event is relayed synchronously on this thread with the plugin's record and status 1
  // (TABLE_STATUS_CHANGED).
  checks.expect(seen.size() == 1 && seen[0].record == &price && seen[0].status == 1,
                "one event after subscription");
  // The listener is unsubscribed before the local listener goes out of scope.
  frozenHost()->subscribeResponse(nullptr);
  checks.finish();
}

TEST_F(HostProcess, EventsBeforeSubscriptionAreDropped) {
  EXPECT_EXIT(childEventsBeforeSubscriptionAreDropped(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
