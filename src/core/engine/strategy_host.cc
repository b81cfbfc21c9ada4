// What the strategy hosts share: the strategies the implementation parameters name.
#include "core/engine/strategy_host.h"

#include "common/config_file.h"
#include "common/tag.h"

std::vector<std::pair<std::string, std::string>> CStrategyHost::placeOrderNames(
    const CConfigFile* config) {
  std::vector<std::pair<std::string, std::string>> names;
  if (config == nullptr) return names;
  // The map is visited in key order. For each entry only the first placeorder child counts,
  // because of the break below, even when its name yields nothing.
  for (const auto& entry : config->m_mapImplParam) {
    if (entry.second == nullptr) continue;
    for (CTag* child : entry.second->m_vecChildTag) {
      if (child == nullptr || child->m_sName != "placeorder") continue;
      const std::string name = child->getTagAttr("name", "");
      // For example, "buy1?x=1" gives "buy1", and a name without '?' is kept whole. A name that
      // starts with '?' gives an empty strategy, and that entry is left out.
      const std::string strategy = name.substr(0, name.find('?'));
      if (!strategy.empty()) names.emplace_back(entry.first, strategy);
      break;
    }
  }
  return names;
}

std::string CStrategyHost::listText(const std::vector<std::string>& items) {
  if (items.empty()) return "none";
  std::string text = items.front();
  // For example, {"a", "b"} becomes "a, b".
  for (size_t i = 1; i < items.size(); ++i) text += ", " + items[i];
  return text;
}
