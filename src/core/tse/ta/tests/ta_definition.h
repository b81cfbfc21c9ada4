// An indicator definition built as a markup tree, for the indicator tests and benchmark.
#ifndef QUILLMAR_CORE_TSE_TA_TESTS_TA_DEFINITION_H_
#define QUILLMAR_CORE_TSE_TA_TESTS_TA_DEFINITION_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/tag.h"

// Element "def" with the attribute name and one child element per parameter, in order.
inline std::unique_ptr<CTag> makeDefinition(
    const std::string& name, const std::vector<std::pair<std::string, std::string>>& params) {
  std::unique_ptr<CTag> def(new CTag("def"));
  def->addTagAttr("name", name);
  for (const auto& param : params) {
    CTag* child = new CTag(param.first);
    child->m_sValue = param.second;
    child->m_pParent = def.get();
    def->addChildTag(child);
  }
  return def;
}

#endif  // QUILLMAR_CORE_TSE_TA_TESTS_TA_DEFINITION_H_
