// CFxDesk: the application object. It builds and owns the daemon's long-lived parts, starts
// them in order, runs the main thread's loop while the engine trades, stops them in order (one
// operation, stopDesk), and offers the one-shot console commands and the database load and
// save around a run.
#ifndef QUILLMAR_CORE_ENGINE_APP_FX_DESK_H_
#define QUILLMAR_CORE_ENGINE_APP_FX_DESK_H_

#include <atomic>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "common/win_event.h"
#include "core/store/write_queue.h"

class CConfigFile;
class CFxCrawl;
class CFxData;
class CFxEmail;
class CFxShare;
class CLogger;
class CMysql;
class CPelmora;
class CStrategyHost;
class CTradeImpl;

class CFxDesk {
 public:
  // Every part null; initDesk builds them.
  CFxDesk();
  // Deletes configuration, logger, store, engine, publisher and database, in that order.
  ~CFxDesk();

  CFxDesk(const CFxDesk&) = delete;
  CFxDesk& operator=(const CFxDesk&) = delete;

  // The last signal received (0 at start). A stop signal, once seen, is kept. Atomic: the
  // handler runs on whichever thread takes the signal while the main loop reads it.
  static std::atomic<int> sig_no;
  // Records the signal; a stop signal (SIGQUIT, SIGTERM, SIGINT) is never overwritten.
  static void sig_handler(int signo);
  // True for the signals that stop the daemon.
  static bool isStopSignal(int signo);
  // True when a key waits on the console, it is q or Q, and the next key is y or Y.
  static bool chkInputForExit();

  CConfigFile* getConfigInfo() const { return m_pConfigFile; }
  CLogger* getLogger() const { return m_pLogger; }
  CFxData* getFxData() const { return m_pFxData; }
  CMysql* getMysql() const { return m_pMysql; }
  CTradeImpl* getTradeImpl() const { return m_pTradeImpl; }
  CPelmora* getPelmora() const { return m_pPelmora; }
  CFxEmail* getFxEmail() const { return m_pFxEmail; }
  CStrategyHost* getStrategyHost() const { return m_pStrategyHost; }
  // Why initDesk failed before the logger could say it; empty otherwise.
  const std::string& getStartFailure() const { return m_sStartFailure; }
  // Whether startDesk got the engine's threads running.
  bool isStarted() const { return m_bStarted; }

  // ---- Start-up, main loop, stop (fx_desk.cc) ----
  // Configuration, logger, database object, store, engine, signal handlers, static tables and
  // the temporary folder: 0, or -1 at the first failure (what was built stays for the
  // destructor). For a start, a live api's shared-memory blocks are probed and the account's
  // journal opened and locked before the log opens (CFxShare::refuseStart; a journal that
  // cannot be opened or is held fails the start); a damaged part it kept is logged as an error.
  int initDesk(const char* basePath, const char* iniFile, const char* key, bool strict,
               bool start = false);
  // Chooses and logs in the connector: the engine's login result (0 success).
  int tradeLogin();
  // The connector's logout.
  void tradeLogout();
  // Connects the database with the configured settings: 0 success.
  int dbLogin();
  // Writes what the account's journal kept from an earlier run, before anything is loaded: 0,
  // or -1 when some of it could not be written (it stays in the journal; logged).
  int replayJournal();
  // The connector's trade data: 0, or -1 when it loaded nothing.
  int loadTradeData();
  // Strategies; for a live api the mail thread, the crawler and the publisher; then the
  // engine's threads: 0 or -1 (the exit event is set on a failure after a part started).
  int startDesk(const char* basePath);
  // Runs the main thread's loop until the daemon is to stop (a stop signal, the console's
  // exit, the trade-stop flag, a live run's market close); stops nothing.
  void beginMainLoop();
  // The stop, all of it and in this order: no new order (a live run's exit event, "System
  // exit."; a back test's trade-stop flag); a strategy call that still runs half a second
  // into a stop by signal or console is cut short; every worker thread is waited for (a live
  // run up to the stop wait); the connector's remaining events are handled into the store;
  // the final save; the logout, unless a thread may still be inside the connector. 0; 1 when
  // the save failed or the strategies could not start; -1 when a thread would not end (named
  // in the log): the parts may still be in use, so the caller must not free them.
  int stopDesk();
  // Frees the script engines' state and the model binding's models, then closes the logger.
  void closeDesk();

  // ---- Database load and save (fx_desk_db.cc) ----
  // Last closed trades, implementation plans and strategy contexts from the database.
  void loadDataFromDb();
  // Inserts the store's accounts that the database does not hold.
  void accountSel2Ins();
  // Writes the store back; for the bar source "dh" also replaces the stored price bars. The
  // number of writes that failed (0 when all were saved); when some failed, the store's dump
  // is logged at warning level, so that what the database lacks stays in the log. With a
  // journal the save ends at the deadline at the latest, what is left staying in the journal.
  int saveDataToDb(CWriteQueue::Clock::time_point deadline =
                       CWriteQueue::Clock::time_point::max());
  // True once a save ended at its deadline and left the database writer inside a call: the
  // parts must not be freed (the process ends without freeing them).
  bool isWriterLeft() const { return m_bWriterLeft; }

