// A live daemon's shared-memory publisher in a child process: a CFxShare with writable blocks
// over a store of its own, which moves offers, the server time and price bars on commands read
// from a pipe and answers each once a reader can see the change. Block names are unique to the
// run (offer block name, account id, symbols) and removed when the child is gone.
//
// Fork it before any thread of the test process starts.
#ifndef QUILLMAR_CORE_CONNECTORS_TESTS_PUBLISHER_CHILD_H_
#define QUILLMAR_CORE_CONNECTORS_TESTS_PUBLISHER_CHILD_H_

#include <semaphore.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/config_file.h"
#include "common/logger.h"
#include "common/msg_queue_type.h"
#include "common/tests/test_support.h"
#include "common/win_event.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"
#include "core/store/fx_share.h"

// Names shared by the publisher and the connector under test.
struct ShmNames {
  std::string offerBlock;             // the offer block's "name"
  std::string accountId;              // names the account and trade blocks
  std::vector<std::string> dealt;     // symbols dealt by both, with pricebar blocks for m1
  std::string undealt;                // a symbol only the publisher holds an offer of
  double pointSize = 0.0001;

  // The configuration's shm element, the blocks opened for reading or writing.
  std::string shmElement(const char* how) const {
    const std::string attr = std::string(" shared=\"") + how + "\"";
    return "<shm><b" + attr + ">account</b><b" + attr + " name=\"" + offerBlock +
           "\">offer</b><b" + attr + ">trade</b><b" + attr + ">pricebar</b></shm>";
  }

  // The instrument master listing the symbols, the dealt ones with target "1".
  std::string instrumentMaster(bool withUndealt) const {
    std::string text = "<instruments>";
    int id = 1;
    for (const std::string& symbol : dealt) {
      text += "<instrument target=\"1\" id=\"" + std::to_string(id++) + "\" pointsize=\"0.0001\">" +
              symbol + "</instrument>";
    }
    if (withUndealt) {
      text += "<instrument target=\"0\" id=\"9\" pointsize=\"0.0001\">" + undealt + "</instrument>";
    }
    return text + "</instruments>";
  }
};

// Writes a main file "<name>.ini" and its masters into the folder; extra goes inside tradetool
// after the options, mail inside the root.
inline void writeDemoConfig(const std::string& dir, const std::string& name, const ShmNames& names,
                            const char* how, const std::string& extra, const std::string& mail) {
  auto write = [&](const std::string& file, const std::string& text) {
    std::ofstream(dir + file, std::ios::binary | std::ios::trunc) << text;
  };
  write(name + ".instrument.xml", names.instrumentMaster(true));
  write(name + ".rate.xml", "<rate><period><p target=\"1\">m1</p></period></rate>");
  write(name + ".ta.xml", "<ta><def name=\"EMA\"/></ta>");
  write(name + ".implparam.xml",
        "<implparams><implparam isimpl=\"0\"><symbol>X</symbol></implparam></implparams>");
  write(name + ".ini", "<config><tradetool api=\"order2virtual\"><account><id>" + names.accountId +
                           "</id></account><option>" + names.shmElement(how) + "</option>" + extra +
                           "</tradetool>" + mail + "<mst path=\"./\"><instrument>" + name +
                           ".instrument.xml</instrument><rate>" + name + ".rate.xml</rate><ta>" +
                           name + ".ta.xml</ta><implparam>" + name +
                           ".implparam.xml</implparam></mst></config>");
}

