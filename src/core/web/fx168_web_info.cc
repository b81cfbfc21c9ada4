// The "fx168" site parser.
#include "core/web/fx168_web_info.h"

#include <cstdio>
#include <cstdlib>

#include "common/config_file.h"
#include "common/date.h"
#include "common/ext_fun.h"
#include "common/logger.h"
#include "common/tag.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_point.h"
#include "core/web/url.h"

namespace {

// Put in front of every debug line of this parser.
const char kPrefix[] = "[CFx168WebInfo::parseWebSpotListPage] ";
// The characters of a level value: digits and the decimal point.
const char kNumberChars[] = "0123456789.";

// The decimal number at the start of text (up to the first non-digit); -1 when none.
int leadingNumber(const std::string& text, size_t at) {
  // Reading stops at the first non-digit, or once n reaches 10000, which keeps n far from
  // overflow. "0930" gives 930, and "123456" gives 12345.
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return -1;
  int n = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && n < 10000; ++at) {
    n = n * 10 + (text[at] - '0');
  }
  return n;
}

// Month, day, hour and minute of an item's time text such as "2026-03-10 09:30"; false when
// the text lacks a part.
bool readItemTime(const std::string& text, int* month, int* day, int* hour, int* minute) {
  // Tracing "2026-03-10 09:30": the dashes are at 4 and 7, the blank at 10 and the colon at 13,
  // giving month 3, day 10, hour 9 and minute 30. The year is never read, and the blank and colon
  // are only looked for after the second dash.
  const size_t first = text.find('-');
  if (first == std::string::npos) return false;
  const size_t second = text.find('-', first + 1);
  if (second == std::string::npos) return false;
  const size_t blank = text.find(' ', second + 1);
  const size_t colon = text.find(':', second + 1);
  if (blank == std::string::npos || colon == std::string::npos) return false;
  *month = leadingNumber(text, first + 1);
  *day = leadingNumber(text, second + 1);
  *hour = leadingNumber(text, blank + 1);
  *minute = leadingNumber(text, colon + 1);
  return *month >= 0 && *day >= 0 && *hour >= 0 && *minute >= 0;
}

}  // namespace

CFx168WebInfo::CFx168WebInfo() : CFxWebInfo(FX_WEB_INFO_FX168) {}

CFx168WebInfo::CFx168WebInfo(CConfigFile* config, CLogger* logger) : CFxWebInfo(config, logger) {
  // The base constructor used here takes no kind, so the kind is set afterwards.
  m_nType = FX_WEB_INFO_FX168;
}

CFx168WebInfo::~CFx168WebInfo() { clear_container(m_vecWebSpot); }

void CFx168WebInfo::debug(const std::string& text) const {
  if (m_pLogger != nullptr) m_pLogger->debug(kPrefix + text);
}

CFxWebInfo::WebSpot* CFx168WebInfo::findKeptSpot(const std::string& url) const {
  // The search runs from the back, so the last kept spot with that URL is the one returned.
  for (auto it = m_vecWebSpot.rbegin(); it != m_vecWebSpot.rend(); ++it) {
    if ((*it)->url == url) return *it;
  }
  return nullptr;
}

