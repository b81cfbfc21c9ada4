// The store's two-sided message queue.
#include "core/store/msg_queue.h"

void CMsgQueue::push(const Element& element) {
  CSectionLock hold(m_csPost);
  m_posted.push_back(element);
}

bool CMsgQueue::pushMerged(const Element& element, const std::string& key) {
  CSectionLock hold(m_csPost);
  if (!m_postedKeys.insert(key).second) return false;
  m_posted.push_back(element);
  return true;
}

bool CMsgQueue::pop(Element* element) {
  CSectionLock take(m_csTake);
  if (m_taken.empty()) {
    CSectionLock post(m_csPost);
    m_taken.swap(m_posted);
    if (!m_postedKeys.empty()) m_postedKeys.clear();
  }
  if (m_taken.empty()) return false;
  *element = m_taken.front();
  m_taken.pop_front();
  return true;
}

std::deque<CMsgQueue::Element> CMsgQueue::popAll() {
  CSectionLock take(m_csTake);
  CSectionLock post(m_csPost);
  std::deque<Element> all;
  all.swap(m_taken);
  for (const Element& element : m_posted) all.push_back(element);
  m_posted.clear();
  m_postedKeys.clear();
  return all;
}
