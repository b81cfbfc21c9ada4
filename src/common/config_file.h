// The process-wide configuration: the main file and its eight master files as tag trees,
// deciphered when a key is given, the tables derived from them, and a typed getter per setting.
// Loaded once on the main thread by init; read-only, from any thread, afterwards.
#ifndef QUILLMAR_COMMON_CONFIG_FILE_H_
#define QUILLMAR_COMMON_CONFIG_FILE_H_

#include <time.h>

#include <map>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/date.h"
#include "common/orvel_file.h"

class CPage;
class CTag;

class CConfigFile : public COrvelFile {
 public:
  // Empty tables, no pages, no key; modulePath is the base directory ending in "/".
  explicit CConfigFile(const char* modulePath);
  // Deletes the pages; unloads the cipher library when one was loaded.
  ~CConfigFile();
  CConfigFile(const CConfigFile&) = delete;
  CConfigFile& operator=(const CConfigFile&) = delete;

  // ===== Loading =====

  // Loads the main file, the masters and the derived tables, deciphering with key when it is
  // not empty; with strict, missing language, currency and crawlurl masters are errors.
  // 0, -1, or -2 when a file does not decipher; err holds the message of a failure, after a
  // first line that says what to do when an enciphered file was read as plain text.
  int init(const char* iniFile, std::string& err, const char* key, bool strict);
  // Reads one file (deciphered when decrypt and a derived key is held) into a new page, which
  // keeps its start tokens when keepTokens; 0, -1 (cannot open, or empty) or -2 (decipher
  // error), message in err.
  int getXmlInfo(std::string& path, CPage** page, std::string& err, bool decrypt,
                 bool keepTokens = false);
  // Builds the derived key from the key file "nsgio" deciphered with key + "nsgio"; leaves sKey
  // untouched (and prints why) when the key file cannot be used.
  void makeSKey(const char* key, std::string& sKey);
  // Table-building steps of init.
  void setDealInstrumentChs();
  void setDealCurrency();
  void setDealPeriods();
  void setImplParam();

  std::string getModulePath() const { return m_sModulePath; }
  std::string getIniFileName() const { return m_sIniFileName; }
  // The derived key; empty when none.
  const char* getKey() const { return m_sKey.c_str(); }
  // The cipher binding; null when init was given no key.
  CCrypto* getCrypto() const { return m_pCrypto; }
  // Overwrites the derived key with NUL bytes and empties it.
  void clearKey();

  // ===== Pages and table lookups =====

  // Root of the main page or of a master's page; null when the page is absent.
  CTag* getConfigTags() const;
  CTag* getLanguageTags() const;
  CTag* getCurrencyTags() const;
  CTag* getInstrumentTags() const;
  CTag* getCrawlUrlTags() const;
  CTag* getRateTags() const;
  CTag* getTaTags() const;
  CTag* getImplParamTags() const;
  CTag* getRestApiTags() const;
  // First "mst" / "script" element of the main file; first "period" of the rate master.
  CTag* getMstTags() const;
  CTag* getScriptTags() const;
  CTag* getRatePeriodTags() const;

  bool isDealInstrument(std::string name) const;
  // The dealt instrument's element; null when not dealt.
  CTag* getInstrTag(std::string name) const;
  // Attributes of the dealt instrument's element; empty (point size 1.0) when not dealt.
  std::string getInstrId(std::string name) const;
  double getInstrPointSize(std::string name) const;
  std::string getInstrSimilar(std::string name) const;
  std::string getInstrComb(std::string name) const;
  // New array of strdup'ed dealt symbols ended by null; the caller frees both.
  char** getDealSymbols() const;
  // First dealt instrument, by name, whose Chinese name occurs in text; empty when none.
  std::string getDealInstrumentByChs(std::string& text) const;
  // "isimpl" of the rate master's period element holding period; empty when none.
  std::string getPeriodIsImpl(std::string period) const;
  // The restapi master's broker element with that name; null when none.
  CTag* getRestApiBrokerTags(const char* name) const;

  // ===== Section tradetool =====

