// The blocks of the shm element, named.
#include "common/shm_plan.h"

#include <algorithm>
#include <set>

#include "common/config_file.h"
#include "common/shm_element.h"
#include "common/tag.h"

// Shm children are taken in order, and those shmElementOpens rejects add nothing, nor do kinds
// other than account, trade, offer and pricebar. barKeys spans every pricebar child, so a second
// pricebar child adds no block for a pair already seen.
std::vector<ShmBlockPlan> shmBlockPlan(const CConfigFile& config, const std::string& accountId) {
  std::vector<ShmBlockPlan> blocks;
  std::set<std::string> barKeys;
  for (CTag* tag : shmElements(config.getShmTags())) {
    if (!shmElementOpens(*tag)) continue;
    const std::string& kind = tag->m_sValue;
    const bool readOnly = shmElementIsRead(*tag);
    if (kind == "account" || kind == "trade") {
      blocks.push_back({kind, kind + "." + accountId, readOnly, "", tag});
    } else if (kind == "offer") {
      const std::string name = tag->getTagAttr("name", "");
      blocks.push_back({kind, name.empty() ? kind : name, readOnly, "", tag});
    } else if (kind == "pricebar") {
      for (auto& instrument : config.m_mapDealInstrument) {
        std::string plain = instrument.first;
        // The segment name drops each '/', while barKey and the dedupe key keep it: instrument
        // "EUR/USD" with period "m1" gives name "pricebar.EURUSDm1" and barKey "EUR/USDm1".
        plain.erase(std::remove(plain.begin(), plain.end(), '/'), plain.end());
        for (const std::string& period : config.m_vecDealPeriod) {
          if (!barKeys.insert(instrument.first + period).second) continue;
          blocks.push_back({kind, kind + "." + plain + period, readOnly,
                            instrument.first + period, tag});
        }
      }
    }
  }
  return blocks;
}
