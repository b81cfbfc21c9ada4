// Markup tree element: queries, entity decoding, writers and the token reader of the parser.
// Every walk over a subtree uses an explicit stack, so a deep tree cannot overflow the call stack.
#include "common/tag.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "common/ext_fun.h"

namespace {

// One decodable entity: its named and numeric spellings both decode to the single replacement
// char, and only these exact spellings are recognised.
struct Entity {
  const char* named;
  const char* numeric;
  char replacement;
};

// Used by toEscape and by parseLine on attribute values; it has no &lt; or &gt;, so "&#38;&lt;"
// decodes to "&&lt;".
const Entity kBasicEntities[] = {
    {"&nbsp;", "&#160;", ' '},  {"&yen;", "&#165;", '\\'},  {"&quot;", "&#34;", '"'},
    {"&amp;", "&#38;", '&'},    {"&times;", "&#215;", 'X'},
};

// Used by toEscapeEx and toString; it holds the basic entries plus the angle brackets and the
// entries after them.
const Entity kExtendedEntities[] = {
    {"&nbsp;", "&#160;", ' '},
    {"&yen;", "&#165;", '\\'},
    {"&quot;", "&#34;", '"'},
    {"&amp;", "&#38;", '&'},
    {"&lt;", "&#60;", '<'},
    {"&gt;", "&#62;", '>'},
    {"&times;", "&#215;", 'X'},
    {"&copy;", "&#169;", static_cast<char>(0xA9)},
    {"&plusmn;", "&#177;", static_cast<char>(0xB1)},
    {"&reg;", "&#174;", static_cast<char>(0xAE)},
    {"&laquo;", "&#171;", static_cast<char>(0xAB)},
    {"&raquo;", "&#187;", static_cast<char>(0xBB)},
    {"&uml;", "&#168;", static_cast<char>(0xA8)},
};

// Name lists for isSingleTag, isHtmlTextTag and isHtmlWrapTag, matched by inList with exact,
// case-sensitive comparison.
const char* const kSingleTags[] = {"hr", "br", "basefont", "img", "area", "input", "col"};
const char* const kTextTags[] = {"h1", "h2", "h3", "h4", "h5", "h6", "p",
                                 "div", "span", "td", "th", "a", "li", "strong"};
const char* const kWrapTags[] = {"h1", "h2", "h3", "h4", "h5", "h6", "p",
                                 "div", "tr", "thead", "tfoot", "ul", "ol"};

template <size_t N>
bool inList(const std::string& name, const char* const (&list)[N]) {
  for (const char* entry : list) {
    if (name == entry) return true;
  }
  return false;
}

// Replaces each entity where it stands in one left-to-right pass; the replacement is never
// looked at again, so "&amp;lt;" gives "&lt;".
template <size_t N>
void decodeEntities(std::string& text, const Entity (&table)[N]) {
  // With no '&' the text is left as it is and no copy is made.
  if (text.find('&') == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    size_t matched = 0;
    char replacement = 0;
    for (const Entity& e : table) {
      // Each entry's named spelling is tried before its numeric one, and the first matching entry
      // in table order wins.
      for (const char* form : {e.named, e.numeric}) {
        std::string f(form);
        // compare clamps the length at the end of text, so a cut-off "&am" at the very end matches
        // nothing and is copied as it stands.
        if (text.compare(i, f.size(), f) == 0) {
          matched = f.size();
          replacement = e.replacement;
          break;
        }
      }
      if (matched) break;
    }
    if (matched) {
      out += replacement;
      i += matched;
    } else {
      // An '&' that starts no known entity is kept, and scanning resumes at the next char.
      out += text[i++];
    }
  }
  text.swap(out);
}

// Escapes the four chars that would break the XML written by toOfs; a single quote is left alone
// since values are written inside double quotes.
void appendXmlEscaped(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace

CTag::CTag() : m_pParent(nullptr), m_nClosed(0), m_nId(0), m_bSingle(false) {}

CTag::CTag(std::string name)
    : m_sName(std::move(name)), m_pParent(nullptr), m_nClosed(0), m_nId(0), m_bSingle(false) {}

// Only this tag's own fields are copied here; its children come from appendCopiesOf, and every
// copy, this one and all descendants, gets id 0.
CTag::CTag(const CTag& src)
    : m_sName(src.m_sName),
      m_sValue(src.m_sValue),
      m_mapTagAttr(src.m_mapTagAttr),
      m_pParent(nullptr),
      m_nClosed(src.m_nClosed),
      m_nId(0),
      m_bSingle(src.m_bSingle) {
  appendCopiesOf(src);
}

CTag::~CTag() {
  // Children are emptied before they are deleted, so each destructor call stays flat.
  std::vector<CTag*> pending;
  pending.swap(m_vecChildTag);
  while (!pending.empty()) {
    CTag* tag = pending.back();
    pending.pop_back();
    if (tag == nullptr) continue;
    pending.insert(pending.end(), tag->m_vecChildTag.begin(), tag->m_vecChildTag.end());
    tag->m_vecChildTag.clear();
    delete tag;
  }
}

// Each work item pairs a source tag with its copy; when popped, copies of the source's children
// are appended to the copy in their order, parented to it, and queued. The tree is rebuilt without
// recursion, null children are left out, and each new tag keeps the id 0 that new CTag() gives.
void CTag::appendCopiesOf(const CTag& src) {
  std::vector<std::pair<const CTag*, CTag*>> work;
  work.emplace_back(&src, this);
  while (!work.empty()) {
    const CTag* from = work.back().first;
    CTag* to = work.back().second;
    work.pop_back();
    for (const CTag* child : from->m_vecChildTag) {
      if (child == nullptr) continue;
      CTag* copy = new CTag();
      copy->m_sName = child->m_sName;
      copy->m_sValue = child->m_sValue;
      copy->m_mapTagAttr = child->m_mapTagAttr;
      copy->m_nClosed = child->m_nClosed;
      copy->m_bSingle = child->m_bSingle;
      copy->m_pParent = to;
      to->m_vecChildTag.push_back(copy);
      work.emplace_back(child, copy);
    }
  }
}

void CTag::duplicate(const CTag& src) {
  // The source may be this tag or lie inside its subtree, so copy it out before changing anything.
  CTag copy(src);
  m_sName = copy.m_sName;
  m_sValue = copy.m_sValue;
  m_nClosed = copy.m_nClosed;
  m_bSingle = copy.m_bSingle;
  m_nId = 0;
  // Attributes are merged: keys the source has take its value, and this tag's other attributes
  // stay.
  for (const auto& attr : copy.m_mapTagAttr) m_mapTagAttr[attr.first] = attr.second;
  // The temporary copy's children are moved over, not copied again, and go after any children this
  // tag already has.
  for (CTag* child : copy.m_vecChildTag) {
    child->m_pParent = this;
    m_vecChildTag.push_back(child);
  }
  // Emptied so the temporary copy's destructor does not delete the children now owned here.
  copy.m_vecChildTag.clear();
}

void CTag::addChildTag(CTag* child) {
  if (child != nullptr) m_vecChildTag.push_back(child);
}

template <typename Match>
CTag* CTag::findFirst(Match match) {
  // A leaf needs no stack.
  if (m_vecChildTag.empty()) return match(*this) ? this : nullptr;
  std::vector<CTag*> stack(1, this);
  while (!stack.empty()) {
    CTag* tag = stack.back();
    stack.pop_back();
    if (match(*tag)) return tag;
    // Children are pushed in reverse so the leftmost is popped first, giving pre-order; null
    // children are skipped.
    for (auto it = tag->m_vecChildTag.rbegin(); it != tag->m_vecChildTag.rend(); ++it) {
      if (*it != nullptr) stack.push_back(*it);
    }
  }
  return nullptr;
}

CTag* CTag::getTagByName(const std::string& name) {
  return findFirst([&](const CTag& t) { return t.m_sName == name; });
}

CTag* CTag::getTag(const std::string& name, const std::string& value) {
  return findFirst([&](const CTag& t) { return t.m_sName == name && t.m_sValue == value; });
}

CTag* CTag::getTagByValue(const std::string& value) {
  return findFirst([&](const CTag& t) { return t.m_sValue == value; });
}

CTag* CTag::getTagEx(const std::string& name, const std::string& value) {
  return findFirst([&](const CTag& t) {
    // An empty value is found in every text, so getTagEx(name, "") returns the first tag with that
    // name.
    return t.m_sName == name && t.m_sValue.find(value) != std::string::npos;
  });
}

CTag* CTag::getTagByValueEx(const std::string& value) {
  // Likewise an empty value matches any text, so it returns this tag itself.
  return findFirst([&](const CTag& t) { return t.m_sValue.find(value) != std::string::npos; });
}

CTag* CTag::walkNames(const char* first, va_list args) {
  // A null first name gives null rather than this tag.
  if (first == nullptr) return nullptr;
  CTag* tag = this;
  const char* name = first;
  do {
    // Each search starts at the tag found by the step before and includes it, so a repeated name
    // such as ("a", "a", "") stays on the first "a".
    tag = tag->getTagByName(name);
    if (tag == nullptr) break;
    // The next name is read only after a successful step; the walk stops at a null or empty name
    // and returns the last tag found, or null when a step failed.
    name = va_arg(args, const char*);
  } while (name != nullptr && *name != '\0');
  return tag;
}

CTag* CTag::getTagByNames(const char* first, ...) {
  va_list args;
  va_start(args, first);
  CTag* tag = walkNames(first, args);
  va_end(args);
  return tag;
}

CTag* CTag::getTagByNames(const std::vector<std::string>& names) {
  if (names.empty()) return nullptr;
  CTag* tag = this;
  for (const std::string& name : names) {
    tag = tag->getTagByName(name);
    // A failed step ends the walk with null at once.
    if (tag == nullptr) return nullptr;
  }
  return tag;
}

std::string CTag::getValueByNames(const char* first, ...) {
  va_list args;
  va_start(args, first);
  CTag* tag = walkNames(first, args);
  va_end(args);
  return tag == nullptr ? std::string() : tag->m_sValue;
}

bool CTag::setValueByName(const std::string& name, const std::string& value) {
  CTag* tag = getTagByName(name);
  if (tag == nullptr) return false;
  tag->m_sValue = value;
  return true;
}

CTag* CTag::getTagByAtti(const std::string& name, const std::string& attr,
                         const std::string& value) {
  return findFirst([&](const CTag& t) {
    // A missing attribute reads as empty, so an empty value matches every tag of that name lacking
    // the attribute.
    return (name.empty() || t.m_sName == name) && t.getTagAttr(attr, "") == value;
  });
}

CTag* CTag::getTagByAttiEx(const std::string& name, const std::string& attr,
                           const std::string& value) {
  return findFirst([&](const CTag& t) {
    return (name.empty() || t.m_sName == name) &&
           t.getTagAttr(attr, "").find(value) != std::string::npos;
  });
}

// Ids come from setId; tags never numbered hold 0, so for 0 the first such tag in pre-order is
// found.
CTag* CTag::getTagById(int id) {
  return findFirst([&](const CTag& t) { return t.m_nId == id; });
}

CTag* CTag::getNextTag() {
  CTag* root = this;
  while (root->m_pParent != nullptr) root = root->m_pParent;
  return root->getTagById(m_nId + 1);
}

bool CTag::isChild(const CTag* t) const {
  if (t == nullptr) return false;
  // The walk starts at the parent, so a tag is never counted as its own ancestor.
  for (const CTag* p = m_pParent; p != nullptr; p = p->m_pParent) {
    if (p == t) return true;
  }
  return false;
}

void CTag::toList(std::vector<CTag*>& list, const std::string& name) {
  // The match always returns false, so findFirst visits the whole subtree and only the collecting
  // side effect remains.
  findFirst([&](CTag& t) {
    if (t.m_sName == name) list.push_back(&t);
    return false;
  });
}

void CTag::toList(std::vector<CTag*>& list) {
  findFirst([&](CTag& t) {
    list.push_back(&t);
    return false;
  });
}

void CTag::toList2(std::vector<CTag*>& list, const std::string& name) {
  // Only direct children are looked at, without recursion; null children are skipped.
  for (CTag* child : m_vecChildTag) {
    if (child != nullptr && child->m_sName == name) list.push_back(child);
  }
}

bool CTag::hasTagAttr(const std::string& name) const {
  return m_mapTagAttr.count(name) != 0;
}

std::string CTag::getTagAttr(const std::string& name, const char* def) const {
  auto it = m_mapTagAttr.find(name);
  if (it != m_mapTagAttr.end()) return it->second;
  // A null default gives an empty string.
  return def == nullptr ? std::string() : std::string(def);
}

void CTag::setTagAttr(const std::string& name, const std::string& value) {
  auto it = m_mapTagAttr.find(name);
  // A missing name is ignored; addTagAttr is the way to create one.
  if (it != m_mapTagAttr.end()) it->second = value;
}

void CTag::setTagAttr(const std::string& name, int value) {
  // For example -5 is stored as "-5".
  setTagAttr(name, std::to_string(value));
}

void CTag::addTagAttr(const std::string& name, const std::string& value) {
  m_mapTagAttr[name] = value;
}

void CTag::toEscape(bool extended) {
  if (extended) {
    toEscapeEx(m_sValue);
  } else {
    toEscape(m_sValue);
  }
}

void CTag::toEscape(std::string& text) {
  decodeEntities(text, kBasicEntities);
}

void CTag::toEscapeEx(std::string& text) {
  decodeEntities(text, kExtendedEntities);
}

bool CTag::isSingleTag() const {
  // m_bSingle is set by parseLine for a start tag written with a final "/>", and is kept by
  // copies.
  return inList(m_sName, kSingleTags) || m_bSingle;
}

bool CTag::isHtmlTextTag() const {
  return inList(m_sName, kTextTags);
}

bool CTag::isHtmlWrapTag() const {
  return inList(m_sName, kWrapTags);
}

// Example: counter 5 on a root with two leaf children gives ids 5, 6 and 7 and leaves counter at
// 7, the last id given, not the next free one.
void CTag::setId(int& counter) {
  bool first = true;
  findFirst([&](CTag& t) {
    // The first tag visited, this one, takes the counter unchanged; each later tag increments it
    // first.
    if (!first) ++counter;
    first = false;
    t.m_nId = counter;
    return false;
  });
}

bool CTag::shiftTree() {
  // One pre-order walk gives the tree that lifting the first such tag, again and again until
  // none is left, would give: a lift changes nothing before the lifted tag and appends it at
  // the end of its grandparent's children, where the walk has not been yet, so the walk goes
  // on after the tag's old place and meets it again at the new one. Child lists are read by
  // index as they change: the list being read drops lifted tags by copying the kept ones
  // down, and a grandparent's list only grows at its end.
  struct Frame {
    CTag* tag;     // the tag whose children are read
    CTag* parent;  // its parent on the walk; for the start tag, its own parent
    size_t next;   // the next child to read
    size_t kept;   // children kept so far, packed at the front
  };
  bool moved = false;
  std::vector<Frame> frames;
  // The start tag's own parent receives lifts of its same-named children; at a root this is null,
  // so such children of the root stay where they are.
  frames.push_back({this, m_pParent, 0, 0});
  while (!frames.empty()) {
    // This reference is used only before the push at the end of the step, which can move the
    // frames.
    Frame& frame = frames.back();
    std::vector<CTag*>& children = frame.tag->m_vecChildTag;
    if (frame.next == children.size()) {
      // The tail left behind by lifted children is dropped; kept children are already packed at
      // the front in their order.
      children.resize(frame.kept);
      frames.pop_back();
      continue;
    }
    CTag* child = children[frame.next++];
    // A lifted child is not kept and gets no frame here; it is walked when its new parent's list
    // reaches it. Example: a div holding a p that holds an unclosed p ends with both p tags as
    // children of the div, the lifted one last.
    if (child != nullptr && frame.parent != nullptr && child->m_nClosed == 0 &&
        child->m_sName == frame.tag->m_sName) {
      frame.parent->m_vecChildTag.push_back(child);
      child->m_pParent = frame.parent;
      moved = true;
      continue;
    }
    children[frame.kept++] = child;
    // The tag is copied out before the push, which may reallocate frames and leave frame dangling.
    CTag* parent = frame.tag;
    if (child != nullptr) frames.push_back({child, parent, 0, 0});
  }
  return moved;
}

std::string CTag::toString() const {
  std::string out;
  // A tag is visited twice: on the way down (closing false) and after its children (true).
  std::vector<std::pair<const CTag*, bool>> stack;
  stack.emplace_back(this, false);
  while (!stack.empty()) {
    const CTag* tag = stack.back().first;
    bool closing = stack.back().second;
    stack.pop_back();
    bool textTag = tag->isHtmlTextTag();
    // Closing entries exist only for text tags, so each text tag gives its text, then its
    // children's output, then a line feed. Example: p "a" holding span "b" gives "ab\n\n".
    if (closing) {
      out += '\n';
      continue;
    }
    if (textTag) {
      std::string text = tag->m_sValue;
      // Decoded on a copy so the tree itself is not changed.
      toEscapeEx(text);
      out += text;
      stack.emplace_back(tag, true);
    }
    for (auto it = tag->m_vecChildTag.rbegin(); it != tag->m_vecChildTag.rend(); ++it) {
      if (*it != nullptr) stack.emplace_back(*it, false);
    }
  }
  return out;
}

void CTag::toOfs(std::ofstream& ofs) const {
  struct Step {
    const CTag* tag;
    int depth;
    bool closing;
  };
  std::vector<Step> stack;
  stack.push_back({this, depth(), false});
  while (!stack.empty()) {
    Step s = stack.back();
    stack.pop_back();
    // The indent is the tag's depth in its whole tree, capped at nine tabs, so a subtree prints as
    // it sits in the full tree.
    std::string out(s.depth < 9 ? s.depth : 9, '\t');
    if (s.closing) {
      out += "</" + s.tag->m_sName + ">\n";
      ofs << out;
      continue;
    }
    out += "<" + s.tag->m_sName;
    // Attributes come out in map order, sorted by name, not in the order they were read.
    for (const auto& attr : s.tag->m_mapTagAttr) {
      out += " " + attr.first + "=\"";
      appendXmlEscaped(out, attr.second);
      out += "\"";
    }
    out += ">";
    appendXmlEscaped(out, s.tag->m_sValue);
    // A leaf is written on one line with its closing tag; any other tag gets a closing entry
    // pushed below its children, at its own depth.
    if (s.tag->m_vecChildTag.empty()) {
      out += "</" + s.tag->m_sName + ">\n";
      ofs << out;
      continue;
    }
    out += "\n";
    ofs << out;
    stack.push_back({s.tag, s.depth, true});
    for (auto it = s.tag->m_vecChildTag.rbegin(); it != s.tag->m_vecChildTag.rend(); ++it) {
      if (*it != nullptr) stack.push_back({*it, s.depth + 1, false});
    }
  }
}

int CTag::save(const std::string& path) const {
  std::ofstream ofs(path, std::ios::out | std::ios::trunc | std::ios::binary);
  // Only a failed open gives -1; the writing that follows is not checked.
  if (!ofs.is_open()) return -1;
  toOfs(ofs);
  return 0;
}

std::string CTag::t_toString() const {
  // Example: id 3, name "a", attribute href=x, text "go" and one ancestor give "\t3 [a href=x]go";
  // nothing is escaped.
  std::string out(depth(), '\t');
  out += std::to_string(m_nId) + " [" + m_sName;
  for (const auto& attr : m_mapTagAttr) out += " " + attr.first + "=" + attr.second;
  out += "]" + m_sValue;
  return out;
}

void CTag::t_toOfs(std::ofstream& ofs) const {
  std::vector<const CTag*> stack(1, this);
  while (!stack.empty()) {
    const CTag* tag = stack.back();
    stack.pop_back();
    ofs << tag->t_toString() << '\n';
    // Reverse push again yields pre-order with null children skipped.
    for (auto it = tag->m_vecChildTag.rbegin(); it != tag->m_vecChildTag.rend(); ++it) {
      if (*it != nullptr) stack.push_back(*it);
    }
  }
}

int CTag::t_save(const std::string& path) const {
  std::ofstream ofs(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!ofs.is_open()) return -1;
  t_toOfs(ofs);
  return 0;
}

int CTag::depth() const {
  int d = 0;
  // A root has depth 0.
  for (const CTag* p = m_pParent; p != nullptr; p = p->m_pParent) ++d;
  return d;
}

int CTag::parseLine(const char* token, int length) {
  // A null or empty token leaves the tag unchanged and reads as a start tag.
  if (token == nullptr || length <= 0) return kStartTag;
  const std::string s(token, static_cast<size_t>(length));
  // The token's inside runs from behind the "<" to before the final ">".
  const size_t begin = s[0] == '<' ? 1 : 0;
  // A token without a final '>' is read to its end.
  const size_t end = (s.size() > begin && s.back() == '>') ? s.size() - 1 : s.size();
  bool checkSingle = true;

  if (s.size() > 1 && s[1] == '!') {
    // Any "<!" token holding DOCTYPE anywhere is a doctype; its value is what follows the seven
    // letters of the word, leading space included, so "<!DOCTYPE html>" gives " html".
    size_t doctype = s.find("DOCTYPE");
    if (doctype != std::string::npos) {
      m_sName = "doctype";
      size_t from = doctype + 7;
      m_sValue = from < end ? s.substr(from, end - from) : std::string();
      return kDocType;
    }
    size_t first = s.find("--");
    size_t last = s.rfind("--");
    // Two separate "--" finds are needed; "<!-- x -->" gives first 2 and last 7, so the text " x "
    // trims to "x".
    if (first != std::string::npos && last > first) {
      m_sName = "comment";
      // "<!--->" has overlapping dashes: no text between them.
      m_sValue = last >= first + 2 ? s.substr(first + 2, last - first - 2) : std::string();
      CExtFun::trim(m_sValue);
      return kComment;
    }
    // Any other "<!" token falls through to be read as a start tag, and its final slash does not
    // mark it single.
    checkSingle = false;
  } else if (s.size() > 1 && s[1] == '/') {
    // Example: "</Div>" has end 5, so the name is "Div", then lowered.
    m_sName = end > 2 ? s.substr(2, end - 2) : std::string();
    CExtFun::toLower(m_sName);
    return kEndTag;
  }

  if (checkSingle && s.size() >= 2 && s.back() == '>' && s[s.size() - 2] == '/') m_bSingle = true;

  // Only a space ends the name, and a space at or past end does not count.
  size_t blank = s.find(' ', begin);
  if (blank != std::string::npos && blank < end) {
    m_sName = s.substr(begin, blank - begin);
  } else {
    m_sName = end > begin ? s.substr(begin, end - begin) : std::string();
    blank = std::string::npos;
  }
  CExtFun::toLower(m_sName);
  int kind = kStartTag;
  // The declaration's name comes out as "?xml" and is renamed; its attributes are still read.
  if (m_sName == "?xml") {
    m_sName = "xml";
    kind = kXmlDecl;
  }
  // Without a space there are no attributes to read.
  if (blank == std::string::npos) return kind;

  size_t pos = blank + 1;
  while (pos < s.size()) {
    // Each key is the text from pos to the next '='; text after the last value with no '=' is
    // dropped, so "nowrap" in "<td width=50 nowrap>" adds no attribute.
    size_t eq = s.find('=', pos);
    if (eq == std::string::npos) break;
    std::string key = s.substr(pos, eq - pos);
    CExtFun::delCrlf(key, 1);
    CExtFun::delTab(key, 1);
    CExtFun::trim(key);
    CExtFun::toLower(key);

    size_t v = eq + 1;
    while (v < s.size() && s[v] == ' ') ++v;
    size_t stop;
    std::string value;
    // Quoted: the value runs to the next quote, else to the next '>', else to the token's end; "<a
    // href="x">" gives "x" with stop on the closing quote.
    if (v < s.size() && s[v] == '"') {
      stop = s.find('"', v + 1);
      if (stop == std::string::npos) stop = s.find('>', v + 1);
      if (stop == std::string::npos) stop = s.size();
      value = s.substr(v + 1, stop - v - 1);
    } else {
      // Unquoted: the value ends at a space or '>'.
      stop = s.find_first_of(" >", v);
      if (stop == std::string::npos) stop = s.size();
      value = s.substr(v, stop - v);
    }
    // Values are decoded with the basic table only.
    if (!value.empty()) toEscape(value);
    // A repeated key keeps the last value read.
    m_mapTagAttr[key] = value;

    // stop + 1 steps over the closing quote or the ending space.
    pos = stop + 1;
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  return kind;
}
