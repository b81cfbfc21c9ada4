// The shared-memory element's vocabulary and its reading.
#include "common/shm_element.h"

#include <map>
#include <set>

#include "common/ext_fun.h"
#include "common/page.h"
#include "common/tag.h"

namespace {

// These are the kinds a b child's text may name. They are matched exactly, with case kept.
const char* const kKinds[] = {"offer", "pricebar", "account", "trade"};

// One attribute: the values it takes (none listed: any text) and the one kind that takes it
// (null: every kind).
struct Attribute {
  const char* name;
  const char* values[2];
  const char* kind;
};

// An attribute with no listed values takes any text. The others take exactly one of two values;
// open, for example, takes "on" or "off".
const Attribute kAttributes[] = {
    {"open", {"on", "off"}, nullptr},
    {"readonly", {"true", "false"}, nullptr},
    {"shared", {"read", "write"}, nullptr},
    {"name", {nullptr, nullptr}, "offer"},
    {"source", {nullptr, nullptr}, "pricebar"},
};

// White space the markup reader does not take for a blank.
bool isOtherSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The text with tabs and line ends shown as \t, \n and \r, so that a terminal line shows them.
std::string visible(const std::string& text) {
  // Only tab, line feed and carriage return are rewritten. Other characters, control ones
  // included, pass through unchanged.
  std::string out;
  for (char c : text) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// Empty when the attribute is one of the kind's with an accepted value; else the fault.
std::string attributeFault(const std::string& kind, const std::string& name,
                           const std::string& value) {
  // The first table entry with the name decides. For a b child of kind account, name="x" gives
  // `name="x" is for the offer block alone`.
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

// Empty when the start token is plain `<name key="value" ...>`, blanks between, each key once,
// and the element holds the very name and attributes the token says; else the fault.
std::string tokenFault(const std::string& token, const CTag& element) {
  // The closing '>' is left out of the scan. Quotes toggle the state, so a tab inside a quoted
  // value is not taken for a separator.
  const size_t end = !token.empty() && token.back() == '>' ? token.size() - 1 : token.size();
  bool quoted = false;
  for (size_t i = 0; i < end; ++i) {
    if (token[i] == '"') quoted = !quoted;
    if (!quoted && isOtherSpace(token[i])) {
      return "a tab or a line end stands between its name and attributes, where only blanks "
             "separate them";
    }
  }
  // The name runs from after '<' to the first blank, or to the end, so "<b>" gives "b".
  size_t i = token.empty() || token[0] != '<' ? 0 : 1;
  size_t stop = token.find(' ', i);
  if (stop == std::string::npos || stop > end) stop = end;
  std::string name = token.substr(i, stop - i);
  CExtFun::toLower(name);
  std::map<std::string, std::string> attrs;
  // Each pass reads one key, an '=', and a value, with blanks allowed around the '='. An unquoted
  // value runs to the next blank, so open=on gives "on".
  for (i = stop;;) {
    while (i < end && token[i] == ' ') ++i;
    if (i >= end) break;
    size_t k = i;
    while (k < end && token[k] != ' ' && token[k] != '=') ++k;
    std::string key = token.substr(i, k - i);
    CExtFun::toLower(key);
    while (k < end && token[k] == ' ') ++k;
    if (k >= end || token[k] != '=') return "the attribute " + key + " has no value";
    ++k;
    while (k < end && token[k] == ' ') ++k;
    std::string value;
    if (k < end && token[k] == '"') {
      const size_t close = token.find('"', k + 1);
      if (close == std::string::npos || close >= end) {
        return "the value of " + key + " has no closing quote";
      }
      value = token.substr(k + 1, close - k - 1);
      i = close + 1;
    } else {
      i = k;
      while (i < end && token[i] != ' ') ++i;
      value = token.substr(k, i - k);
    }
    // The value is put through CTag::toEscape before it is compared with the attributes the
    // element holds.
    if (!value.empty()) CTag::toEscape(value);
    if (!attrs.emplace(key, value).second) return "the attribute " + key + " is given twice";
  }
  // A token that parses differently from the element means the reader took it some other way. The
  // message then shows how the program read it.
  if (name != element.m_sName || attrs != element.m_mapTagAttr) {
    return "the program reads it as " + visible(shmElementText(element));
  }
  return "";
}

// A comment, not an element named "comment": its token opens with "<!--" (without a token, it
// carries nothing an element could).
bool isComment(const CTag& tag, const std::string* token) {
  if (tag.m_sName != "comment") return false;
  // With a token, the "<!--" opening decides. Without one, an element named "comment" counts only
  // when it has no attributes and no children.
  if (token != nullptr) return token->compare(0, 4, "<!--") == 0;
  return tag.m_mapTagAttr.empty() && tag.m_vecChildTag.empty();
}

// Empty when the child is a b element naming a block in the accepted forms, as written.
std::string childFault(const CTag& element, const std::string* token) {
  if (token != nullptr) {
    // Token faults come first, so a miswritten token is reported before anything about its
    // content.
    const std::string fault = tokenFault(*token, element);
    if (!fault.empty()) return fault;
  }
  if (element.m_sName != "b") return "a block is named by a b element, not by " + element.m_sName;
  if (!element.m_vecChildTag.empty()) {
    const CTag* inner = element.m_vecChildTag.front();
    // Only the first inner element is named in the message.
    return "it holds " + (inner != nullptr && inner->m_sName == "comment"
                              ? std::string("a comment")
                              : "another element (" + (inner != nullptr ? inner->m_sName : "") + ")") +
           ", where only the block's kind goes";
  }
  bool known = false;
  for (const char* kind : kKinds) known = known || element.m_sValue == kind;
  if (!known) return "\"" + element.m_sValue + "\" is not a block";
  // The attribute map iterates in name order, so the first faulty attribute by name is the one
  // reported.
  for (const auto& attr : element.m_mapTagAttr) {
    const std::string fault = attributeFault(element.m_sValue, attr.first, attr.second);
    if (!fault.empty()) return fault;
  }
  return "";
}

}  // namespace

const char kShmElementForms[] =
    "A shm child names a block (offer, pricebar, account or trade) and takes open=\"on\" or "
    "\"off\", readonly=\"true\" or \"false\", shared=\"read\" or \"write\", name=\"...\" (the "
    "offer block alone) and source=\"...\" (the pricebar block alone), each once, blanks "
    "between; the shm element holds b children, one per block kind, and comments, nothing "
    "else.";

std::vector<CTag*> shmElements(const CTag* shm) {
  std::vector<CTag*> elements;
  if (shm == nullptr) return elements;
  // Comments are dropped by name alone, without the token test that isComment makes.
  for (CTag* child : shm->m_vecChildTag) {
    if (child != nullptr && child->m_sName != "comment") elements.push_back(child);
  }
  return elements;
}

std::string shmFault(const CTag* shm, const CPage& page) {
  if (shm == nullptr) return "";
  const std::string prefix = "[tradetool/option/shm] ";
  if (!shm->m_sValue.empty()) {
    return prefix + "the text \"" + visible(shm->m_sValue) +
           "\" stands in the shm element itself, outside its children. " + kShmElementForms;
  }
  std::set<std::string> kinds;
  // The children are checked in order and the first fault ends the check.
  for (const CTag* child : shm->m_vecChildTag) {
    if (child == nullptr) continue;
    const std::string* token = page.tokenOf(child);
    if (isComment(*child, token)) continue;
    std::string fault = childFault(*child, token);
    // A repeated kind is caught only once the child is otherwise valid; two offer children give "a
    // second offer child".
    if (fault.empty() && !kinds.insert(child->m_sValue).second) {
      fault = "a second " + child->m_sValue + " child, where one per block kind is read";
    }
    if (fault.empty()) continue;
    // With a token, the child is shown as written, with its value and closing tag added. Otherwise
    // it is shown as the program reads it.
    const std::string shown = token != nullptr ? visible(*token) + visible(child->m_sValue) +
                                                     "</" + visible(child->m_sName) + ">"
                                               : visible(shmElementText(*child));
    return prefix + shown + ": " + fault + ". " + kShmElementForms;
  }
  return "";
}

std::string shmElementText(const CTag& element) {
  // Attributes come out in map order and values are written without escaping. For example: `<b
  // open="on" shared="read">offer</b>`.
  std::string text = "<" + element.m_sName;
  for (const auto& attr : element.m_mapTagAttr) {
    text += " " + attr.first + "=\"" + attr.second + "\"";
  }
  return text + ">" + element.m_sValue + "</" + element.m_sName + ">";
}

bool shmElementOpens(const CTag& element) {
  const std::string shared = element.getTagAttr("shared", "");
  // shared="write" opens the block even when open="off".
  return element.getTagAttr("open", "") == "on" || shared == "read" || shared == "write";
}

bool shmElementIsRead(const CTag& element) {
  // readonly="true" makes the block read even when shared="write" is given.
  return element.getTagAttr("readonly", "") == "true" || element.getTagAttr("shared", "") == "read";
}
