// The REST plugin loaded by the real host library, a recording listener and the fake broker.
#ifndef QUILLMAR_PLUGIN_REST_TESTS_HOST_FIXTURE_H_
#define QUILLMAR_PLUGIN_REST_TESTS_HOST_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/host_api.h"
#include "host/i_plugin_app.h"
#include "host/i_plugin_listener.h"
#include "rest/json_value.h"
#include "../../../tests/peers/fake_broker.h"

// Copies every event with its status and the thread it came on.
class Recorder : public IPluginListener {
 public:
  template <typename T>
  struct Event {
    TableStatus status;
    T record;
    std::thread::id thread;
  };

  void onDisconnected() override {}
  void onMessage(MsgLevel level, const char* text) override {
    std::lock_guard<std::mutex> hold(lock);
    messages.emplace_back(level, text);
  }
  void onPrice(TableStatus s, const TblPrice* p) override { add(prices, s, p); }
  void onAccount(TableStatus s, const TblAccount* a) override { add(accounts, s, a); }
  void onOrder(TableStatus s, const TblOrder* o) override {
    add(orders, s, o);
    std::lock_guard<std::mutex> hold(lock);
    sequence.push_back("order");
  }
  void onOpenedTrade(TableStatus s, const TblTrade* t) override {
    add(opened, s, t);
    std::lock_guard<std::mutex> hold(lock);
    sequence.push_back("opened");
  }
  void onClosedTrade(TableStatus s, const TblTrade* t) override {
    add(closed, s, t);
    std::lock_guard<std::mutex> hold(lock);
    sequence.push_back("closed");
  }

  // True when some message of the level contains the text.
  bool said(MsgLevel level, const std::string& text) {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& m : messages) {
      if (m.first == level && m.second.find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool anyMessageHolds(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& m : messages) {
      if (m.second.find(text) != std::string::npos) return true;
    }
    return false;
  }
  size_t priceCount() {
    std::lock_guard<std::mutex> hold(lock);
    return prices.size();
  }

  std::mutex lock;
  std::vector<std::pair<MsgLevel, std::string>> messages;
  std::vector<Event<TblPrice>> prices;
  std::vector<Event<TblAccount>> accounts;
  std::vector<Event<TblOrder>> orders;
  std::vector<Event<TblTrade>> opened;
  std::vector<Event<TblTrade>> closed;
  std::vector<std::string> sequence;

 private:
  template <typename T>
  void add(std::vector<Event<T>>& list, TableStatus s, const T* r) {
    std::lock_guard<std::mutex> hold(lock);
    list.push_back(Event<T>{s, *r, std::this_thread::get_id()});
  }
};

// The host with the plugin loaded once per process.
inline IPluginApp* restHost() {
  static IPluginApp* app = [] {
    IPluginApp* a = getPluginApp();
    std::string error;
    if (a->loadPlugin(QUILLMAR_REST_PLUGIN, error) != 0) ADD_FAILURE() << error;
    return a;
  }();
  return app;
}

class RestHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    broker.reset(new FakeBroker());
    app = restHost();
    app->subscribeResponse(&rec);
  }
  void TearDown() override {
    app->close();
    app->subscribeResponse(nullptr);
  }

  // Writes the fixture INI with the broker's port and each (old, new) line edit; gives its path.
  std::string writeIni(const std::vector<std::pair<std::string, std::string>>& edits = {},
                       int port = 0) {
    std::ifstream in(std::string(QUILLMAR_REST_DATA) + "/rest.ini");
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::string portText = std::to_string(port != 0 ? port : broker->port());
    for (size_t at = text.find("@PORT@"); at != std::string::npos; at = text.find("@PORT@")) {
      text.replace(at, 6, portText);
    }
    for (const auto& e : edits) {
      size_t at = text.find(e.first);
      EXPECT_NE(std::string::npos, at) << e.first;
      if (at != std::string::npos) text.replace(at, e.first.size(), e.second);
    }
    std::string path = ::testing::TempDir() + "rest_" + std::to_string(getpid()) + ".ini";
    std::ofstream(path) << text;
    return path;
  }
  // init with the fixture INI (and edits); expects success.
  void start(const std::vector<std::pair<std::string, std::string>>& edits = {}) {
    ASSERT_EQ(0, app->init(writeIni(edits).c_str()));
  }

  // INI edits that make the poller fetch prices in parallel, or sequentially every pass.
  static std::vector<std::pair<std::string, std::string>> pollEdits(bool parallel) {
    if (parallel) return {{"Broker=fake", "Broker=fake\nparallel=true"}};
    return {{"Refresh=200", "Refresh=1"}};
  }
  // getPrice of EUR/USD must give one price, which starts the polling of prices.
  void primePrices() {
    const char* symbols[] = {"EUR/USD", nullptr};
    TblPrice** prices = nullptr;
    ASSERT_EQ(1, app->getPrice(symbols, &prices));
    delete prices[0];
    delete[] prices;
  }

  std::unique_ptr<FakeBroker> broker;
  IPluginApp* app = nullptr;
  Recorder rec;
};

// A market order of EUR/USD.
inline TblOrder marketOrder(const char* bs, double amount, double stop = 0, double limit = 0) {
  TblOrder order{};
  strcpy(order.Symbol, "EUR/USD");
  strcpy(order.BS, bs);
  order.Amount = amount;
  order.Stop = stop;
  order.Limit = limit;
  return order;
}

// An open EUR/USD trade as the program hands it over.
inline TblTrade openTrade(const char* id, const char* bs, double amount) {
  TblTrade t{};
  strcpy(t.TradeID, id);
  strcpy(t.Symbol, "EUR/USD");
  strcpy(t.BS, bs);
  t.Amount = amount;
  return t;
}

// Requests for the account itself (its path is the prefix of the other channels').
inline size_t accountRequests(FakeBroker& broker) {
  size_t n = 0;
  for (const FakeRequest& r : broker.requests()) n += r.method == "GET" && r.target == "/v1/accounts/001-7";
  return n;
}

// Polls the condition every 10 ms up to the limit.
template <typename F>
bool waitFor(F done, int ms = 60000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

#endif  // QUILLMAR_PLUGIN_REST_TESTS_HOST_FIXTURE_H_
