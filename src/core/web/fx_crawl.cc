// The crawl thread, its downloads and the visited-URL file.
#include "core/web/fx_crawl.h"

#include <algorithm>
#include <exception>

#include "common/config_file.h"
#include "common/ext_fun.h"
#include "common/md5.h"
#include "common/page.h"
#include "common/tag.h"
#include "common/thread.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_point.h"
#include "core/store/fx_data.h"
#include "core/store/mysql.h"
#include "core/web/fx168_web_info.h"
#include "core/web/http.h"
#include "core/web/url.h"

namespace {

// The bare name is used only when there is no configuration; otherwise the module path goes in
// front.
const char kVisitedFile[] = "visited_url.MD5";
const char kThreadPrefix[] = "[CFxCrawl::threadFuncCrawl] ";
const char kVisitedPrefix[] = "[CFxCrawl::getVisitedMD5] ";
const char kDownloadPrefix[] = "[CFxCrawl::downloadFile] ";

// Both URLs must parse before their sites are compared.
bool sameSite(const std::string& a, const std::string& b) {
  CUrl first(a);
  CUrl second(b);
  return first.parseUrl() && second.parseUrl() && first.isSameSite(second);
}

// Makes header values compare regardless of case and surrounding blanks: " Text/HTML " becomes
// "text/html".
std::string lowerTrimmed(std::string text) {
  CExtFun::trim(text);
  return CExtFun::toLower(text.c_str());
}

}  // namespace

CFxCrawl::CFxCrawl(CConfigFile* config, CFxData* store)
    : m_sVisitedFile(kVisitedFile),
      m_pConfig(config),
      m_pLogger(store != nullptr ? store->getLogger() : nullptr),
      m_pFxData(store),
      m_nHttpTimeout(30),
      m_nHttpDeadlineMs(120000),
      m_hCrawlSignal(nullptr) {
  // A service manager starts us in "/": the file belongs in the base directory.
  if (config != nullptr) m_sVisitedFile = config->getModulePath() + kVisitedFile;
  // The thread object is made here but only started by doCrawl. The signal it waits on is created
  // there too.
  m_pThread = new CThread(ThreadFunAttr{&CFxCrawl::threadFuncCrawl, this});
}

CFxCrawl::CFxCrawl() : CFxCrawl(nullptr, nullptr) {}

CFxCrawl::~CFxCrawl() {
  // The thread goes first, so the file, the signal and the parsers outlive anything it still does.
  delete m_pThread;
  if (m_ofsVisited.is_open()) m_ofsVisited.close();
  if (m_hCrawlSignal != nullptr) vwin::CloseHandle(m_hCrawlSignal);
  for (CFxWebInfo* info : m_vecWebInfo) delete info;
}

int CFxCrawl::doCrawl() {
  // The event is created only once, even when doCrawl is called again, and it starts unset. Its
  // false reset flag makes each set wake one pass.
  if (m_hCrawlSignal == nullptr) m_hCrawlSignal = vwin::CreateEvent(nullptr, false, false, nullptr);
  return m_pThread->_start() == 0 ? 0 : -1;
}

void CFxCrawl::endCrawlThread() { m_pThread->terminate(); }

vwin::HANDLE CFxCrawl::getCrawlTerminateEvent() { return m_pThread->m_hFinishEvent; }

CFxWebInfo* CFxCrawl::getFxWebInfo(CFxWebInfo::FxWebInfoType type) {
  for (CFxWebInfo* info : m_vecWebInfo) {
    if (info->getFxWebInfoType() == type) return info;
  }
  return nullptr;
}

void CFxCrawl::setHttpLimits(int timeoutSeconds, long deadlineMs) {
  m_nHttpTimeout = timeoutSeconds;
  m_nHttpDeadlineMs = deadlineMs;
}

void CFxCrawl::log(CLogger::LoggerLevel level, const std::string& text) {
  if (m_pLogger != nullptr) m_pLogger->log(level, text, true);
}

void CFxCrawl::getUrlMD5(const std::string& url, std::string& md5) {
  CMD5 digest;
  digest.getMD5(reinterpret_cast<const unsigned char*>(url.data()), static_cast<int>(url.size()));
  md5 = digest.toString();
}

void CFxCrawl::getVisitedMD5(const std::string& file, std::set<std::string>& digests) {
  // A missing file leaves digests unchanged and is only logged. Success is also logged at WARN
  // level.
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) {
    log(CLogger::WARN, std::string(kVisitedPrefix) + "Did not find UrlMD5 " + file + " for iutput.");
    return;
  }
  digests.clear();
  // Each line holds one digest; getline drops the line ends.
  for (std::string line; std::getline(in, line);) digests.insert(line);
  log(CLogger::WARN, std::string(kVisitedPrefix) + "Got " + std::to_string(digests.size()) +
                         " md5 values of visited urls from file.");
}

