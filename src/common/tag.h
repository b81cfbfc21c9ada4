// One element of a markup tree: configuration files, master files, crawled pages and request
// templates are all held as CTag trees and queried by element names, texts and attributes.
#ifndef QUILLMAR_COMMON_TAG_H_
#define QUILLMAR_COMMON_TAG_H_

#include <cstdarg>
#include <fstream>
#include <map>
#include <string>
#include <vector>

class CTag {
 public:
  // Token kinds returned by parseLine.
  enum { kStartTag = 0, kEndTag = 1, kDocType = 2, kComment = 3, kXmlDecl = 4 };

  // Empty tag: no name, text, attributes, parent or children; flags and id 0.
  CTag();
  // Empty tag with the name set.
  explicit CTag(std::string name);
  // Deep copy of the source's subtree; the copy is a root (no parent) and its id is 0.
  CTag(const CTag& src);
  // Assignment would leave two owners of one subtree; use duplicate instead.
  CTag& operator=(const CTag&) = delete;
  // Destroys the whole subtree.
  ~CTag();

  // Takes over the source's name, text and flags, merges its attributes and appends deep copies
  // of its children; this tag keeps its own parent and its id becomes 0.
  void duplicate(const CTag& src);
  // Appends the child to the child list (null is ignored); the caller sets its parent.
  void addChildTag(CTag* child);

  // Pre-order searches over the subtree, this tag included; null when nothing matches.
  // First tag with that name.
  CTag* getTagByName(const std::string& name);
  // First tag with that name and exactly that text.
  CTag* getTag(const std::string& name, const std::string& value);
  // First tag whose text equals the value.
  CTag* getTagByValue(const std::string& value);
  // First tag with that name whose text contains the value.
  CTag* getTagEx(const std::string& name, const std::string& value);
  // First tag whose text contains the value.
  CTag* getTagByValueEx(const std::string& value);
  // Tag reached by a path of names ended by an empty text (or null); each step searches the
  // subtree of the step before, that tag included.
  CTag* getTagByNames(const char* first, ...);
  // The same with the path in a vector; null for an empty vector.
  CTag* getTagByNames(const std::vector<std::string>& names);
  // Text of the tag reached by the path; empty when a step fails.
  std::string getValueByNames(const char* first, ...);
  // Sets the text of the first tag with that name; false when there is none.
  bool setValueByName(const std::string& name, const std::string& value);
  // First tag with that name (any name when empty) whose attribute equals the value; a missing
  // attribute counts as empty.
  CTag* getTagByAtti(const std::string& name, const std::string& attr, const std::string& value);
  // The same with "contains" in place of "equals".
  CTag* getTagByAttiEx(const std::string& name, const std::string& attr, const std::string& value);
  // Tag of the subtree with that id.
  CTag* getTagById(int id);
  // Tag numbered one after this one in this tag's whole tree.
  CTag* getNextTag();
  // True when t is an ancestor of this tag.
  bool isChild(const CTag* t) const;
  // Appends every tag of the subtree with that name in pre-order; the list is not cleared.
  void toList(std::vector<CTag*>& list, const std::string& name);
  // Appends this tag and every descendant in pre-order.
  void toList(std::vector<CTag*>& list);
  // Appends the direct children with that name, in order.
  void toList2(std::vector<CTag*>& list, const std::string& name);

  // True when the attribute exists.
  bool hasTagAttr(const std::string& name) const;
  // The attribute's value, or the default (empty for null) when it is missing.
  std::string getTagAttr(const std::string& name, const char* def) const;
  // Changes an existing attribute; a missing one is not added.
  void setTagAttr(const std::string& name, const std::string& value);
  // The same with the value written in decimal.
  void setTagAttr(const std::string& name, int value);
  // Adds the attribute or replaces its value.
  void addTagAttr(const std::string& name, const std::string& value);

  // Decodes the basic (false) or extended (true) entity table in this tag's text, once.
  void toEscape(bool extended);
  // Decodes the basic entity table in any text, once: a decoded "&" never starts a new entity.
  static void toEscape(std::string& text);
  // Decodes the extended entity table in any text, once.
  static void toEscapeEx(std::string& text);

  // True for hr, br, basefont, img, area, input and col, or when written with a final slash.
  bool isSingleTag() const;
  // True for the tags whose text is readable text (h1..h6, p, div, span, td, th, a, li, strong).
  bool isHtmlTextTag() const;
  // True for the tags that wrap blocks (h1..h6, p, div, tr, thead, tfoot, ul, ol).
  bool isHtmlWrapTag() const;
  // Numbers the subtree in pre-order: this tag gets the counter, each later tag one more.
  void setId(int& counter);
  // Lifts every unclosed tag whose parent has the same name up to the end of its grandparent's
  // children, in the order that lifting the first such tag (pre-order) again and again until
  // none is left gives; true when any moved. Linear in the tags and the lifts.
  bool shiftTree();

  // Readable text of the subtree: texts of text tags (extended entities decoded), each followed
  // by a line feed. The tree is left unchanged.
  std::string toString() const;
  // Writes the subtree as indented XML.
  void toOfs(std::ofstream& ofs) const;
  // Writes toOfs into a new file; 0, or -1 when it cannot be opened.
  int save(const std::string& path) const;
  // One debug line for this tag.
  std::string t_toString() const;
  // Writes the debug line of every tag of the subtree, each ended by a line feed.
  void t_toOfs(std::ofstream& ofs) const;
  // Writes t_toOfs into a new file; 0, or -1 when it cannot be opened.
  int t_save(const std::string& path) const;

  // Reads one token from "<" to ">" into this tag and returns its kind. Never reads beyond
  // length bytes, whatever they hold.
  int parseLine(const char* token, int length);

  // The element. Children are owned; the parent is not.
  std::string m_sName;
  std::string m_sValue;
  std::map<std::string, std::string> m_mapTagAttr;
  CTag* m_pParent;
  std::vector<CTag*> m_vecChildTag;

  // Parser and numbering state.
  int m_nClosed;
  int m_nId;
  bool m_bSingle;

 private:
  // Number of ancestors.
  int depth() const;
  // The path walk of getTagByNames over the names after first, up to an empty text or null.
  CTag* walkNames(const char* first, va_list args);
  // Appends deep copies of the source's children to this tag's children.
  void appendCopiesOf(const CTag& src);
  // First tag of the subtree, in pre-order, for which match is true.
  template <typename Match>
  CTag* findFirst(Match match);
};

#endif  // QUILLMAR_COMMON_TAG_H_
