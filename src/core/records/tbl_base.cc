// Reference counting, position and output of the record base.
#include "core/records/tbl_base.h"

#include <stdexcept>

// The creating holder owns the first reference, so a single release() brings the count to 0;
// position -1 marks a record that has no slot yet.
CTblBase::CTblBase() : m_nRefCount(1), m_nPos(-1) {}

// Neither the count nor the slot is copied, so the copy starts with no other holders and no slot.
CTblBase::CTblBase(const CTblBase&) : m_nRefCount(1), m_nPos(-1) {}

CTblBase::~CTblBase() = default;

time_t CTblBase::getTime() const { return 0; }

std::string CTblBase::toString() const { return std::string(); }

std::string CTblBase::toXmlText() const { return std::string(); }

std::string CTblBase::toJsonText() const { return std::string(); }

// Nothing is written for an empty JSON text; after a write, the stream's state decides between 0
// and -1.
int CTblBase::write(std::ostream& os) const {
  std::string text = toJsonText();
  if (text.empty()) return -1;
  os << text << '\n';
  return os ? 0 : -1;
}

// Exactly one line is read per record. A non-empty result from parseJsonText or a value that is
// not an object fails before readJson runs, and a runtime_error thrown by readJson also gives -1.
int CTblBase::read(std::istream& is) {
  std::string line;
  if (!std::getline(is, line)) return -1;
  picojson::value v;
  if (!parseJsonText(v, line).empty() || !v.is<picojson::object>()) return -1;
  try {
    return readJson(v.get<picojson::object>());
  } catch (const std::runtime_error&) {
    return -1;
  }
}

int CTblBase::readJson(picojson::object&) { return -1; }

// fetch_add returns the count from before the increment, hence the +1: from 1 it returns 2. subRef
// subtracts 1 from its pre-decrement value in the same way.
int64_t CTblBase::addRef() { return m_nRefCount.fetch_add(1) + 1; }

int64_t CTblBase::subRef() { return m_nRefCount.fetch_sub(1) - 1; }

void CTblBase::out(std::ostream& os) const {
  os << toString() << os.widen('\n');
  os.flush();
}

// The logger's own level is passed, so the record's dump passes that logger's level filter.
void CTblBase::out(CLogger& logger) const { out(logger, logger.getLoggerLevel()); }

void CTblBase::out(CLogger& logger, CLogger::LoggerLevel level) const {
  std::string text = toString();
  logger.log(level, text, true);
}

std::ostream& operator<<(std::ostream& os, const CTblBase& rec) {
  rec.out(os);
  return os;
}

CLogger& operator<<(CLogger& logger, const CTblBase& rec) {
  rec.out(logger);
  return logger;
}