  std::string getTradeToolBroker() const;
  std::string getTradeToolApi() const;
  std::string getLoginID() const;
  std::string getLoginPwd() const;
  std::string getLoginHost() const;
  std::string getLoginPort() const;
  std::string getLoginSessID() const;
  std::string getLoginPin() const;
  std::string getLoginMode() const;
  std::string getLoginOrderSettings() const;
  std::string getLoginMktdataSettings() const;
  CTag* getPluginTag() const;
  std::string getAccountId() const;
  std::string getOptionTick() const;
  long getOptionPing() const;
  int getOptionMarketOpenWday() const;
  std::string getOptionMarketOpenTimeS() const;
  int getOptionMarketCloseWday() const;
  std::string getOrder2GoMarketCloseTimeS() const;
  long getOptionPriceBarCount() const;
  // The configured bar source, else "s" (shared memory) or "h" (the broker).
  std::string getOptionPriceBarSource() const;
  std::string getOptionOrderInfoFileName() const;
  // A further broker name whose bar history lags two periods; empty when none is configured.
  std::string getOptionDiffPeriodBroker() const;
  CTag* getShmTags() const;
  std::string getOstrelType() const;
  std::string getOstrelAddress() const;
  long getOstrelPort() const;
  long getOstrelListenSize() const;
  std::string getOrder2DemoId() const;
  std::string getOrder2BackId() const;
  std::string getOrder2BackStartDate() const;
  std::string getOrder2BackEndDate() const;
  long getOrder2BackTicketNo() const;
  std::string getOrder2BackTick() const;

  // ===== Section dbserver =====

  std::string getDbType() const;
  std::string getDbServerHost() const;
  std::string getDbServerDb() const;
  std::string getDbServerUser() const;
  std::string getDbServerPassword() const;

  // ===== Section tf =====

  bool hasTfTag() const;
  std::string getTfDev() const;
  std::string getTfServingIsRun() const;
  std::string getTfServingServer() const;
  std::string getTfServingPort() const;
  CTag* getTfGraphTag() const;

  // ===== Section email =====

  std::string getEmailConfig() const;
  std::string getEmailRcpath() const;
  std::string getEmailIsRun() const;
  std::string getEmailTick() const;
  std::string getEmailTo() const;
  std::string getEmailCc() const;
  std::string getEmailBcc() const;
  std::string getEmailPopIsImpl() const;
  std::string getEmailSmtpIsImpl() const;
  bool getEmailSmtpVerbose() const;
  // Today's start and end of the sending window, local for LOCAL, UTC otherwise.
  CDate getEmailSmtpBeginTime(CDate::TimeKbn kind) const;
  CDate getEmailSmtpEndTime(CDate::TimeKbn kind) const;
  std::string getEmailSmtpOpenTrade() const;
  std::string getEmailSmtpCloseTrade() const;
  std::string getEmailName() const;
  std::string getEmailAddress() const;
  // Domain of the Message-ID: email/domain, else the domain of email/address, else "localhost".
  std::string getEmailDomain() const;
  long getEmailSmtpSsl() const;
  std::string getEmailSmtpServer() const;
  std::string getEmailSmtpPort() const;
  std::string getEmailSmtpUserID() const;
  std::string getEmailSmtpPassword() const;
  std::string getEmailSmtpCaInfo() const;

  // ===== Sections script, crawl, logger, mst, dat =====

  std::string getScriptPath() const;
  std::string getScriptType() const;
  // Seconds a script may run in one call before it is stopped: attribute "timeout" of script,
  // 60 when absent, empty or negative; 0 lets scripts run without limit.
  long getScriptTimeout() const;
  // Megabytes of script heap: attribute "heap" of script, kDefaultScriptHeap when absent, empty
  // or not positive, and at least kMinScriptHeap.
  long getScriptHeap() const;
  static constexpr long kDefaultScriptHeap = 512;
  static constexpr long kMinScriptHeap = 16;
  std::string getCrawlIsRun() const;
  std::string getCrawlTick() const;
  std::string getLogLevel() const;
  std::string getLogPath() const;
  std::string getLogName() const;
  std::string getLogPeriod() const;
  bool getLogPrintConsole() const;
  bool getMstIsDecrypt() const;
  std::string getDatPath() const;
  std::string getDatExt() const;
  std::string getDatStartDate() const;
  std::string getDatEndDate() const;
  int getDatPriceBarMaxNumber() const;
  std::string getTmpPath() const;
  std::string getTmpAbsolutePath() const;

  // ===== Market times and computed values =====