int CFxCrawl::initVisitedMd5() {
  getVisitedMD5(m_sVisitedFile, m_setVisited);
  // Opening for appending after loading means new digests add to those already in the file.
  m_ofsVisited.open(m_sVisitedFile, std::ios::out | std::ios::app | std::ios::binary);
  if (!m_ofsVisited.is_open()) {
    log(CLogger::ERROR, "[CFxCrawl::initVisitedMd5] Cannot open url MD5 file [" + m_sVisitedFile +
                            "] for output.");
    return -1;
  }
  return 0;
}

int CFxCrawl::downloadFile(const std::string& url, int& sock, CPage& page, bool record) {
  // Once the store reports exit, the method returns -1 before any fetch.
  if (m_pFxData != nullptr && m_pFxData->isExit(0)) return -1;
  std::string md5;
  getUrlMD5(url, md5);
  // The digest is checked whatever record says, but only recorded pages ever join the set. A list
  // page is therefore fetched on every pass.
  if (m_setVisited.count(md5) != 0) return 0;
  log(CLogger::INFO, kDownloadPrefix + std::string("URL: ") + url + "\nsocket: " + std::to_string(sock));

  CHttp http(sock);
  http.setTimeout(m_nHttpTimeout);
  http.setDeadline(m_nHttpDeadlineMs);
  int result = http.fetch(url, "");
  if (result == CHttp::kRedirect) {
    // One redirect is followed, and only on the same site.
    if (sameSite(url, http.getLocation())) {
      const std::string target = http.getLocation();
      // The buffers are freed and the socket cleared, so the second fetch starts empty on a new
      // connection. A redirect to another site, or a second redirect, ends as kBadLocation.
      http.freeBuf();
      http.setSocket(-1);
      result = http.fetch(target, "");
    }
    if (result == CHttp::kRedirect) result = CHttp::kBadLocation;
  }
  switch (result) {
    case -1:
      log(CLogger::ERROR, kDownloadPrefix + std::string("unreach host.(URL:") + url + ")\n" + http.getErrorText());
      return result;
    case CHttp::kBadAddress:
      log(CLogger::ERROR, kDownloadPrefix + std::string("output of block host.(URL:") + url + ")\n" +
                              http.getErrorText());
      return result;
    case CHttp::kNoConnection:
      log(CLogger::ERROR, kDownloadPrefix + std::string("invalid host.(URL:") + url + ")\n" + http.getErrorText());
      return result;
    case CHttp::kBadLocation:
      log(CLogger::ERROR, kDownloadPrefix + std::string("location error.[location:") + http.getLocation() +
                              "]\n" + http.getErrorText());
      return result;
    default:
      break;
  }
  // Negative results other than the four logged above are returned without a log line.
  if (result < 0) return result;

  log(CLogger::DEBUG, kDownloadPrefix + std::string("file length: ") + std::to_string(result));
  page.parseHeaderInfo(http.getHeader());
  // After a successful fetch the caller's socket is -1, as the header promises.
  sock = -1;
  const std::string type = lowerTrimmed(page.m_sContentType);
  // For non-HTML bodies, an image returns setImage's result, and any other type returns the byte
  // count without being parsed. A gzip-encoded HTML page is neither parsed nor recorded.
  if (type != "text/html") {
    if (type.find("image") != std::string::npos) return page.setImage(http.getBody(), http.getBodyLen());
    return result;
  }
  if (lowerTrimmed(page.m_sContentEncoding) == "gzip") return result;
  page.parseContentInfo(http.getBody(), http.getBodyLen());
  // The digest is recorded only after parsing. It is flushed line by line, so the file keeps every
  // page recorded before a crash.
  if (record) {
    m_setVisited.insert(md5);
    m_ofsVisited << md5 << '\n';
    m_ofsVisited.flush();
  }
  return result;
}

void CFxCrawl::storePoint(CTblPoint* point) {
  CMysql* mysql = m_pFxData->getMysql();
  if (mysql == nullptr) return;
  std::vector<CTblPoint*> rows;
  // A record counts as present when the select returns rows or a positive count. The rows are
  // deleted, and the record is inserted only when it is absent.
  const int found = mysql->select(point->getSelSql().c_str(), rows, true, true);
  const bool present = !rows.empty() || found > 0;
  for (CTblPoint* row : rows) delete row;
  if (!present) mysql->exec(point->getInsSql().c_str(), true, true);
}

