// The byte form of queued writes.
#include "core/store/job_bytes.h"

#include <cstring>

#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"

namespace {

// The longest text or list a form may hold; a longer length is a damaged form.
const uint64_t kMaxLength = 1u << 30;

}  // namespace

// The kind tag goes in first, so every form starts with it; the reader's constructor reads it back
// from the same place.
CJobBytesWriter::CJobBytesWriter(JobKind kind) { putByte(static_cast<uint8_t>(kind)); }

void CJobBytesWriter::putByte(uint8_t value) { m_bytes.push_back(static_cast<char>(value)); }

// Bytes go least significant first, whatever the host's order: 258 writes 02 01 00 00 00 00 00 00.
// A negative value keeps its two's-complement bits, so -1 writes eight 0xff bytes.
void CJobBytesWriter::putInt(int64_t value) {
  const uint64_t bits = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) m_bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
}

// The double's bits are copied unchanged into an integer and written like one, so NaN, infinities
// and signed zero read back exactly.
void CJobBytesWriter::putDouble(double value) {
  int64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  putInt(bits);
}

// The length comes first, then the raw bytes with no terminator, so a text may contain zero bytes;
// "ab" takes 8 + 2 = 10 bytes.
void CJobBytesWriter::putText(const std::string& text) {
  putInt(static_cast<int64_t>(text.size()));
  m_bytes += text;
}

void CJobBytesWriter::putTexts(const std::vector<std::string>& texts) {
  putInt(static_cast<int64_t>(texts.size()));
  for (const std::string& text : texts) putText(text);
}

// The order of the three lists is the form itself. getTrade reads 17 texts, 14 doubles and 8
// integers in this same order, so a field added or moved here must change there too.
void CJobBytesWriter::putTrade(const CTblTrade& t) {
  for (const std::string& text :
       {t.getTradeID(), t.getAccountID(), t.getOfferID(), t.getInstrument(), t.getBS(),
        t.getKind(), t.getQuoteID(), t.getOpenOrderID(), t.getOpenOrderReqID(),
        t.getCloseOrderID(), t.getCloseOrderReqID(), t.getStopOrderID(), t.getStopOrderReqID(),
        t.getLimitOrderID(), t.getLimitOrderReqID(), t.getLoginId(), t.getReserve()}) {
    putText(text);
  }
  for (double value : {t.getAmount(), t.getOpen(), t.getClose(), t.getStop(), t.getUntTrlMove(),
                       t.getLimit(), t.getHigh(), t.getLow(), t.getPL(), t.getGrossPL(),
                       t.getCom(), t.getInt(), t.getMaxSumPL(), t.getCurSumPL()}) {
    putDouble(value);
  }
  // Times and counts are widened to 64 bits; getTrade narrows them back to time_t and int.
  for (int64_t value :
       {static_cast<int64_t>(t.getOpenTime()), static_cast<int64_t>(t.getCloseTime()),
        static_cast<int64_t>(t.getLowTime()), static_cast<int64_t>(t.getHighTime()),
        static_cast<int64_t>(t.getMaxSumPLTime()), static_cast<int64_t>(t.getStatusKbn()),
        static_cast<int64_t>(t.getMaxSumPLCount()), static_cast<int64_t>(t.getCurSumPLCount())}) {
    putInt(value);
  }
}

// getContext pairs with this order: nine texts, the status, the indicator's three texts and
// TitleSeq, then a value count and each value as a double.
void CJobBytesWriter::putContext(CTblTsContext& c) {
  for (const std::string& text :
       {c.getOrderID(), c.getTradeID(), c.getAccountID(), c.getTradeMethodPeriod(),
        c.getTradeMethodName(), c.getTrailStopPeriod(), c.getTrailStopName(),
        c.getTrailMoveTsName(), c.getLoginId()}) {
    putText(text);
  }
  putInt(c.getStatusKbn());
  const _indicator& indicator = c.getIndicator();
  putText(indicator.Class);
  putText(indicator.Title);
  putText(indicator.Note);
  putInt(indicator.TitleSeq);
  putInt(static_cast<int64_t>(indicator.values.size()));
  for (double value : indicator.values) putDouble(value);
}

// The members are set before the tag is read because getByte goes through take. An empty form
// leaves the reader failed with a kind of 0, which names no JobKind.
CJobBytesReader::CJobBytesReader(const std::string& bytes)
    : m_bytes(bytes), m_at(0), m_ok(true), m_kind(JobKind::kStatement) {
  m_kind = static_cast<JobKind>(getByte());
}

const char* CJobBytesReader::take(size_t count) {
  // Comparing the bytes left with count, instead of adding count to m_at, cannot overflow for a
  // huge count. m_at never passes the size, so the subtraction never wraps. Once the reader has
  // failed, every take fails, even one of zero bytes.
  if (!m_ok || m_bytes.size() - m_at < count) {
    m_ok = false;
    return nullptr;
  }
  const char* at = m_bytes.data() + m_at;
  m_at += count;
  return at;
}

uint8_t CJobBytesReader::getByte() {
  const char* at = take(1);
  return at != nullptr ? static_cast<uint8_t>(*at) : 0;
}

