// The store's queue to the trading engine: any thread posts, the engine's thread takes.
// Posters and takers each keep their own lock and list. A taker that finds its list empty
// moves the whole posted backlog over in one hand-off, so while it works through a backlog it
// no longer contends with the posters for every element.
// An element posted under a merge key is dropped while one with the same key still waits on
// the posting side: a notification that only says "this changed" is already on its way. So a
// taker that falls behind leaves at most two elements per key queued (one handed over, one
// posted), however long it takes.
#ifndef QUILLMAR_CORE_STORE_MSG_QUEUE_H_
#define QUILLMAR_CORE_STORE_MSG_QUEUE_H_

#include <deque>
#include <string>
#include <unordered_set>

#include "common/critical_section.h"
#include "common/msg_queue_type.h"
#include "core/store/msg_element.h"

class CMsgQueue {
 public:
  typedef MsgElement<MsgQueueType> Element;

  CMsgQueue() = default;
  CMsgQueue(const CMsgQueue&) = delete;
  CMsgQueue& operator=(const CMsgQueue&) = delete;

  // Appends element at the back; its data passes to the queue.
  void push(const Element& element);
  // Appends element at the back unless an element posted under the same key still waits on
  // the posting side; then returns false and element's data stays the caller's.
  bool pushMerged(const Element& element, const std::string& key);
  // Removes the front element into *element; false, with *element untouched, when empty.
  bool pop(Element* element);
  // Removes every element and returns them, oldest first.
  std::deque<Element> popAll();

 private:
  // Each side on its own cache lines, so posting and taking do not share one. Lock order:
  // m_csTake before m_csPost.
  alignas(64) CCriticalSection m_csTake;  // guards m_taken
  std::deque<Element> m_taken;            // moved over from m_posted; older than all in it
  alignas(64) CCriticalSection m_csPost;  // guards m_posted and m_postedKeys
  std::deque<Element> m_posted;
  std::unordered_set<std::string> m_postedKeys;  // merge keys of the elements in m_posted
};

#endif  // QUILLMAR_CORE_STORE_MSG_QUEUE_H_
