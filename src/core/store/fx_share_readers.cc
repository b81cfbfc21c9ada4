// The shared-memory readers: copy a block's slots under its semaphore, then turn every slot
// holding a complete JSON object back into a record, after the semaphore is released; and
// whether the offer block read still has a live writer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>

#include "core/records/json_value.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_share.h"

namespace {

// Slot width and slot count of the block that holds records of T.
template <typename T>
struct ShmSlots;
template <>
struct ShmSlots<CTblAccount> {
  static constexpr int width = CFxShare::kAccountWidth;
  static constexpr int slots = CFxShare::kAccountSlots;
};
template <>
struct ShmSlots<CTblOffer> {
  static constexpr int width = CFxShare::kOfferWidth;
  static constexpr int slots = CFxShare::kOfferSlots;
};
template <>
struct ShmSlots<CTblTrade> {
  static constexpr int width = CFxShare::kTradeWidth;
  static constexpr int slots = CFxShare::kTradeSlots;
};
template <>
struct ShmSlots<CTblPriceBar> {
  static constexpr int width = CFxShare::kPriceBarWidth;
  static constexpr int slots = CFxShare::kPriceBarSlots;
};

// A six-digit count field as a number; 0 for anything that is not a decimal number.
int countOf(const char* field) {
  char text[CFxShare::kNumWidth + 1];
  memcpy(text, field, CFxShare::kNumWidth);
  text[CFxShare::kNumWidth] = '\0';
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  if (end == text || value < 0) return 0;
  return static_cast<int>(value);
}

// A record of T from one slot; null when the slot holds no complete JSON object of T.
template <typename T>
T* recordOf(const char* slot, int width) {
  picojson::value value;
  if (!parseJsonText(value, slot, slot + width).empty() || !value.is<picojson::object>()) {
    return nullptr;
  }
  try {
    return new T(value.get<picojson::object>());
  } catch (const std::exception&) {
    // A member is missing or of another type: the slot is skipped.
    return nullptr;
  }
}

}  // namespace

bool CFxShare::takeLock(CShareMemory* shm, SHM_RAED_LOCK lock) {
  return lock == SHM_LOCK_TRY ? shm->tryLock() : shm->lock();
}

template <typename T>
int CFxShare::readData(CShareMemory* shm, int dataOffset, int count, std::vector<T*>& records,
                       SHM_RAED_LOCK lock) {
  const int width = ShmSlots<T>::width;
  if (shm == nullptr || !shm->isOpen() || dataOffset < 0) return 0;
  if (!takeLock(shm, lock)) return 0;

  char field[kNumWidth];
  if (shm->read(0, field, kNumWidth, false) != 0) {
    shm->unlock();
    return 0;
  }
  // A count beyond the block's slots (a damaged or foreign block) is cut to them.
  int num = std::min(countOf(field), ShmSlots<T>::slots);
  if (num < 1) {
    shm->unlock();
    return 0;
  }
  int first = 0;
  int k = num;
  if (count >= 1 && count <= num) {
    first = num - count;
    k = count;
  }
  const size_t bytes = static_cast<size_t>(k) * width;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[bytes]);
  int copied = buffer ? shm->read(kHeadSize + dataOffset + static_cast<unsigned long>(width) * first,
                                  buffer.get(), bytes, false)
                      : -1;
  shm->unlock();
  if (copied != 0) return 0;

  for (int i = 0; i < k; ++i) {
    T* record = recordOf<T>(buffer.get() + static_cast<size_t>(i) * width, width);
    if (record != nullptr) records.push_back(record);
  }
  return k;
}

template int CFxShare::readData<CTblAccount>(CShareMemory*, int, int, std::vector<CTblAccount*>&,
                                             SHM_RAED_LOCK);
template int CFxShare::readData<CTblOffer>(CShareMemory*, int, int, std::vector<CTblOffer*>&,
                                           SHM_RAED_LOCK);
template int CFxShare::readData<CTblTrade>(CShareMemory*, int, int, std::vector<CTblTrade*>&,
                                           SHM_RAED_LOCK);
template int CFxShare::readData<CTblPriceBar>(CShareMemory*, int, int,
                                              std::vector<CTblPriceBar*>&, SHM_RAED_LOCK);

long CFxShare::readServerTime(SHM_RAED_LOCK lock) {
  if (!m_shmOffer.isOpen()) return 0;
  char field[kServerTimeWidth];
  int copied = lock == SHM_LOCK_TRY
                   ? m_shmOffer.tryRead(kServerTimeAt, field, kServerTimeWidth, true)
                   : m_shmOffer.read(kServerTimeAt, field, kServerTimeWidth, true);
  if (copied != 0) return 0;
  int i = 0;
  while (i < kServerTimeWidth && field[i] == ' ') ++i;
  long value = 0;
  for (; i < kServerTimeWidth && field[i] >= '0' && field[i] <= '9'; ++i) {
    const int digit = field[i] - '0';
    // Another process writes the field: a value past long is as unreadable as garbage.
    if (value > (std::numeric_limits<long>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

bool CFxShare::offerWriterRuns() const {
  if (!m_shmOffer.isOpen()) return true;
  // The probe opens a descriptor of its own, so it never trades away a lock this process holds
  // as the writer; a block that vanished counts as written, as nothing can be told of it.
  const std::string block = m_shmOffer.getShmName().substr(std::strlen("shm."));
  return CShareMemory::presence(block) != CShareMemory::kPresent;
}

int CFxShare::readOffers(std::vector<CTblOffer*>& offers, SHM_RAED_LOCK lock) {
  return readData(&m_shmOffer, kOfferIndexSize, -1, offers, lock);
}

int CFxShare::readAccounts(std::vector<CTblAccount*>& accounts, SHM_RAED_LOCK lock) {
  return readData(&m_shmAccount, 0, -1, accounts, lock);
}

int CFxShare::readTrades(std::vector<CTblTrade*>& trades, SHM_RAED_LOCK lock) {
  return readData(&m_shmTrade, 0, -1, trades, lock);
}

int CFxShare::readPriceBars(const std::string& symbol, const std::string& period, int count,
                            std::vector<CTblPriceBar*>& bars, SHM_RAED_LOCK lock) {
  auto it = m_mapShmPriceBar.find(symbol + period);
  if (it == m_mapShmPriceBar.end()) return 0;
  return readData(it->second, 0, count, bars, lock);
}

std::string CFxShare::openPriceBarBlock(const std::string& symbol,
                                        const std::string& period) const {
  auto it = m_mapShmPriceBar.find(symbol + period);
  if (it == m_mapShmPriceBar.end() || !it->second->isOpen()) return "";
  return it->second->getShmName();
}

int CFxShare::getShmBlockCount(CShareMemory* shm, bool lock) {
  if (shm == nullptr) return 0;
  char field[kNumWidth];
  if (shm->read(0, field, kNumWidth, lock) != 0) return 0;
  return countOf(field);
}
