// CFx168WebInfo: the parser of the commentary site kind "fx168": today's items of its list
// pages matched against keywords, article texts, mail messages and level reports.
#ifndef QUILLMAR_CORE_WEB_FX168_WEB_INFO_H_
#define QUILLMAR_CORE_WEB_FX168_WEB_INFO_H_

#include <string>
#include <vector>

#include "core/web/fx_web_info.h"

class CFx168WebInfo : public CFxWebInfo {
 public:
  // Kind 1, unbound.
  CFx168WebInfo();
  // Kind 1, bound to configuration and logger (not owned).
  CFx168WebInfo(CConfigFile* config, CLogger* logger);
  ~CFx168WebInfo() override;

  // Items of today whose title matches a keyword and whose link stays on the list page's
  // site become new spots (those already kept are skipped).
  int parseWebSpotListPage(CTag* root, CTag* page, std::vector<WebSpot*>& spots) override;
  // The readable text of the article element named by the spot's keyword.
  void parseWebSpot(CTag* root, CTag* page, WebSpot* spot) override;
  void toSmtpTblMessage(const std::string& to, const std::string& cc, const std::string& bcc,
                        std::vector<CTblMessage*>& messages) override;
  // Level reports ("point" keywords) of a dealt instrument give resistances and as many
  // supports at most, newest spot first.
  void toTblPoint(std::vector<CTblPoint*>& points) override;

 private:
  // The level lines of a section: (value, label) for each line holding a number.
  static std::vector<std::pair<double, std::string>> readLevels(const std::string& section);
  // A spot kept already with that URL, searched from the newest; null when none.
  WebSpot* findKeptSpot(const std::string& url) const;
  void debug(const std::string& text) const;
};

#endif  // QUILLMAR_CORE_WEB_FX168_WEB_INFO_H_