  // ---- Console commands (fx_desk_commands.cc) ----
  // History download over the configured date range, append mode: as the form below.
  int savePriceBar();
  // History download from start to end (local date texts) in the write mode (0 or 2): 0, or
  // -1 when a symbol folder cannot be made or a data file cannot be written (logged; the
  // download ends there, and the files keep only whole lines).
  int savePriceBar(std::string start, std::string end, int mode);
  // The offer of the symbol as text; nothing when there is none.
  void outOffer(std::ostream& out, std::string symbol);
  // The broker's bars of the pair between the dates, one text line each.
  void outPriceBar(std::ostream& out, std::string symbol, std::string period, std::string start,
                   std::string end);
  // Asks the connector to refresh the account (to the store and the log).
  void outAccountInfo(std::ostream& out);
  // The connector's table layout (one table, or all when the name is empty).
  void outTradeTblInfo(std::ostream& out, std::string table);
  void outTradeTblInfo(CLogger* logger, std::string table);

  // ---- One-shot script runs (fx_desk_scripts.cc) ----
  // Runs the configured JavaScript modules once in a runner of their own; the tab-separated
  // params become param1, param2, ...; host, when not empty, is the model-serving client's.
  // Writes nothing to out.
  void execTradeJsScripts(std::ostream& out, std::string host, std::string params);
  // Parses the tab-separated trade-script files and runs the first: 0, -1 without a name, or
  // the first failing step's result (the last file's parse result decides).
  int execTradeTsScripts(std::string files);
  // Classifies the image with the model through the model-serving client at host; one
  // "index:I score:S" line per result.
  static void runTfServingClient(std::ostream& out, std::string host, std::string model,
                                 std::string image, int height, int width, int channels);

  // ---- Indicator and signal-label outputs (fx_desk_ta.cc) ----
  void outTaDataByHost(std::ostream& out, std::string symbol, std::string period,
                       std::string taName, std::string start, std::string end);
  void outTaDataByLocal(std::ostream& out, std::string symbol, std::string period,
                        std::string taName, std::string start, std::string end);
  void outTaDataByLocal(std::ostream& out, std::string symbol, std::string period,
                        std::string taName, std::string end, int barCount, int outCount,
                        std::string params);
  void outSignalLabel(std::ostream& out, std::string symbol, std::string period,
                      std::string end, int outCount);

  // Milliseconds the live stop waits for the worker threads; tests shorten it.
  void setStopWaitMs(unsigned long ms) { m_nStopWaitMs = ms; }

 private:
  // Queues the replacement of the stored price bars by every history of the store, one
  // transaction each, counted in *tally.
  void savePriceBarsToDb(CWriteQueue::Tally* tally);
  // The back test's loop.
  void backTestLoop();
  // The live loop.
  void liveLoop();
  // Gives the engine's thread a moment to end, then interrupts the strategy call that keeps it.
  void cutStrategiesShort();
  // Waits for the named events with one deadline; false (each late one logged) on time-out.
  bool waitForThreads(const std::vector<std::pair<const char*, vwin::HANDLE>>& threads,
                      unsigned long ms);
  // Logs a failed start step, sets the exit event, removes the shared-memory blocks and
  // semaphores the start created, and answers -1.
  int failStart(const char* message);
  // Loads the model binding a tf element asks for: 0 or -1 (logged).
  int initPelmora(const char* basePath);
  // Parses the configured trade scripts and hands their host to the engine: 0 or -1.
  int startTsStrategies(const char* basePath);
  // Hands the engine a JavaScript host that loads the configured modules on its thread.
  void startJsStrategies(const char* basePath);

  // The owned parts; null until built.
  CConfigFile* m_pConfigFile;
  CLogger* m_pLogger;
  CFxData* m_pFxData;
  CTradeImpl* m_pTradeImpl;
  CFxEmail* m_pFxEmail;
  CFxCrawl* m_pFxCrawl;
  CFxShare* m_pFxShare;
  CMysql* m_pMysql;
  CPelmora* m_pPelmora;
  // The strategies' host handed to the engine; outlives the engine's thread.
  CStrategyHost* m_pStrategyHost;

  std::string m_sStartFailure;

  // Set by startDesk once the engine's threads run; the stop waits only for started threads.
  bool m_bStarted;
  // Set by the loop when a stop signal or the console ended it.
  bool m_bStopAsked;
  // Set when the final save left the database writer behind.
  bool m_bWriterLeft;
  unsigned long m_nStopWaitMs;
};

#endif  // QUILLMAR_CORE_ENGINE_APP_FX_DESK_H_