// Returns -1 when an argument, the page's url or keyword element, or the located list element is
// missing. Returns 1 when at least one item matched and every matched item became a new spot, and
// 0 otherwise.
int CFx168WebInfo::parseWebSpotListPage(CTag* root, CTag* page, std::vector<WebSpot*>& spots) {
  if (root == nullptr || page == nullptr) return -1;
  CTag* urlTag = page->getTagByNames("page", "url", "");
  CTag* keywords = page->getTagByNames("page", "keyword", "");
  if (urlTag == nullptr || keywords == nullptr) return -1;
  CTag* list = root->getTagByAtti(urlTag->getTagAttr("locate_tag", ""),
                                  urlTag->getTagAttr("locate_attr", ""),
                                  urlTag->getTagAttr("locate_value", ""));
  if (list == nullptr) return -1;

  CUrl listUrl(urlTag->m_sValue);
  // The list URL is only used as the site that links are compared with; a failed parse is not
  // checked.
  listUrl.parseUrl();
  std::vector<CTag*> items;
  list->toList(items, urlTag->getTagAttr("url_tag", ""));
  const std::string timeTag = urlTag->getTagAttr("time_tag", "");
  CDate today;
  size_t matched = 0;
  const size_t before = spots.size();
  for (CTag* item : items) {
    std::vector<CTag*> anchors;
    item->toList(anchors, "a");
    CTag* link = nullptr;
    // The link is the first anchor whose href is non-empty and contains no '%'.
    for (CTag* a : anchors) {
      const std::string href = a->getTagAttr("href", "");
      if (!href.empty() && href.find('%') == std::string::npos) {
        link = a;
        break;
      }
    }
    if (link == nullptr) continue;
    std::string url = link->getTagAttr("href", "");
    CExtFun::delStr(url, "'", 1);

    CTag* timeElement = item->getTagByName(timeTag);
    if (timeElement == nullptr) continue;
    int month, day, hour, minute;
    if (!readItemTime(timeElement->m_sValue, &month, &day, &hour, &minute)) continue;
    // Only items dated today (month and day) are taken; the year is not compared.
    if (month != today.getMonth() || day != today.getDay()) continue;

    const std::string title = timeElement->m_sValue + " " + link->getTagAttr("title", "");
    CTag* keyword = nullptr;
    // Keywords are tried in document order against the time text plus the link title. "*" matches
    // any title, and the first keyword that matches wins.
    for (CTag* k : keywords->m_vecChildTag) {
      if (k->m_sValue == "*" || title.find(k->m_sValue) != std::string::npos) {
        keyword = k;
        break;
      }
    }
    if (keyword == nullptr) continue;
    // The count is taken before the site and duplicate checks, so an item skipped by either of
    // them makes the result 0.
    ++matched;

    // A page may name any host, loopback too: only the list page's own site is fetched.
    CUrl linkUrl(url);
    if (!linkUrl.parseUrl() || !linkUrl.isSameSite(listUrl)) {
      debug("off-site link skipped: " + url);
      continue;
    }
    if (findKeptSpot(url) != nullptr) continue;
    char timeOfDay[32];
    // Hour 9 and minute 30 give "9:30:00", which becomes the spot's time of day.
    snprintf(timeOfDay, sizeof(timeOfDay), "%d:%d:00", hour, minute);
    WebSpot* spot = new WebSpot();
    spot->time = CDate::valueOfTime(timeOfDay, -1).getTime();
    spot->title = title;
    spot->url = url;
    spot->keyword = keyword;
    // The spot states are: 0 new, 1 article read, -1 no article, 2 mailed, 3 checked for levels.
    spot->state = 0;
    spots.push_back(spot);
    debug(title + "\n" + url);
  }
  // Both sizes are unsigned, but spots only grows in this loop, so the difference is the number of
  // spots added.
  return matched != 0 && spots.size() - before == matched ? 1 : 0;
}

void CFx168WebInfo::parseWebSpot(CTag* root, CTag*, WebSpot* spot) {
  // Only new spots that carry a keyword are read. The keyword's locate attributes name the article
  // element.
  if (spot == nullptr || spot->state != 0 || spot->keyword == nullptr) return;
  CTag* article = root == nullptr ? nullptr
                                  : root->getTagByAtti(spot->keyword->getTagAttr("locate_tag", ""),
                                                       spot->keyword->getTagAttr("locate_attr", ""),
                                                       spot->keyword->getTagAttr("locate_value", ""));
  // An empty page (one visited before) holds no named element.
  if (article == nullptr || article == root) {
    spot->state = -1;
    return;
  }
  spot->content = article->toString();
  spot->state = 1;
}

