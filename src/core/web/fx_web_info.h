// CFxWebInfo: base of the commentary-site parsers. A parser keeps the articles (web spots) it
// found on the site's list pages, reads their pages, and turns them into mail messages and
// support and resistance records.
#ifndef QUILLMAR_CORE_WEB_FX_WEB_INFO_H_
#define QUILLMAR_CORE_WEB_FX_WEB_INFO_H_

#include <time.h>

#include <string>
#include <vector>

class CConfigFile;
class CLogger;
class CTag;
class CTblMessage;
class CTblPoint;

class CFxWebInfo {
 public:
  // Kinds of site parser.
  enum FxWebInfoType { FX_WEB_INFO_NONE = 0, FX_WEB_INFO_FX168 = 1 };

  // One article found on a list page.
  struct WebSpot {
    time_t time;          // today's local date at the item's hour and minute
    std::string title;    // the item's time text, a blank and the link's title
    std::string url;      // the link target
    std::string content;  // readable text of the article element
    CTag* keyword;        // matching keyword element of the crawl master (not owned)
    int state;            // 0 found, 1 read, -1 not readable, 2 mailed, 3 levels taken
  };

  // No spots, no configuration or logger, kind none.
  CFxWebInfo();
  // Bound to configuration and logger (not owned).
  CFxWebInfo(CConfigFile* config, CLogger* logger);
  explicit CFxWebInfo(FxWebInfoType type);
  // Parsers are deleted through the base; the spots go with them.
  virtual ~CFxWebInfo();
  CFxWebInfo(const CFxWebInfo&) = delete;
  CFxWebInfo& operator=(const CFxWebInfo&) = delete;

  // Appends the new spots of a list page to spots: -1 when the page or its master element is
  // unusable, 1 when every matching item made a new spot, else 0. The base finds nothing.
  virtual int parseWebSpotListPage(CTag* root, CTag* page, std::vector<WebSpot*>& spots);
  // Reads a found spot's article into it (state 1 or -1). The base does nothing.
  virtual void parseWebSpot(CTag* root, CTag* page, WebSpot* spot);
  // Appends one new mail message per read spot (which then counts as mailed).
  virtual void toSmtpTblMessage(const std::string& to, const std::string& cc, const std::string& bcc,
                                std::vector<CTblMessage*>& messages);
  // Appends one new level record per mailed level report (which then counts as taken).
  virtual void toTblPoint(std::vector<CTblPoint*>& points);

  // Appends the spots, in order, to the kept ones (which take them over).
  void addWebSpot(std::vector<WebSpot*>& spots);
  // Deletes, from the front, the spots timed a day or more before today's local midnight;
  // the number deleted.
  int removeAllOldWebSpot();
  FxWebInfoType getFxWebInfoType() const { return m_nType; }
  const std::vector<WebSpot*>& getWebSpots() const { return m_vecWebSpot; }
  // Deletes every spot of the list and empties it.
  static void clear_container(std::vector<WebSpot*>& spots);

 protected:
  // Where the parser reports and what it reads (not owned), and its kind.
  CLogger* m_pLogger;
  CConfigFile* m_pConfig;
  FxWebInfoType m_nType;

  // The spots found so far, oldest first (owned).
  std::vector<WebSpot*> m_vecWebSpot;
};

#endif  // QUILLMAR_CORE_WEB_FX_WEB_INFO_H_