int CFxCrawl::crawlToFx168(CTag* pageTag) {
  // The parser is made on first use and kept in m_vecWebInfo, so its kept spots last from pass to
  // pass.
  CFxWebInfo* parser = getFxWebInfo(CFxWebInfo::FX_WEB_INFO_FX168);
  if (parser == nullptr) {
    parser = new CFx168WebInfo(m_pConfig, m_pLogger);
    m_vecWebInfo.push_back(parser);
  }

  int result = 0;
  std::vector<CFxWebInfo::WebSpot*> spots;
  const std::string listUrl = pageTag->getValueByNames("page", "url", "");
  {
    int sock = -1;
    CPage listPage(listUrl);
    if (downloadFile(listUrl, sock, listPage, false) < 0) {
      result = -1;
    } else {
      parser->parseWebSpotListPage(&listPage.m_tagRoot, pageTag, spots);
    }
  }
  // Only spots whose keyword has iscrawl "1" are fetched. A visited article gives 0 without a
  // fetch, and its empty page makes parseWebSpot set state -1.
  for (auto it = spots.rbegin(); it != spots.rend(); ++it) {
    CFxWebInfo::WebSpot* spot = *it;
    if (spot->keyword == nullptr || spot->keyword->getTagAttr("iscrawl", "") != "1") continue;
    int sock = -1;
    CPage article(spot->url);
    if (downloadFile(spot->url, sock, article, true) >= 0) {
      parser->parseWebSpot(&article.m_tagRoot, pageTag, spot);
    }
  }
  // The spots are handed to the parser in the reverse of their list-page order.
  std::reverse(spots.begin(), spots.end());
  parser->addWebSpot(spots);

  // Without a store, no messages or level records are made, but the spots are still kept.
  if (m_pFxData != nullptr) {
    std::vector<CTblMessage*> messages;
    parser->toSmtpTblMessage(m_pConfig != nullptr ? m_pConfig->getEmailTo() : "",
                             m_pConfig != nullptr ? m_pConfig->getEmailCc() : "",
                             m_pConfig != nullptr ? m_pConfig->getEmailBcc() : "", messages);
    m_pFxData->addMessages(messages);

    std::vector<CTblPoint*> points;
    parser->toTblPoint(points);
    if (!points.empty()) {
      m_pFxData->addPointList(&points, true);
      for (CTblPoint* point : points) {
        storePoint(point);
        // The store took its own reference to the records it keeps.
        point->release();
      }
    }
  }
  // This runs after every pass, whether the list page downloaded or not.
  parser->removeAllOldWebSpot();
  return result;
}

std::vector<CTag*> CFxCrawl::listPages() const {
  std::vector<CTag*> pages;
  CTag* root = m_pConfig != nullptr ? m_pConfig->getCrawlUrlTags() : nullptr;
  if (root == nullptr) return pages;
  std::vector<CTag*> urls;
  root->toList(urls, "url");
  // Each "url" element's parent is a page and its grandparent a site. Only pages of the site named
  // "fx168" are kept.
  for (CTag* url : urls) {
    CTag* page = url->m_pParent;
    CTag* site = page != nullptr ? page->m_pParent : nullptr;
    if (site != nullptr && site->getTagAttr("name", "") == "fx168") pages.push_back(page);
  }
  return pages;
}

int CFxCrawl::crawlTo() {
  // The visited file is opened on the first call only. The result is 1 in every case, even when
  // the file cannot be opened.
  if (!m_ofsVisited.is_open() && initVisitedMd5() != 0) return 1;
  for (CTag* page : listPages()) crawlToFx168(page);
  return 1;
}

void* CFxCrawl::threadFuncCrawl(void* arg) {
  CFxCrawl* self = static_cast<CFxCrawl*>(arg);
  try {
    // The thread ends at once unless configuration and store are present and the crawl flag is
    // "1".
    if (self->m_pConfig == nullptr || self->m_pFxData == nullptr ||
        self->m_pConfig->getCrawlIsRun() != "1") {
      return nullptr;
    }
    if (self->initVisitedMd5() == -1) return nullptr;
    self->log(CLogger::INFO, std::string(kThreadPrefix) + "Crawl thread begin ...");
    // The list pages are read once, so later changes to the crawl master are not seen by this
    // thread.
    const std::vector<CTag*> pages = self->listPages();
    void* const handles[2] = {self->m_pFxData->getExitSignal(), self->m_hCrawlSignal};
    for (;;) {
      const unsigned long woken = vwin::WaitForMultipleObjects(2, handles, false, vwin::INFINITE);
      // Handle 0, the store's exit signal, ends the loop; handle 1, the crawl signal, runs one
      // pass over every page. Any other result waits again.
      if (woken == vwin::WAIT_OBJECT_0) break;
      if (woken != vwin::WAIT_OBJECT_0 + 1) continue;
      for (CTag* page : pages) self->crawlToFx168(page);
    }
    self->log(CLogger::INFO, std::string(kThreadPrefix) + "Crawl thread end.");
  } catch (const std::exception& e) {
    // An exception is logged and ends the thread, which then returns like a normal stop.
    self->log(CLogger::ERROR, std::string(kThreadPrefix) + "stopped by an exception: " + e.what());
  }
  return nullptr;
}
