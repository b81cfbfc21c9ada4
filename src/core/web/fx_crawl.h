// CFxCrawl: the crawl thread. On each wake-up it downloads the commentary site's list pages
// named in the crawl master, reads today's matching articles it has not visited before, and
// hands their mail messages and level records to the store (levels also to the database).
// Digests of downloaded article URLs are kept in "visited_url.MD5" in the base directory.
#ifndef QUILLMAR_CORE_WEB_FX_CRAWL_H_
#define QUILLMAR_CORE_WEB_FX_CRAWL_H_

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/logger.h"
#include "common/win_event.h"
#include "core/web/fx_web_info.h"

class CConfigFile;
class CFxData;
class CLogger;
class CPage;
class CTag;
class CThread;

class CFxCrawl {
 public:
  // Bound to configuration and store (and the store's logger); the thread is not started.
  CFxCrawl(CConfigFile* config, CFxData* store);
  CFxCrawl();
  // Closes the visited file, waits for the thread (the store's exit signal must be set
  // before), closes the signal, deletes the parsers.
  ~CFxCrawl();
  CFxCrawl(const CFxCrawl&) = delete;
  CFxCrawl& operator=(const CFxCrawl&) = delete;

  // Creates the crawl signal and starts the thread; 0, or -1 when it cannot start.
  int doCrawl();
  // Cancels the thread.
  void endCrawlThread();
  // Auto-reset event: one crawl pass per signal.
  vwin::HANDLE getCrawlSignal() { return m_hCrawlSignal; }
  // Set when the thread function has returned.
  vwin::HANDLE getCrawlTerminateEvent();
  CConfigFile* getConfigInfo() { return m_pConfig; }
  CLogger* getLogger() { return m_pLogger; }
  CFxData* getFxData() { return m_pFxData; }
  // The site parser of that kind, or null.
  CFxWebInfo* getFxWebInfo(CFxWebInfo::FxWebInfoType type);

  // Seconds of one socket wait and milliseconds of a whole fetch, for every download.
  void setHttpLimits(int timeoutSeconds, long deadlineMs);
  // The path of the visited file.
  const std::string& getVisitedFileName() const { return m_sVisitedFile; }
  const std::set<std::string>& getVisitedDigests() const { return m_setVisited; }

  // Writes the 32-digit digest text of url into md5.
  static void getUrlMD5(const std::string& url, std::string& md5);
  // Loads every line of the file into digests (replacing them); a missing file leaves them.
  void getVisitedMD5(const std::string& file, std::set<std::string>& digests);
  // Loads the visited file and opens it for appending; 0, or -1 when it cannot be opened.
  int initVisitedMd5();
  // Downloads url into page (an HTML body parsed, an image kept) following one redirect on
  // the same site; sock is the connection to use (-1: new) and ends -1. The bytes received,
  // 0 without a fetch for a visited URL, or the client's negative result. With record set,
  // a parsed page's URL joins the visited digests and file.
  int downloadFile(const std::string& url, int& sock, CPage& page, bool record);
  // One pass over one list-page element; 0, or -1 when the list page cannot be downloaded.
  int crawlToFx168(CTag* page);
  // One pass over every list page of the "fx168" site, on the calling thread; 1.
  int crawlTo();
  // The crawl thread's body; arg is the crawler.
  static void* threadFuncCrawl(void* arg);

 private:
  // The list-page elements of the "fx168" site in the crawl master, in document order.
  std::vector<CTag*> listPages() const;
  // Checks and inserts one level record in the database.
  void storePoint(CTblPoint* point);
  void log(CLogger::LoggerLevel level, const std::string& text);

  // Visited article URLs: the file (appended and flushed line by line) and the digests.
  std::string m_sVisitedFile;
  std::ofstream m_ofsVisited;
  std::set<std::string> m_setVisited;

  // Site parsers, one per kind (owned).
  std::vector<CFxWebInfo*> m_vecWebInfo;

  // What the crawler works with (not owned).
  CConfigFile* m_pConfig;
  CLogger* m_pLogger;
  CFxData* m_pFxData;

  // Limits handed to every HTTP client.
  int m_nHttpTimeout;
  long m_nHttpDeadlineMs;

  // The wake-up signal and the thread (owned).
  vwin::HANDLE m_hCrawlSignal;
  CThread* m_pThread;
};

#endif  // QUILLMAR_CORE_WEB_FX_CRAWL_H_