  // The base's day (base -1: now) at the market-open time, local for LOCAL, UTC otherwise.
  CDate getOptioinMarketOpenTime(long base, CDate::TimeKbn kind) const;
  // The market-open weekday of the base's week at the market-open time.
  CDate getOptionMarketOpenWdayTime(long base, CDate::TimeKbn kind) const;
  // The same for the market close.
  CDate getOrder2GoMarketCloseTime(long base, CDate::TimeKbn kind) const;
  CDate getOrder2GoMarketCloseWdayTime(long base, CDate::TimeKbn kind) const;
  // Whether t (UTC seconds) lies in the market's week, from the open's weekday and time up to
  // the close's (UTC).
  bool isMarketOpen(long t) const;
  // Start of the count-th bar of period before time (negative: now), not counting bars while
  // the market is closed (UTC weekdays and hours); -1 for an unknown period.
  time_t getPriceBarStartUTCTime(std::string period, long time, int count) const;
  // The same with local weekdays and hours, for a zone where the closed day is Sunday.
  time_t getPriceBarStartTime(std::string period, long time, int count) const;
  bool shmOfferIsWritable() const;
  bool shmPricebarIsReadable() const;
  std::string getShmPricebarSource() const;

  // ===== Trade-api classes (of the configured api without argument) =====

  bool isTradeApi() const;
  bool isTradeApi(std::string api) const;
  bool isBrokerApi() const;
  bool isBrokerApi(std::string api) const;
  bool hisDataOnBwd() const;
  bool hisDataOnBwd(std::string api) const;
  bool isPlugin(std::string api) const;

  // ===== Derived tables, filled by init and read directly by other parts =====

  // Dealt instrument name to its instrument-master element; the first element of a name wins.
  std::map<std::string, CTag*> m_mapDealInstrument;
  // Dealt instrument names in master order, repeats included.
  std::vector<std::string> m_vecDealSymbol;
  // Currencies of the dealt instruments, ascending, each once.
  std::vector<std::string> m_vecDealCurrency;
  // Dealt instrument name to its Chinese name.
  std::map<std::string, std::string> m_mapInstrumentChs;
  // Dealt price periods in master order.
  std::vector<std::string> m_vecDealPeriod;
  // Derived price period to the period it is derived from.
  std::map<std::string, std::string> m_mapPeriodDependOn;
  // Symbol to its implemented entry of the implementation-parameter master.
  std::map<std::string, CTag*> m_mapImplParam;

 private:
  // Root of the main page; null before a successful load.
  CTag* root() const;
  // Text of the element at the path (ended by an empty text), or def when it is empty.
  std::string text(const char* def, const char* a, const char* b = "", const char* c = "",
                   const char* d = "", const char* e = "") const;
  // Attribute of the element at the path: def when the attribute is missing, missing when the
  // element is.
  std::string attr(const char* name, const char* def, const char* missing, const char* a,
                   const char* b = "", const char* c = "") const;
  // Element at the path; null when a step fails.
  CTag* tag(const char* a, const char* b = "", const char* c = "") const;
  // The shared-memory block element named by its text; null when none.
  CTag* shmBlock(const char* block) const;
  // Walks back count bars, skipping the closed market; local or UTC calendar.
  time_t barStart(const std::string& period, long time, int count, bool local) const;
  // Derived-table step run right after the instrument master.
  void setDealInstruments();
  // Drops the main page and the first seven masters after a failed init.
  void dropPages();
  // init without the hint on enciphered files.
  int load(const char* iniFile, std::string& err, const char* key, bool strict);

  // Parsed main file and masters, owned; null when not read.
  CPage* m_pConfigPage;
  CPage* m_pLanguagePage;
  CPage* m_pCurrencyPage;
  CPage* m_pInstrumentPage;
  CPage* m_pCrawlUrlPage;
  CPage* m_pRatePage;
  CPage* m_pTaPage;
  CPage* m_pImplParamPage;
  CPage* m_pRestApiPage;

  // Where relative paths resolve and which main file was asked for.
  std::string m_sModulePath;
  std::string m_sIniFileName;

  // Derived key (secret; wiped by clearKey) and the cipher binding, created with a key.
  std::string m_sKey;
  CCrypto* m_pCrypto;
  // The first file read as plain text although it is not (enciphered); empty when none.
  std::string m_sUnreadCipher;
};

#endif  // QUILLMAR_COMMON_CONFIG_FILE_H_
