// The site-parser base: kept spots and their expiry; the site-specific steps are overridden.
#include "core/web/fx_web_info.h"

#include "common/date.h"

CFxWebInfo::CFxWebInfo() : m_pLogger(nullptr), m_pConfig(nullptr), m_nType(FX_WEB_INFO_NONE) {}

CFxWebInfo::CFxWebInfo(CConfigFile* config, CLogger* logger)
    : m_pLogger(logger), m_pConfig(config), m_nType(FX_WEB_INFO_NONE) {}

CFxWebInfo::CFxWebInfo(FxWebInfoType type) : m_pLogger(nullptr), m_pConfig(nullptr), m_nType(type) {}

// The base owns the kept spots and deletes them with itself.
CFxWebInfo::~CFxWebInfo() { clear_container(m_vecWebSpot); }

int CFxWebInfo::parseWebSpotListPage(CTag*, CTag*, std::vector<WebSpot*>&) { return 0; }

void CFxWebInfo::parseWebSpot(CTag*, CTag*, WebSpot*) {}

void CFxWebInfo::toSmtpTblMessage(const std::string&, const std::string&, const std::string&,
                                  std::vector<CTblMessage*>&) {}

void CFxWebInfo::toTblPoint(std::vector<CTblPoint*>&) {}

void CFxWebInfo::addWebSpot(std::vector<WebSpot*>& spots) {
  // The same pointers stay in spots, so the caller must not delete them afterwards.
  m_vecWebSpot.insert(m_vecWebSpot.end(), spots.begin(), spots.end());
}

int CFxWebInfo::removeAllOldWebSpot() {
  const long midnight = CDate().getMidNight().getTime();
  size_t old = 0;
  // This relies on oldest-first order and stops at the first younger spot. With midnight M, a spot
  // at M-86400 is deleted and one at M-86399 is kept.
  while (old < m_vecWebSpot.size() && midnight - m_vecWebSpot[old]->time >= 86400) {
    delete m_vecWebSpot[old];
    ++old;
  }
  // The pointers were deleted above, so only the slots are erased.
  m_vecWebSpot.erase(m_vecWebSpot.begin(), m_vecWebSpot.begin() + static_cast<long>(old));
  return static_cast<int>(old);
}

void CFxWebInfo::clear_container(std::vector<WebSpot*>& spots) {
  for (WebSpot* spot : spots) delete spot;
  spots.clear();
}
