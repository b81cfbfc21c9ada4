// The shared-memory element's vocabulary and its reading.
#include "common/shm_element.h"

#include "common/tag.h"

namespace {

const char* const kKinds[] = {"offer", "pricebar", "account", "trade"};

// One attribute: the values it takes (none listed: any text) and the one kind that takes it
// (null: every kind).
struct Attribute {
  const char* name;
  const char* values[2];
  const char* kind;
};

const Attribute kAttributes[] = {
    {"open", {"on", "off"}, nullptr},
    {"readonly", {"true", "false"}, nullptr},
    {"shared", {"read", "write"}, nullptr},
    {"name", {nullptr, nullptr}, "offer"},
    {"source", {nullptr, nullptr}, "pricebar"},
};

// The child as it would be written (attributes in name order).
std::string written(const CTag& element) {
  std::string text = "<" + element.m_sName;
  for (const auto& attr : element.m_mapTagAttr) {
    text += " " + attr.first + "=\"" + attr.second + "\"";
  }
  return text + ">" + element.m_sValue + "</" + element.m_sName + ">";
}

// Empty when the attribute is one of the kind's with an accepted value; else the fault.
std::string attributeFault(const std::string& kind, const std::string& name,
                           const std::string& value) {
  const std::string said = name + "=\"" + value + "\"";
  for (const Attribute& attr : kAttributes) {
    if (name != attr.name) continue;
    if (attr.kind != nullptr && kind != attr.kind) {
      return said + " is for the " + attr.kind + " block alone";
    }
    if (attr.values[0] == nullptr || value == attr.values[0] || value == attr.values[1]) return "";
    return said + " is not one of " + attr.values[0] + ", " + attr.values[1];
  }
  return said + " is not an attribute of a block";
}

}  // namespace

const char kShmElementForms[] =
    "A shm child names a block (offer, pricebar, account or trade) and takes open=\"on\" or "
    "\"off\", readonly=\"true\" or \"false\", shared=\"read\" or \"write\", name=\"...\" (the "
    "offer block alone) and source=\"...\" (the pricebar block alone).";

std::vector<CTag*> shmElements(const CTag* shm) {
  std::vector<CTag*> elements;
  if (shm == nullptr) return elements;
  for (CTag* child : shm->m_vecChildTag) {
    if (child != nullptr && child->m_sName != "comment") elements.push_back(child);
  }
  return elements;
}

std::string shmElementFault(const CTag& element) {
  std::string fault;
  bool known = false;
  for (const char* kind : kKinds) known = known || element.m_sValue == kind;
  if (!known) fault = "\"" + element.m_sValue + "\" is not a block";
  for (const auto& attr : element.m_mapTagAttr) {
    if (!fault.empty()) break;
    fault = attributeFault(element.m_sValue, attr.first, attr.second);
  }
  if (fault.empty()) return "";
  return "[tradetool/option/shm] " + written(element) + ": " + fault + ". " + kShmElementForms;
}

bool shmElementOpens(const CTag& element) {
  const std::string shared = element.getTagAttr("shared", "");
  return element.getTagAttr("open", "") == "on" || shared == "read" || shared == "write";
}

bool shmElementIsRead(const CTag& element) {
  return element.getTagAttr("readonly", "") == "true" || element.getTagAttr("shared", "") == "read";
}
