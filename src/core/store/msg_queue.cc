// The store's two-sided message queue.
#include "core/store/msg_queue.h"

namespace {

// Keys remembered before a hand-off forgets them all: trade ids come and go.
const size_t kKeysKept = 256;

}  // namespace

// No key is recorded, so a plain push never blocks a later pushMerged.
void CMsgQueue::push(const Element& element) {
  CSectionLock hold(m_csPost);
  m_posted.push_back(element);
  m_anyPosted.store(true, std::memory_order_release);
}

bool CMsgQueue::pushMerged(const Element& element, const std::string& key) {
  CSectionLock hold(m_csPost);
  auto found = m_keyHandOff.find(key);
  // For example, a key posted at hand-off 3 stores 3. A second post while m_handOffs is still 3 is
  // refused. After a taker's swap (count 4), the next post is accepted and stores 4.
  if (found == m_keyHandOff.end()) {
    m_keyHandOff.emplace(key, m_handOffs);
  } else if (found->second == m_handOffs) {
    return false;
  } else {
    found->second = m_handOffs;
  }
  m_posted.push_back(element);
  m_anyPosted.store(true, std::memory_order_release);
  return true;
}

// Raising the count makes every stored key stale at once without walking the map. Past 256 keys
// the map is cleared, and a forgotten key just posts as new.
void CMsgQueue::postedTaken() {
  m_anyPosted.store(false, std::memory_order_relaxed);
  ++m_handOffs;
  if (m_keyHandOff.size() > kKeysKept) m_keyHandOff.clear();
}

bool CMsgQueue::pop(Element* element) {
  CSectionLock take(m_csTake);
  if (m_taken.empty()) {
    if (!m_anyPosted.load(std::memory_order_acquire)) return false;
    CSectionLock post(m_csPost);
    m_taken.swap(m_posted);
    postedTaken();
  }
  if (m_taken.empty()) return false;
  *element = m_taken.front();
  m_taken.pop_front();
  return true;
}

std::deque<CMsgQueue::Element> CMsgQueue::popAll() {
  CSectionLock take(m_csTake);
  // Both locks are taken in the stated order, m_csTake first, and the taken elements stay in front
  // because they are older.
  CSectionLock post(m_csPost);
  std::deque<Element> all;
  all.swap(m_taken);
  for (const Element& element : m_posted) all.push_back(element);
  m_posted.clear();
  postedTaken();
  return all;
}
