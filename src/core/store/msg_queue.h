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

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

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
  // Notes that m_posted was emptied by a taker, so no key waits there any more; m_csPost held.
  void postedTaken();

  // Each side on its own cache lines, so posting and taking do not share one. Lock order:
  // m_csTake before m_csPost.
  alignas(64) CCriticalSection m_csTake;  // guards m_taken
  std::deque<Element> m_taken;            // moved over from m_posted; older than all in it
  alignas(64) CCriticalSection m_csPost;  // guards m_posted, m_keyHandOff and m_handOffs
  std::deque<Element> m_posted;
  // The hand-off count at the latest post under each key: equal to m_handOffs while an
  // element of that key waits in m_posted. Kept across hand-offs, so steady posting under the
  // same keys allocates nothing.
  std::unordered_map<std::string, uint64_t> m_keyHandOff;
  uint64_t m_handOffs = 0;
  // Whether m_posted may hold elements, so that a taker with nothing to take leaves the
  // posters' lock alone.
  std::atomic<bool> m_anyPosted{false};
};

#endif  // QUILLMAR_CORE_STORE_MSG_QUEUE_H_
