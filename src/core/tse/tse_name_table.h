// A name table of the trade-script engine (script functions, maths functions, built-ins): a
// sorted map whose every change moves one engine-wide generation on, so that a call site may
// remember where its name led and look again only after a table changed.
#ifndef QUILLMAR_CORE_TSE_TSE_NAME_TABLE_H_
#define QUILLMAR_CORE_TSE_TSE_NAME_TABLE_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>

// The generation all name tables share; never 0, so that 0 can mean "nothing remembered".
struct CTseNameGeneration {
  static uint64_t current() { return s_value; }
  static void advance() { ++s_value; }

 private:
  inline static uint64_t s_value = 1;
};

template <typename T>
class CTseNameTable {
 public:
  using Map = std::map<std::string, T>;
  using const_iterator = typename Map::const_iterator;

  // One entry's value: read as the value, written through assignment (which counts as a change).
  class Slot {
   public:
    explicit Slot(T& value) : m_value(value) {}
    Slot& operator=(const T& v) {
      CTseNameGeneration::advance();
      m_value = v;
      return *this;
    }
    operator T() const { return m_value; }

   private:
    T& m_value;
  };

  // Reading: no change.
  const_iterator find(const std::string& name) const { return m_map.find(name); }
  const_iterator begin() const { return m_map.begin(); }
  const_iterator end() const { return m_map.end(); }
  size_t count(const std::string& name) const { return m_map.count(name); }
  size_t size() const { return m_map.size(); }
  bool empty() const { return m_map.empty(); }

  // Changes: each moves the generation on.
  // The entry of that name, made (value-initialised) when missing.
  Slot operator[](const std::string& name) {
    CTseNameGeneration::advance();
    return Slot(m_map[name]);
  }
  // Adds the entry unless the name is there; true when added.
  bool emplace(const std::string& name, T value) {
    CTseNameGeneration::advance();
    return m_map.emplace(name, std::move(value)).second;
  }
  // Removes the entry; how many went (0 or 1).
  size_t erase(const std::string& name) {
    CTseNameGeneration::advance();
    return m_map.erase(name);
  }
  void clear() {
    CTseNameGeneration::advance();
    m_map.clear();
  }

 private:
  Map m_map;
};

#endif  // QUILLMAR_CORE_TSE_TSE_NAME_TABLE_H_