class PublisherChild {
 public:
  // Forks the child, which opens the blocks for writing with one offer per symbol (bid 1.1,
  // ask 1.1002) and answers once they are filled. ready() tells whether it did.
  PublisherChild(const std::string& dir, const ShmNames& names) : m_names(names) {
    int toChild[2];
    int toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(toChild[1]);
      close(toParent[0]);
      _exit(runChild(dir, toChild[0], toParent[1]));
    }
    close(toChild[0]);
    close(toParent[1]);
    m_to = toChild[1];
    m_from = toParent[0];
    m_ready = m_pid > 0 && answer();
  }

  ~PublisherChild() {
    stop();
    if (m_to >= 0) close(m_to);
    if (m_from >= 0) close(m_from);
    std::vector<std::string> blocks = {m_names.offerBlock, "account." + m_names.accountId,
                                       "trade." + m_names.accountId};
    for (const std::string& symbol : m_names.dealt) blocks.push_back(priceBarBlock(symbol));
    for (const std::string& name : blocks) {
      shm_unlink(("shm." + name).c_str());
      sem_unlink(name.c_str());
    }
  }

  PublisherChild(const PublisherChild&) = delete;
  PublisherChild& operator=(const PublisherChild&) = delete;

  bool ready() const { return m_ready; }
  // Ends the child as a live daemon stops: its blocks stay with what it wrote last.
  void stop() {
    if (m_pid <= 0) return;
    send("quit");
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
  }
  // Publishes the symbol's bid and ask (time: the offer's time); true once readable.
  bool setOffer(const std::string& symbol, double bid, double ask, long time = 1600000000) {
    char line[256];
    snprintf(line, sizeof(line), "offer %s %.10g %.10g %ld", symbol.c_str(), bid, ask, time);
    return send(line) && answer();
  }
  // Writes the server time.
  bool setServerTime(long t) { return send("time " + std::to_string(t)) && answer(); }
  // Writes n m1 bars of the symbol starting at first, a minute apart.
  bool setBars(const std::string& symbol, long first, int n) {
    return send("bars " + symbol + " " + std::to_string(first) + " " + std::to_string(n)) &&
           answer();
  }

  static std::string priceBarBlock(const std::string& symbol) {
    std::string plain = symbol;
    plain.erase(plain.find('/'), 1);
    return "pricebar." + plain + "m1";
  }

 private:
  bool send(const std::string& line) {
    const std::string text = line + "\n";
    return m_to >= 0 && ::write(m_to, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  bool answer() {
    char c = 0;
    return m_from >= 0 && ::read(m_from, &c, 1) == 1 && c == '1';
  }

  // The child's whole life; its exit code.
  int runChild(const std::string& dir, int in, int out) {
    int code = 0;
    {
      writeDemoConfig(dir, "publisher", m_names, "write", "", "");
      CConfigFile config(dir.c_str());
      std::string err;
      if (config.init("publisher.ini", err, "", false) != 0) return 2;
      CFxData data(nullptr, nullptr);
      data.setActiveAccountId(m_names.accountId.c_str());
      std::vector<std::string> symbols = m_names.dealt;
      symbols.push_back(m_names.undealt);
      for (size_t i = 0; i < symbols.size(); ++i) {
        data.updateOffer(symbols[i],
                         new CTblOffer(std::to_string(i + 1).c_str(), symbols[i].c_str(), 1.1002,
                                       1.1, 1600000000, m_names.pointSize),
                         true);
      }
      CFxShare share(&config, &data);
      share.start();
      reply(out, share.offerIsWritable());
      FILE* commands = fdopen(in, "r");
      char line[512];
      while (commands != nullptr && fgets(line, sizeof(line), commands) != nullptr) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "quit") break;
        if (verb == "offer") {
          std::string symbol;
          double bid = 0;
          double ask = 0;
          long time = 0;
          words >> symbol >> bid >> ask >> time;
          reply(out, moveOffer(data, share, symbol, bid, ask, time));
        } else if (verb == "time") {
          long t = 0;
          words >> t;
          reply(out, share.writeServerTime(t) == 0);
        } else if (verb == "bars") {
          std::string symbol;
          long first = 0;
          int n = 0;
          words >> symbol >> first >> n;
          std::vector<CTblPriceBar*> bars;
          for (int i = 0; i < n; ++i) {
            CTblPriceBar* bar = new CTblPriceBar();
            bar->setInstrument(symbol.c_str());
            bar->setPeriod("m1");
            bar->setStartDate(first + 60L * i);
            bar->setAskClose(1.1 + i * 0.0001);
            bars.push_back(bar);
          }
          reply(out, n == 0 || share.writePriceBars(symbol, "m1", bars) == n);
          for (CTblPriceBar* bar : bars) bar->release();
        } else {
          reply(out, false);
        }
      }
      vwin::SetEvent(data.getExitSignal());
      if (commands != nullptr) fclose(commands);
    }
    close(out);
    return code;
  }

  // Moves the stored offer and publishes it; true once the block shows the new bid and ask.
  static bool moveOffer(CFxData& data, CFxShare& share, const std::string& symbol, double bid,
                        double ask, long time) {
    CTblOffer* offer = data.getOffer(symbol, false, true);
    if (offer == nullptr) return false;
    data.lockOffers();
    offer->setBid(bid);
    offer->setAsk(ask);
    offer->setTime(time);
    data.unlockOffers();
    share.addMsg(MQ_TYPE_OFFER_CHG, offer);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<CTblOffer*> offers;
      share.readOffers(offers, CFxShare::SHM_LOCK_WAIT);
      bool seen = false;
      for (CTblOffer* o : offers) {
        seen = seen || (o->getInstrument() == symbol && std::fabs(o->getBid() - bid) < 1e-9 &&
                        std::fabs(o->getAsk() - ask) < 1e-9);
        o->release();
      }
      if (seen) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  static void reply(int out, bool ok) {
    const char c = ok ? '1' : '0';
    if (::write(out, &c, 1) != 1) _exit(3);
  }

  ShmNames m_names;
  pid_t m_pid = -1;
  int m_to = -1;
  int m_from = -1;
  bool m_ready = false;
};

#endif  // QUILLMAR_CORE_CONNECTORS_TESTS_PUBLISHER_CHILD_H_
