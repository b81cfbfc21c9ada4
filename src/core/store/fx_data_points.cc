// The store's support/resistance point rows by instrument and its messages to the user.
#include "core/records/tbl_message.h"
#include "core/records/tbl_point.h"
#include "core/store/cond_lock.h"
#include "core/store/fx_data.h"

// ---- Points ----

std::vector<CTblPoint*>* CFxData::getPointList(std::string instrument, bool lock) {
  // Returns the stored list itself. Any lock taken here is released on return, so the caller uses
  // the pointer outside it.
  if (instrument.empty()) return nullptr;
  CCondLock hold(m_csPoints, lock);
  auto it = m_mapPoints.find(instrument);
  return it != m_mapPoints.end() ? it->second : nullptr;
}

// Index 0 is the point added first. A negative or out-of-range index gives null.
CTblPoint* CFxData::getPoint(std::string instrument, int index, bool lock) {
  if (instrument.empty() || index < 0) return nullptr;
  CCondLock hold(m_csPoints, lock);
  PointList* points = getPointList(instrument, false);
  if (points == nullptr || static_cast<size_t>(index) >= points->size()) return nullptr;
  return (*points)[index];
}

// Returns 0.0 when there is no point, which cannot be told apart from a stored 0.
double CFxData::getPivotPoint(std::string instrument, int index, bool lock) {
  CCondLock hold(m_csPoints, lock);
  CTblPoint* point = getPoint(instrument, index, false);
  return point != nullptr ? point->getPivot() : 0.0;
}

double CFxData::getResistancePoint(std::string instrument, int level, int index, bool lock) {
  CCondLock hold(m_csPoints, lock);
  CTblPoint* point = getPoint(instrument, index, false);
  return point != nullptr ? point->getResistance(level) : 0.0;
}

double CFxData::getSupportPoint(std::string instrument, int level, int index, bool lock) {
  CCondLock hold(m_csPoints, lock);
  CTblPoint* point = getPoint(instrument, index, false);
  return point != nullptr ? point->getSupport(level) : 0.0;
}

// Returns the time of the last point added, or 0 when there is none.
time_t CFxData::getStartDateOnDay(std::string instrument, bool lock) {
  CCondLock hold(m_csPoints, lock);
  PointList* points = getPointList(instrument, false);
  if (points == nullptr || points->empty() || points->back() == nullptr) return 0;
  return points->back()->getTime();
}

// The list is created on the first point. The store takes the caller's reference with no addRef
// here.
void CFxData::addPoint(std::string instrument, CTblPoint* point, bool lock) {
  if (instrument.empty() || point == nullptr) return;
  CCondLock hold(m_csPoints, lock);
  PointList*& points = m_mapPoints[instrument];
  if (points == nullptr) points = new PointList();
  points->push_back(point);
}

// Appends every pointer as it is, nulls included, and creates the list when needed. No reference
// is added.
void CFxData::addPointList(std::string instrument, std::vector<CTblPoint*>* points, bool lock) {
  if (instrument.empty() || points == nullptr || points->empty()) return;
  CCondLock hold(m_csPoints, lock);
  PointList*& stored = m_mapPoints[instrument];
  if (stored == nullptr) stored = new PointList();
  stored->insert(stored->end(), points->begin(), points->end());
}

// Only instruments that already have a list take points. Any others are skipped.
void CFxData::addPointList(std::vector<CTblPoint*>* points, bool lock) {
  if (points == nullptr || points->empty()) return;
  CCondLock hold(m_csPoints, lock);
  for (CTblPoint* point : *points) {
    if (point == nullptr) continue;
    auto it = m_mapPoints.find(point->getInstrument());
    if (point->getInstrument().empty() || it == m_mapPoints.end() || it->second == nullptr) {
      continue;
    }
    // The caller goes on using and releasing its records, so the store keeps its own reference.
    point->addRef();
    it->second->push_back(point);
  }
}

void CFxData::freeAllPoint() {
  CSectionLock hold(m_csPoints);
  for (auto& entry : m_mapPoints) release_list(entry.second);
  m_mapPoints.clear();
}

// ---- Messages ----

namespace {

// An e-mail still waiting to be sent.
bool isWaitingMail(const CTblMessage* message) {
  // A message is picked only when all three codes match. A message with status 1 but another
  // content or mail type is not picked.
  return message->getContentType() == 9 && message->getMailType() == 4 &&
         message->getStatusKbn() == 1;
}

}  // namespace

// The store takes over the caller's reference, which freeAllMessgae or freeSentMessages later
// releases.
void CFxData::addMessage(CTblMessage* message, bool lock) {
  if (message == nullptr) return;
  CCondLock hold(m_csMessages, lock);
  m_vecMessages.push_back(message);
}

// The lock is taken once for the whole batch, and each add then runs unlocked.
void CFxData::addMessages(std::vector<CTblMessage*>& messages) {
  CSectionLock hold(m_csMessages);
  for (CTblMessage* message : messages) addMessage(message, false);
}

// When the lock is busy, this returns at once without waiting and leaves messages unchanged. The
// pointers are handed out with no added reference, and the count includes what the vector held
// before.
int CFxData::getNoSendSmtpMessages(std::vector<CTblMessage*>& messages) {
  if (!m_csMessages.tryLock()) return static_cast<int>(messages.size());
  for (CTblMessage* message : m_vecMessages) {
    if (message != nullptr && isWaitingMail(message)) messages.push_back(message);
  }
  m_csMessages.unlock();
  return static_cast<int>(messages.size());
}

// An empty store counts as all sent.
bool CFxData::isAllSendedInMessage() {
  CSectionLock hold(m_csMessages);
  for (CTblMessage* message : m_vecMessages) {
    if (message != nullptr && message->getStatusKbn() == 1) return false;
  }
  return true;
}

void CFxData::freeAllMessgae() {
  CSectionLock hold(m_csMessages);
  for (CTblMessage* message : m_vecMessages) {
    if (message != nullptr) message->release();
  }
  m_vecMessages.clear();
}

// Messages with status 1 are kept and all others are released. The number returned is how many
// remain.
int CFxData::freeSentMessages() {
  CSectionLock hold(m_csMessages);
  std::vector<CTblMessage*> waiting;
  for (CTblMessage* message : m_vecMessages) {
    if (message == nullptr) continue;
    if (message->getStatusKbn() == 1) {
      waiting.push_back(message);
    } else {
      message->release();
    }
  }
  m_vecMessages.swap(waiting);
  return static_cast<int>(m_vecMessages.size());
}
