// The shared-memory publisher: opening and filling the blocks, the change queue and its
// writer thread, and the direct writers of the server time and the price bars.
#include "core/store/fx_share.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/config_file.h"
#include "common/ext_fun.h"
#include "common/shm_element.h"
#include "common/shm_plan.h"
#include "common/tag.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"

namespace {

// How often and how far apart a writer's lock refused at start is asked for again.
constexpr int kClaimRetries = 10;
constexpr unsigned long kClaimRetryMs = 20;

// A slot image: the text from its first byte, cut or padded with spaces to the width.
std::string slotImage(const std::string& text, int width) {
  std::string image(static_cast<size_t>(width), ' ');
  image.replace(0, std::min(text.size(), image.size()), text, 0, std::min(text.size(), image.size()));
  return image;
}

// The six-digit count or width field.
std::string numField(int value) { return CExtFun::getFormatId(value, CFxShare::kNumWidth); }

// The position a queued text starts with; -1 when it is not six digits.
int readNum(const char* text) {
  int value = 0;
  for (int i = 0; i < CFxShare::kNumWidth; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Holds a block's semaphore for a scope when it was obtained.
class ShmHold {
 public:
  explicit ShmHold(CShareMemory& shm) : m_shm(shm), m_bHeld(shm.lock()) {}
  ~ShmHold() {
    if (m_bHeld) m_shm.unlock();
  }
  ShmHold(const ShmHold&) = delete;
  ShmHold& operator=(const ShmHold&) = delete;
  bool held() const { return m_bHeld; }

 private:
  CShareMemory& m_shm;
  bool m_bHeld;
};

// Holds the store's container lock of the kind of record a change carries (accounts, offers
// or open trades) for a scope; nothing without a store or for other kinds.
class StoreHold {
 public:
  StoreHold(CFxData* data, MsgQueueType type) : m_pData(data), m_unlock(nullptr) {
    if (data == nullptr) return;
    switch (type) {
      case MQ_TYPE_ACCOUNT_CHG:
        data->lockAccounts();
        m_unlock = &CFxData::unlockAccounts;
        break;
      case MQ_TYPE_OFFER_CHG:
        data->lockOffers();
        m_unlock = &CFxData::unlockOffers;
        break;
      case MQ_TYPE_TRADE_NEW:
      case MQ_TYPE_TRADE_CHG:
      case MQ_TYPE_TRADE_DEL:
        data->lockOpenTrades();
        m_unlock = &CFxData::unlockOpenTrades;
        break;
      default:
        break;
    }
  }
  ~StoreHold() {
    if (m_unlock != nullptr) (m_pData->*m_unlock)();
  }
  StoreHold(const StoreHold&) = delete;
  StoreHold& operator=(const StoreHold&) = delete;

 private:
  CFxData* m_pData;
  void (CFxData::*m_unlock)();
};

// The refusal of a block another publisher writes, named by its segment.
std::string takenText(const std::string& shmName, const std::string& kind) {
  return "Shared-memory block [" + shmName + "] is already written by another publisher. " +
         CFxShare::takenAdvice(kind);
}

// The refusal of an offer block to read that nobody made, naming the offer blocks that exist:
// the name may be what is wrong.
std::string missingText(const std::string& shmName) {
  std::string text = "Shared-memory block [" + shmName +
                     "] does not exist: the live daemon that writes it must run first.";
  const std::vector<std::string> others = CShareMemory::existing(
      CFxShare::kOfferSize, CFxShare::kNumWidth, numField(CFxShare::kOfferWidth));
  if (others.empty()) return text;
  std::string list;
  for (const std::string& name : others) list += (list.empty() ? "" : ", ") + name;
  return text + " Offer blocks that exist: " + list +
         "; to read one of them, give its name without \"shm.\" to the offer element's name "
         "attribute.";
}

// The refusal of a block whose presence cannot be told; errno says why.
std::string unknownText(const std::string& shmName) {
  return "Shared-memory block [" + shmName + "] cannot be examined: " + strerror(errno) + ".";
}

}  // namespace

CFxShare::CFxShare(CConfigFile* config, CFxData* data)
    : m_pConfigInfo(config),
      m_pLogger(data != nullptr ? data->getLogger() : nullptr),
      m_pFxData(data),
      m_csMsgQueue(true),
      m_pShareThread(new CThread(ThreadFunAttr{&CFxShare::threadFuncMqImpl, this})) {}

CFxShare::CFxShare() : CFxShare(nullptr, nullptr) {}

CFxShare::~CFxShare() {
  delete m_pShareThread;
  for (auto& entry : m_mapShmPriceBar) delete entry.second;
  m_mapShmPriceBar.clear();
  // Texts the writer never reached.
  CSectionLock hold(m_csMsgQueue);
  for (MsgElement<MsgQueueType>& element : m_dqMsgQueue) free(element.data);
  m_dqMsgQueue.clear();
}

// ---- Life cycle ----

std::vector<CFxShare::Block> CFxShare::configuredBlocks(const CConfigFile& config,
                                                     const std::string& accountId) {
  std::vector<Block> blocks;
  for (const ShmBlockPlan& plan : shmBlockPlan(config, accountId)) {
    unsigned long size = kPriceBarSize;
    if (plan.kind == CTblAccount::getCaption()) {
      size = kAccountSize;
    } else if (plan.kind == CTblOffer::getCaption()) {
      size = kOfferSize;
    } else if (plan.kind == CTblTrade::getCaption()) {
      size = kTradeSize;
    }
    blocks.push_back({plan.kind, plan.name, size, plan.readOnly, plan.barKey});
  }
  return blocks;
}

std::string CFxShare::refuseStart(const CConfigFile& config) {
  const std::vector<Block> blocks = configuredBlocks(config, config.getAccountId());
  for (const Block& block : blocks) {
    if (block.readOnly) continue;
    const CShareMemory::Presence presence = CShareMemory::presence(block.name);
    if (presence == CShareMemory::kClaimed) return takenText("shm." + block.name, block.kind);
    if (presence == CShareMemory::kUnknown) return unknownText("shm." + block.name);
  }
  bool offer = false;
  for (const Block& block : blocks) {
    if (block.kind != CTblOffer::getCaption()) continue;
    offer = true;
    if (!block.readOnly) continue;
    const CShareMemory::Presence presence = CShareMemory::presence(block.name);
    if (presence == CShareMemory::kAbsent) return missingText("shm." + block.name);
    if (presence == CShareMemory::kUnknown) return unknownText("shm." + block.name);
  }
  if (!offer && config.getTradeToolApi() == "order2virtual") {
    return "A paper account (order2virtual) trades on the prices of an offer block, and this "
           "one opens none: add <b shared=\"read\" name=\"...\">offer</b> to "
           "tradetool/option/shm, named as the live daemon's offer block.";
  }
  return "";
}

int CFxShare::start() {
  std::string accountId = m_pFxData != nullptr ? m_pFxData->getActiveAccountId() : "";
  std::vector<CShareMemory*> opened;
  const std::vector<Block> blocks =
      m_pConfigInfo != nullptr ? configuredBlocks(*m_pConfigInfo, accountId) : std::vector<Block>();
  for (const Block& spec : blocks) {
    CShareMemory* block = &m_shmOffer;
    if (spec.kind == CTblAccount::getCaption()) {
      block = &m_shmAccount;
    } else if (spec.kind == CTblTrade::getCaption()) {
      block = &m_shmTrade;
    } else if (spec.kind == CTblPriceBar::getCaption()) {
      if (m_mapShmPriceBar.count(spec.barKey) != 0) continue;
      block = new CShareMemory();
      m_mapShmPriceBar[spec.barKey] = block;
    }
    logOpenResult(block->open(spec.name, spec.size, spec.readOnly, true), block);
    opened.push_back(block);
  }
  // Reading offers nobody publishes would trade on nothing: the start fails (logged at open).
  const bool missing = m_shmOffer.isReadOnly() && m_shmOffer.isMissing();
  if (m_shmOffer.isOpen() && m_shmOffer.isReadOnly() && !offerWriterRuns()) tellNoWriter();
  if (!claimWritableBlocks(opened) || missing) return -1;
  initShm();
  return m_pShareThread->_start() == 0 ? 0 : -1;
}

bool CFxShare::claimWritableBlocks(const std::vector<CShareMemory*>& blocks) {
  // Every start claims in the same order and stops at its first refusal, so two starts at
  // once cannot each win some of the blocks: the one that takes the first takes them all.
  std::vector<CShareMemory*> writable;
  for (CShareMemory* block : blocks) {
    if (!block->isReadOnly()) writable.push_back(block);
  }
  std::sort(writable.begin(), writable.end(), [](const CShareMemory* a, const CShareMemory* b) {
    return a->getShmName() < b->getShmName();
  });
  for (size_t at = 0; at < writable.size(); ++at) {
    CShareMemory* block = writable[at];
    bool taken = block->isOpen() && block->claim() == 0;
    // A reader asking whether the block has a writer holds it shared for a moment: a refusal
    // is tried again for a while before another publisher is believed.
    for (int i = 0; !taken && block->isOpen() && errno == EWOULDBLOCK && i < kClaimRetries; ++i) {
      vwin::Sleep(kClaimRetryMs);
      taken = block->claim() == 0;
    }
    if (taken) continue;
    if (m_pLogger == nullptr) return false;
    if (!block->isOpen()) {
      // Trading on would leave its readers with the last run's records.
      m_pLogger->error("[CFxShare::start] Shared-memory block [" + block->getShmName() +
                       "] cannot be opened for writing, so its readers would see stale "
                       "records. The log says why above.");
    } else if (errno == EWOULDBLOCK) {
      m_pLogger->error("[CFxShare::start] " + takenText(block->getShmName(), kindOf(block)));
    } else {
      m_pLogger->error("[CFxShare::start] Shared-memory block [" + block->getShmName() +
                       "] cannot be locked for writing.\n" + CExtFun::getLastError());
    }
    // The rest are only looked at, so that every block another publisher writes is named.
    for (++at; at < writable.size(); ++at) {
      const std::string name = writable[at]->getShmName();
      if (CShareMemory::presence(name.substr(4)) != CShareMemory::kClaimed) continue;
      m_pLogger->error("[CFxShare::start] " + takenText(name, kindOf(writable[at])));
    }
    return false;
  }
  return true;
}

std::string CFxShare::kindOf(const CShareMemory* block) const {
  if (block == &m_shmOffer) return CTblOffer::getCaption();
  if (block == &m_shmAccount) return CTblAccount::getCaption();
  if (block == &m_shmTrade) return CTblTrade::getCaption();
  return CTblPriceBar::getCaption();
}

void CFxShare::tellNoWriter() {
  const std::string text = "[CFxShare::start] Shared-memory block [" + m_shmOffer.getShmName() +
                           "] has no live daemon writing it: it holds what a daemon that "
                           "stopped left there, and its prices stand still. Start the live "
                           "daemon that writes it; this run goes on.";
  if (m_pLogger != nullptr) m_pLogger->warn(text);
  // On the terminal too: whoever starts the run sees it now, not in the log later.
  fprintf(stderr, "quillmar: %s\n", text.c_str());
  fflush(stderr);
}

std::string CFxShare::takenAdvice(const std::string& kind) {
  if (kind == CTblOffer::getCaption()) {
    return "Give this daemon's offer block another name (the name attribute of its offer "
           "element), or stop the other one.";
  }
  if (kind == CTblAccount::getCaption() || kind == CTblTrade::getCaption()) {
    return "Account and trade blocks are named after the account: one daemon per account on "
           "a machine writes them. Stop the other one.";
  }
  return "Price-bar blocks take no name (pricebar.<SYMBOL><period>): one daemon on a machine "
         "writes the bars of a symbol and period. Read them from that daemon (shared=\"read\"), "
         "or stop it.";
}

int CFxShare::removeCreatedBlocks() {
  int removed = m_shmAccount.removeCreated() + m_shmOffer.removeCreated() +
                m_shmTrade.removeCreated();
  for (auto& entry : m_mapShmPriceBar) removed += entry.second->removeCreated();
  return removed;
}

int CFxShare::initShm() {
  if (m_pFxData == nullptr) return 0;
  CFxData& data = *m_pFxData;

  if (m_shmAccount.isOpen() && !m_shmAccount.isReadOnly()) {
    std::string image(kAccountSize, ' ');
    image.replace(0, kHeadSize,
                  numField(static_cast<int>(data.m_vecAccounts.size())) + numField(kAccountWidth));
    for (CTblAccount* account : data.m_vecAccounts) {
      if (account == nullptr || account->getPos() < 0 || account->getPos() >= kAccountSlots) continue;
      image.replace(kHeadSize + kAccountWidth * account->getPos(), kAccountWidth,
                    slotImage(account->toJsonText(), kAccountWidth));
    }
    writeWhole(m_shmAccount, image);
  }

  if (m_shmOffer.isOpen() && !m_shmOffer.isReadOnly()) {
    std::string image(kOfferSize, ' ');
    image.replace(0, kHeadSize,
                  numField(static_cast<int>(data.m_mapOffers.size())) + numField(kOfferWidth));
    std::string index = "{";
    int taken = 0;
    for (auto& entry : data.m_mapOffers) {
      if (taken++ >= kOfferSlots) break;
      CTblOffer* offer = entry.second;
      if (offer == nullptr) continue;
      if (offer->getPos() >= 0 && offer->getPos() < kOfferSlots) {
        image.replace(kHeadSize + kOfferIndexSize + kOfferWidth * offer->getPos(), kOfferWidth,
                      slotImage(offer->toJsonText(), kOfferWidth));
      }
      index += offer->getIndexText() + ",";
    }
    index += "}";
    CExtFun::replace(index, ",}", "}");
    image.replace(kHeadSize, kOfferIndexSize, slotImage(index, kOfferIndexSize));
    writeWhole(m_shmOffer, image);
  }

  if (m_shmTrade.isOpen() && !m_shmTrade.isReadOnly()) {
    std::string image(kTradeSize, ' ');
    image.replace(0, kHeadSize,
                  numField(static_cast<int>(data.m_mapOpenTrades.size())) + numField(kTradeWidth));
    int taken = 0;
    for (auto& entry : data.m_mapOpenTrades) {
      if (taken++ >= kTradeSlots) break;
      CTblTrade* trade = entry.second;
      if (trade == nullptr || trade->getPos() < 0 || trade->getPos() >= kTradeSlots) continue;
      image.replace(kHeadSize + kTradeWidth * trade->getPos(), kTradeWidth,
                    slotImage(trade->toJsonText(), kTradeWidth));
    }
    writeWhole(m_shmTrade, image);
  }

  for (auto& entry : m_mapShmPriceBar) {
    CShareMemory* block = entry.second;
    if (!block->isOpen() || block->isReadOnly()) continue;
    std::string image(kPriceBarSize, ' ');
    image.replace(0, kHeadSize, numField(0) + numField(kPriceBarWidth));
    writeWhole(*block, image);
  }
  return 0;
}

vwin::HANDLE CFxShare::getMqImplTerminateEvent() { return m_pShareThread->m_hFinishEvent; }

void CFxShare::endShareThread() { m_pShareThread->terminate(); }

void CFxShare::setShmTimeout(long ms) {
  m_shmAccount.setTimeout(ms);
  m_shmOffer.setTimeout(ms);
  m_shmTrade.setTimeout(ms);
  for (auto& entry : m_mapShmPriceBar) entry.second->setTimeout(ms);
}

// ---- Configuration checks ----

bool CFxShare::isOpenShm(const char* caption, CTag* tag) {
  if (tag == nullptr || caption == nullptr || tag->m_sValue != caption) return false;
  return shmElementOpens(*tag);
}

bool CFxShare::shmIsReadonly(CTag* tag) { return tag == nullptr || shmElementIsRead(*tag); }

void CFxShare::logOpenResult(int result, CShareMemory* shm) {
  if (m_pLogger == nullptr || shm == nullptr) return;
  if (result == 0) {
    m_pLogger->debug("[" + shm->getShmName() + "]: Semaphore and ShareMemory open ok.");
  } else if (shm == &m_shmOffer && shm->isReadOnly() && shm->isMissing()) {
    m_pLogger->error("[CFxShare::start] " + missingText(shm->getShmName()));
  } else if (kindOf(shm) == CTblPriceBar::getCaption() && shm->isReadOnly() && shm->isMissing()) {
    // The block's name says which symbol and period; the terminal shows only this line.
    m_pLogger->error("[CFxShare::start] Shared-memory block [" + shm->getShmName() +
                     "] does not exist: the live daemon that writes the price bars must deal "
                     "this symbol and period (its instrument and rate masters), or this daemon "
                     "must take its bars from elsewhere (tradetool/option/pricebar/source, "
                     "without <b shared=\"read\">pricebar</b>).");
  } else if (!shm->semIsOpen() && !shm->isMissing()) {
    m_pLogger->error("[" + shm->getShmName() + "]: Semaphore open error.\n" + CExtFun::getLastError());
  } else {
    m_pLogger->error("[" + shm->getShmName() + "]: ShareMemory open error.\n" +
                     CExtFun::getLastError());
  }
}

// ---- Queries ----

bool CFxShare::shmIsOpen() {
  return m_shmAccount.isOpen() || m_shmOffer.isOpen() || m_shmTrade.isOpen();
}

bool CFxShare::offerIsWritable() { return m_shmOffer.isOpen() && !m_shmOffer.isReadOnly(); }

bool CFxShare::shmIsReadOnly(const std::string& caption, const std::string& symbol,
                             const std::string& period) {
  if (caption == CTblPriceBar::getCaption()) {
    auto it = m_mapShmPriceBar.find(symbol + period);
    return it == m_mapShmPriceBar.end() || it->second->isReadOnly();
  }
  if (caption == CTblAccount::getCaption()) return m_shmAccount.isReadOnly();
  if (caption == CTblOffer::getCaption()) return m_shmOffer.isReadOnly();
  if (caption == CTblTrade::getCaption()) return m_shmTrade.isReadOnly();
  return true;
}

// ---- Writers ----

void CFxShare::addMsg(MsgQueueType type, void* record) {
  CTblBase* base = static_cast<CTblBase*>(record);
  if (base == nullptr) return;
  // The store renumbers positions under this lock (a removed open trade moves the ones behind
  // it down): position and text are read and queued as of one moment of the store, so the
  // writer applies them in the order the store changed.
  StoreHold store(m_pFxData, type);
  if (base->getPos() < 0) return;
  std::string text;
  switch (type) {
    case MQ_TYPE_ACCOUNT_CHG:
      if (!m_shmAccount.isOpen() || m_shmAccount.isReadOnly()) return;
      text = numField(base->getPos()) + base->toJsonText();
      break;
    case MQ_TYPE_OFFER_CHG:
      if (!offerIsWritable()) return;
      text = numField(base->getPos()) + base->toJsonText();
      break;
    case MQ_TYPE_TRADE_NEW:
    case MQ_TYPE_TRADE_CHG:
      if (!m_shmTrade.isOpen() || m_shmTrade.isReadOnly()) return;
      text = numField(base->getPos()) + base->toJsonText();
      break;
    case MQ_TYPE_TRADE_DEL:
      if (!m_shmTrade.isOpen() || m_shmTrade.isReadOnly()) return;
      // The count of now, not of when the writer gets to it: a second removal queued
      // behind this one must not change what this one moves.
      text = numField(base->getPos()) +
             numField(m_pFxData != nullptr ? m_pFxData->getOpenTradesSize(true) : 0);
      break;
    default:
      return;
  }
  char* copy = strdup(text.c_str());
  if (copy == nullptr) return;
  CSectionLock hold(m_csMsgQueue);
  m_dqMsgQueue.push_back(MsgElement<MsgQueueType>{type, copy});
}

int CFxShare::writeServerTime(long serverTime) {
  if (!offerIsWritable()) return -1;
  std::string field = slotImage(CExtFun::llngToStr(serverTime), kServerTimeWidth);
  return m_shmOffer.write(kServerTimeAt, field.data(), field.size(), true) == 0 ? 0 : -1;
}

int CFxShare::writePriceBars(const std::string& symbol, const std::string& period,
                             std::vector<CTblPriceBar*>& bars) {
  const int n = static_cast<int>(bars.size());
  if (n == 0) return 0;
  auto it = m_mapShmPriceBar.find(symbol + period);
  if (it == m_mapShmPriceBar.end() || !it->second->isOpen() || it->second->isReadOnly()) return 0;
  CShareMemory& shm = *it->second;

  // Only the newest bars that fit are ever written.
  const int first = std::max(0, n - kPriceBarSlots);
  const int take = n - first;
  std::string images;
  try {
    images.reserve(static_cast<size_t>(take) * kPriceBarWidth);
    for (int i = first; i < n; ++i) {
      images += slotImage(bars[i] != nullptr ? bars[i]->toJsonText() : "", kPriceBarWidth);
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }

  ShmHold hold(shm);
  if (!hold.held()) return 0;
  // Inside the hold every access goes without the lock flag: the semaphore is not recursive.
  char field[kNumWidth + 1] = {0};
  int cnt = shm.read(0, field, kNumWidth, false) == 0 ? std::max(0, atoi(field)) : 0;
  cnt = std::min(cnt, kPriceBarSlots);

  int total = std::min(cnt + take, kPriceBarSlots);
  if (cnt + take <= kPriceBarSlots) {
    shm.write(kHeadSize + static_cast<unsigned long>(kPriceBarWidth) * cnt, images.data(),
              images.size(), false);
  } else {
    int keep = kPriceBarSlots - take;  // old bars that stay, moved to slots 0 .. keep - 1
    if (keep > 0) {
      unsigned long end = kHeadSize + static_cast<unsigned long>(kPriceBarWidth) * cnt;
      unsigned long begin = kHeadSize + static_cast<unsigned long>(kPriceBarWidth) * (cnt - keep);
      shm.shift(end, begin, begin - kHeadSize, false);
    }
    shm.write(kHeadSize + static_cast<unsigned long>(kPriceBarWidth) * keep, images.data(),
              images.size(), false);
  }
  std::string count = numField(total);
  shm.write(0, count.data(), kNumWidth, false);
  return n;
}

void* CFxShare::threadFuncMqImpl(void* self) {
  // Nothing may leave a thread function; a failure ends the writer like the exit event.
  try {
    static_cast<CFxShare*>(self)->threadFuncMqImpl();
  } catch (...) {
  }
  return nullptr;
}

void CFxShare::threadFuncMqImpl() {
  if (m_pLogger != nullptr) {
    m_pLogger->debug("[FxShare::threadFuncMqImpl] FxShare::MsgQueue thread begin ...");
  }
  if (!shmIsOpen()) {
    if (m_pLogger != nullptr) {
      m_pLogger->debug("[FxShare::threadFuncMqImpl] Share memory is not all opened.");
    }
  } else {
    vwin::HANDLE exitEvent = m_pFxData != nullptr ? m_pFxData->getExitSignal() : nullptr;
    bool exiting = false;
    while (true) {
      MsgElement<MsgQueueType> element{MQ_TYPE_HALT, nullptr};
      bool found = false;
      {
        CSectionLock hold(m_csMsgQueue);
        if (!m_dqMsgQueue.empty()) {
          element = m_dqMsgQueue.front();
          m_dqMsgQueue.pop_front();
          found = true;
        }
      }
      if (!found) {
        if (exiting) break;
        if (exitEvent == nullptr) {
          vwin::Sleep(10);
          continue;
        }
        // Changes queued during the wait are still written: the queue is looked at once more.
        if (vwin::WaitForSingleObject(exitEvent, 10) == vwin::WAIT_OBJECT_0) exiting = true;
        continue;
      }
      applyMsg(element.type, static_cast<const char*>(element.data));
      free(element.data);
    }
  }
  if (m_pLogger != nullptr) {
    m_pLogger->debug("[FxShare::threadFuncMqImpl] FxShare::MsgQueue thread end.");
  }
}

// ---- Helpers ----

void CFxShare::applyMsg(MsgQueueType type, const char* text) {
  if (text == nullptr || strlen(text) < static_cast<size_t>(kNumWidth)) return;
  const int pos = readNum(text);
  if (pos < 0) return;
  const std::string record = text + kNumWidth;
  switch (type) {
    case MQ_TYPE_ACCOUNT_CHG:
      if (pos < kAccountSlots) {
        writeSlot(m_shmAccount, kHeadSize + kAccountWidth * pos, record, kAccountWidth, true);
      }
      break;
    case MQ_TYPE_OFFER_CHG:
      if (pos < kOfferSlots) {
        writeSlot(m_shmOffer, kHeadSize + kOfferIndexSize + kOfferWidth * pos, record,
                  kOfferWidth, true);
      }
      break;
    case MQ_TYPE_TRADE_NEW:
    case MQ_TYPE_TRADE_CHG: {
      if (pos >= kTradeSlots) break;
      ShmHold hold(m_shmTrade);
      if (!hold.held()) break;
      writeSlot(m_shmTrade, kHeadSize + kTradeWidth * pos, record, kTradeWidth, false);
      if (type == MQ_TYPE_TRADE_NEW) {
        std::string count = numField(pos + 1);
        m_shmTrade.write(0, count.data(), kNumWidth, false);
      }
      break;
    }
    case MQ_TYPE_TRADE_DEL: {
      const int n = record.size() >= static_cast<size_t>(kNumWidth) ? readNum(record.c_str()) : -1;
      if (pos >= kTradeSlots || n < 0) break;
      // Slots pos + 1 .. n held the trades behind the removed one; they move down by one.
      const int endSlot = std::min(n + 1, kTradeSlots);
      ShmHold hold(m_shmTrade);
      if (!hold.held()) break;
      if (pos + 1 < endSlot) {
        m_shmTrade.shift(kHeadSize + static_cast<unsigned long>(kTradeWidth) * endSlot,
                         kHeadSize + static_cast<unsigned long>(kTradeWidth) * (pos + 1),
                         kTradeWidth, false);
      }
      if (n >= kTradeSlots) {
        // The trade that moved down into the last slot was never published there: blank the
        // slot rather than show the trade before it twice.
        writeSlot(m_shmTrade, kHeadSize + static_cast<unsigned long>(kTradeWidth) * (kTradeSlots - 1),
                  "", kTradeWidth, false);
      }
      std::string field = numField(std::min(n, kTradeSlots));
      m_shmTrade.write(0, field.data(), kNumWidth, false);
      break;
    }
    default:
      break;
  }
}

void CFxShare::writeWhole(CShareMemory& shm, const std::string& image) {
  shm.write(0, image.data(), image.size(), true);
}

void CFxShare::writeSlot(CShareMemory& shm, unsigned long offset, const std::string& text,
                         int width, bool lock) {
  std::string image = slotImage(text, width);
  shm.write(offset, image.data(), image.size(), lock);
}