int64_t CJobBytesReader::getInt() {
  const char* at = take(8);
  if (at == nullptr) return 0;
  uint64_t bits = 0;
  // Each byte is cast to uint8_t first, so a char with its top bit set does not sign-extend over
  // the higher bits. Byte i lands in bits 8i to 8i+7, which mirrors putInt.
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(static_cast<uint8_t>(at[i])) << (8 * i);
  return static_cast<int64_t>(bits);
}

double CJobBytesReader::getDouble() {
  const int64_t bits = getInt();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string CJobBytesReader::getText() {
  // A negative length turns into a huge unsigned number here, and the kMaxLength check then fails
  // the reader: -1 becomes 2^64-1, which is above 2^30.
  const uint64_t size = static_cast<uint64_t>(getInt());
  if (size > kMaxLength) m_ok = false;
  const char* at = m_ok ? take(static_cast<size_t>(size)) : nullptr;
  return at != nullptr ? std::string(at, static_cast<size_t>(size)) : std::string();
}

std::vector<std::string> CJobBytesReader::getTexts() {
  const uint64_t count = static_cast<uint64_t>(getInt());
  std::vector<std::string> texts;
  // Each text takes at least its length field: a count beyond the bytes left is damage.
  if (count > (m_bytes.size() - m_at) / 8) m_ok = false;
  // The loop stops at the first failure, so a damaged count cannot keep it pushing empty texts.
  for (uint64_t i = 0; m_ok && i < count; ++i) texts.push_back(getText());
  return texts;
}

CTblTrade* CJobBytesReader::getTrade() {
  // The trade is allocated before any read. A failed reader still returns an object, with empty
  // and zero fields, and the caller owns it either way and must check ok().
  CTblTrade* t = new CTblTrade();
  void (CTblTrade::*texts[])(const char*) = {
      &CTblTrade::setTradeID,        &CTblTrade::setAccountID,      &CTblTrade::setOfferID,
      &CTblTrade::setInstrument,     &CTblTrade::setBS,             &CTblTrade::setKind,
      &CTblTrade::setQuoteID,        &CTblTrade::setOpenOrderID,    &CTblTrade::setOpenOrderReqID,
      &CTblTrade::setCloseOrderID,   &CTblTrade::setCloseOrderReqID, &CTblTrade::setStopOrderID,
      &CTblTrade::setStopOrderReqID, &CTblTrade::setLimitOrderID,   &CTblTrade::setLimitOrderReqID,
      &CTblTrade::setLoginId,        &CTblTrade::setReserve};
  // The temporary from getText lives until the end of the full expression, so its c_str() stays
  // valid for the setter call.
  for (auto set : texts) (t->*set)(getText().c_str());
  void (CTblTrade::*doubles[])(double) = {
      &CTblTrade::setAmount, &CTblTrade::setOpen,  &CTblTrade::setClose,   &CTblTrade::setStop,
      &CTblTrade::setUntTrlMove, &CTblTrade::setLimit, &CTblTrade::setHigh, &CTblTrade::setLow,
      &CTblTrade::setPL,     &CTblTrade::setGrossPL, &CTblTrade::setCom,   &CTblTrade::setInt,
      &CTblTrade::setMaxSumPL, &CTblTrade::setCurSumPL};
  for (auto set : doubles) (t->*set)(getDouble());
  t->setOpenTime(static_cast<time_t>(getInt()));
  t->setCloseTime(static_cast<time_t>(getInt()));
  t->setLowTime(static_cast<time_t>(getInt()));
  t->setHighTime(static_cast<time_t>(getInt()));
  t->setMaxSumPLTime(static_cast<time_t>(getInt()));
  t->setStatusKbn(static_cast<int>(getInt()));
  t->setMaxSumPLCount(static_cast<int>(getInt()));
  t->setCurSumPLCount(static_cast<int>(getInt()));
  return t;
}

CTblTsContext* CJobBytesReader::getContext() {
  CTblTsContext* c = new CTblTsContext();
  void (CTblTsContext::*texts[])(const char*) = {
      &CTblTsContext::setOrderID,         &CTblTsContext::setTradeID,
      &CTblTsContext::setAccountID,       &CTblTsContext::setTradeMethodPeriod,
      &CTblTsContext::setTradeMethodName, &CTblTsContext::setTrailStopPeriod,
      &CTblTsContext::setTrailStopName,   &CTblTsContext::setTrailMoveTsName,
      &CTblTsContext::setLoginId};
  for (auto set : texts) (c->*set)(getText().c_str());
  c->setStatusKbn(static_cast<int>(getInt()));
  // Values are appended through the reference to the new context's own indicator.
  _indicator& indicator = c->getIndicator();
  indicator.Class = getText();
  indicator.Title = getText();
  indicator.Note = getText();
  indicator.TitleSeq = static_cast<int32_t>(getInt());
  const uint64_t count = static_cast<uint64_t>(getInt());
  // Each value takes eight bytes, so a count above the bytes left divided by 8 cannot fit: with 16
  // bytes left, at most 2 values are allowed.
  if (count > (m_bytes.size() - m_at) / 8) m_ok = false;
  for (uint64_t i = 0; m_ok && i < count; ++i) indicator.values.push_back(getDouble());
  return c;
}