void CFx168WebInfo::toSmtpTblMessage(const std::string& to, const std::string& cc,
                                     const std::string& bcc, std::vector<CTblMessage*>& messages) {
  // Each spot with article text gives one SMTP message titled with the spot's title. State 2 keeps
  // it from being mailed again.
  for (WebSpot* spot : m_vecWebSpot) {
    if (spot->state != 1) continue;
    messages.push_back(CTblMessage::valueOfSmtp(to.c_str(), cc.c_str(), bcc.c_str(),
                                                spot->title.c_str(), spot->content.c_str()));
    spot->state = 2;
  }
}

std::vector<std::pair<double, std::string>> CFx168WebInfo::readLevels(const std::string& section) {
  std::vector<std::pair<double, std::string>> levels;
  std::vector<std::string> lines;
  CExtFun::splitLine(section.c_str(), "\n", lines);
  for (const std::string& line : lines) {
    // The line "1.2345 strong resistance" gives (1.2345, "strong resistance"). Only the first
    // number of a line counts, and a line whose number runs to the end of the line is skipped.
    const size_t start = line.find_first_of(kNumberChars);
    if (start == std::string::npos) continue;
    const size_t end = line.find_first_not_of(kNumberChars, start);
    if (end == std::string::npos) continue;
    std::string label = line.substr(end);
    CExtFun::delCrlf(label, 1);
    CExtFun::trim(label);
    levels.emplace_back(atof(line.substr(start, end - start).c_str()), label);
  }
  return levels;
}

void CFx168WebInfo::toTblPoint(std::vector<CTblPoint*>& points) {
  for (auto it = m_vecWebSpot.rbegin(); it != m_vecWebSpot.rend(); ++it) {
    WebSpot* spot = *it;
    // Spots are taken newest first, and only mailed spots of a "point" keyword. State 3 is set
    // before any other check, so each spot is tried once even when it yields no record.
    if (spot->state != 2 || spot->keyword == nullptr || spot->keyword->m_sName != "point") continue;
    spot->state = 3;
    if (m_pConfig == nullptr) continue;
    std::string title = spot->title;
    const std::string instrument = m_pConfig->getDealInstrumentByChs(title);
    if (instrument.empty()) continue;
    const std::string resistanceWord = spot->keyword->getTagAttr("resistance", "");
    const std::string supportWord = spot->keyword->getTagAttr("support", "");
    if (resistanceWord.empty() || supportWord.empty()) continue;
    const size_t r = spot->content.find(resistanceWord);
    const size_t s = spot->content.find(supportWord);
    if (r == std::string::npos || s == std::string::npos) continue;
    // Resistances run from the resistance word up to the support word when that comes later, or
    // else to the end of the text. Supports always run from the support word to the end.
    const std::string resistances = spot->content.substr(r, s > r ? s - r : std::string::npos);
    const std::string supports = spot->content.substr(s);

    CTblPoint* point = new CTblPoint();
    point->setInstrument(instrument.c_str());
    point->setPointSrcKbn(CTblPoint::POINT_SRC_CRAWLER);
    point->setTime(spot->time);
    size_t resistanceCount = 0;
    for (const auto& level : readLevels(resistances)) {
      point->PointValueList.push_back(level.first);
      point->PointTypeList.push_back(CTblPoint::POINT_RESISTANCE);
      point->PointCommentList.push_back(level.second);
      ++resistanceCount;
    }
    size_t supportCount = 0;
    for (const auto& level : readLevels(supports)) {
      // Supports are capped at the number of resistances. Three resistances and five supports give
      // three supports, and no resistances give no supports at all.
      if (supportCount >= resistanceCount) break;
      point->PointValueList.push_back(level.first);
      point->PointTypeList.push_back(CTblPoint::POINT_SUPPORT);
      point->PointCommentList.push_back(level.second);
      ++supportCount;
    }
    // A record without levels is released rather than handed back.
    if (point->PointValueList.empty()) {
      point->release();
      continue;
    }
    points.push_back(point);
  }
}
