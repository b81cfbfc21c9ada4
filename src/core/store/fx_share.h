// Publication of part of the store to other processes through named shared-memory blocks:
// accounts, offers with their index and the server time, open trades, and one rolling
// price-bar history per dealt instrument and period. Every block is ASCII text: a 12-byte
// header (count and slot width, six digits each) and fixed-width slots of JSON texts padded
// with spaces. Changes reach the blocks through a queue and one writer thread; the readers
// turn the blocks back into records.
#ifndef QUILLMAR_CORE_STORE_FX_SHARE_H_
#define QUILLMAR_CORE_STORE_FX_SHARE_H_

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "common/critical_section.h"
#include "common/logger.h"
#include "common/msg_queue_type.h"
#include "common/share_memory.h"
#include "common/thread.h"
#include "common/win_event.h"
#include "core/store/msg_element.h"

class CConfigFile;
class CFxData;
class CTag;
class CTblAccount;
class CTblOffer;
class CTblTrade;
class CTblPriceBar;

class CFxShare {
 public:
  // How a reader takes a block's semaphore; any value but SHM_LOCK_TRY waits.
  enum SHM_RAED_LOCK { SHM_LOCK_TRY = 0, SHM_LOCK_WAIT = 1 };

  // Block geometry: header, then slots (the offer block has its index before them and the
  // server time after them).
  static constexpr int kHeadSize = 12;
  static constexpr int kNumWidth = 6;
  static constexpr int kAccountSlots = 5;
  static constexpr int kAccountWidth = 360;
  static constexpr unsigned long kAccountSize = 1812;
  static constexpr int kOfferSlots = 200;
  static constexpr int kOfferWidth = 300;
  static constexpr int kOfferIndexSize = 4000;
  static constexpr unsigned long kOfferSize = 64032;
  static constexpr unsigned long kServerTimeAt = 64012;
  static constexpr int kServerTimeWidth = 20;
  static constexpr int kTradeSlots = 200;
  static constexpr int kTradeWidth = 570;
  static constexpr unsigned long kTradeSize = 114012;
  static constexpr int kPriceBarSlots = 540;
  static constexpr int kPriceBarWidth = 320;
  static constexpr unsigned long kPriceBarSize = 172812;

  // Keeps both pointers and the store's logger; creates the writer thread, not started.
  CFxShare(CConfigFile* config, CFxData* data);
  // The same without configuration, logger or store.
  CFxShare();
  // Joins the writer thread, unmaps every block (the segments stay) and frees queued texts.
  ~CFxShare();
  CFxShare(const CFxShare&) = delete;
  CFxShare& operator=(const CFxShare&) = delete;

  // One block a configuration opens.
  struct Block {
    std::string kind;  // offer, account, trade or pricebar
    std::string name;  // the segment's name without "shm."
    unsigned long size;
    bool readOnly;
    std::string barKey;  // instrument + period, price-bar blocks alone
  };

  // ---- Before the start ----
  // The blocks the configuration's shm children open, in their order, a price-bar block once
  // per dealt instrument and period; account and trade blocks are named after accountId.
  static std::vector<Block> configuredBlocks(const CConfigFile& config,
                                             const std::string& accountId);
  // Why a live start of the configuration must not go on, learnt before it logs in, loads rows
  // or opens its log: a block to write that another running instance writes, a paper account
  // that opens no offer block, or an offer block to read that does not exist. Empty when
  // none. Creates nothing and holds no lock once it returns.
  static std::string refuseStart(const CConfigFile& config);

  // ---- Life cycle ----
  // Opens the configured blocks, fills the writable ones and starts the writer thread.
  // 0, or -1 when the thread cannot be started, a writable block cannot be opened, another
  // publisher already writes one, or the offer block to read does not exist (nothing is
  // written then); other read-only blocks that fail to open are only logged.
  int start();
  // Writes the whole initial contents of every open, writable block. 0.
  int initShm();
  // The writer thread's finished event.
  vwin::HANDLE getMqImplTerminateEvent();
  // Cancels the writer thread.
  void endShareThread();
  CConfigFile* getConfigInfo() { return m_pConfigInfo; }
  CLogger* getLogger() { return m_pLogger; }
  CFxData* getFxData() { return m_pFxData; }
  // Sets how long every open block waits for its semaphore, in milliseconds.
  void setShmTimeout(long ms);

  // ---- Configuration checks ----
  // The element's text equals the caption and it asks to open ("open" "on", or "shared"
  // "read" or "write").
  bool isOpenShm(const char* caption, CTag* tag);
  // "readonly" "true", else "shared" "read".
  bool shmIsReadonly(CTag* tag);
  // Logs the outcome of CShareMemory::open.
  void logOpenResult(int result, CShareMemory* shm);
  // Claims the writer's lock of every writable block in the order of their names: true when
  // all are open and held; stops at the first that did not open or that another publisher
  // holds, logged by name.
  bool claimWritableBlocks(const std::vector<CShareMemory*>& blocks);
  // Tells the log and standard error that the offer block read has no live writer.
  void tellNoWriter();
  // What a daemon refused a block another publisher writes can do, by the block's kind.
  static std::string takenAdvice(const std::string& kind);
  // Removes the names of the segments and semaphores this object's start created and no other
  // process holds, after a start that failed; the number removed.
  int removeCreatedBlocks();

  // ---- Queries ----
  // The account, offer or trade block is open.
  bool shmIsOpen();
  // The offer block is open and writable.
  bool offerIsWritable();
  // The offer block's segment name ("shm." + block name); empty before start.
  std::string getOfferBlockName() const { return m_shmOffer.getShmName(); }
  // Read-only flag of the block of the caption (and for "pricebar" of symbol + period);
  // true for a block never opened and for any other caption.
  bool shmIsReadOnly(const std::string& caption, const std::string& symbol,
                     const std::string& period);

  // ---- Writers ----
  // Queues one change of a record the store placed (position >= 0) for the writer thread.
  // The caller keeps the record. A removal carries the store's open-trade count of now.
  // Position and text are read under the store's container lock of the record's kind
  // (recursive: a caller may hold it already). A caller that removes an open trade queues
  // the removal inside the same hold of the open-trade lock.
  void addMsg(MsgQueueType type, void* record);
  // Writes the server time field. 0, or -1 when the offer block is not open and writable
  // or its semaphore was not obtained.
  int writeServerTime(long serverTime);
  // Appends the bars (oldest first) to the block of symbol + period, keeping the newest 540.
  // The number of bars given, or 0 when nothing was written.
  int writePriceBars(const std::string& symbol, const std::string& period,
                     std::vector<CTblPriceBar*>& bars);
  // Writer thread entry (argument: the object) and its loop.
  static void* threadFuncMqImpl(void* self);
  void threadFuncMqImpl();

  // ---- Readers (records are new, appended in slot order, owned by the caller) ----
  // The server time in the offer block; 0 when closed, not obtained or empty.
  long readServerTime(SHM_RAED_LOCK lock);
  // False when the open offer block has no live writer: no process holds the writer's lock
  // that a publisher takes at start and keeps until it ends (left over by a daemon that
  // stopped). True while one holds it (this process too), and when that cannot be told.
  bool offerWriterRuns() const;
  // All records of a block; the number of slots examined.
  int readOffers(std::vector<CTblOffer*>& offers, SHM_RAED_LOCK lock);
  int readAccounts(std::vector<CTblAccount*>& accounts, SHM_RAED_LOCK lock);
  int readTrades(std::vector<CTblTrade*>& trades, SHM_RAED_LOCK lock);
  // The newest count bars of symbol + period (all for count <= 0 or above what is held).
  int readPriceBars(const std::string& symbol, const std::string& period, int count,
                    std::vector<CTblPriceBar*>& bars, SHM_RAED_LOCK lock);
  // The segment name of the price-bar block of symbol + period when it is open; empty when it
  // is not configured or did not open.
  std::string openPriceBarBlock(const std::string& symbol, const std::string& period) const;
  // Copies the last count slots (all for count <= 0 or too many) under the semaphore, then
  // builds a T from every slot holding a complete JSON object of T; unreadable slots are
  // skipped. The number of slots examined.
  template <typename T>
  int readData(CShareMemory* shm, int dataOffset, int count, std::vector<T*>& records,
               SHM_RAED_LOCK lock);
  // The block's count field, read with or without the semaphore; 0 when unreadable.
  int getShmBlockCount(CShareMemory* shm, bool lock);

 private:
  // Fills a writable block with image at byte 0 in one write under its semaphore.
  void writeWhole(CShareMemory& shm, const std::string& image);
  // Writes one slot image (text cut or padded to width) at offset under the semaphore.
  void writeSlot(CShareMemory& shm, unsigned long offset, const std::string& text, int width,
                 bool lock);
  // Applies one queued change to its block.
  void applyMsg(MsgQueueType type, const char* text);
  // The kind of one of this object's blocks.
  std::string kindOf(const CShareMemory* block) const;
  // Takes a block's semaphore in the reader's form.
  static bool takeLock(CShareMemory* shm, SHM_RAED_LOCK lock);

  // Collaborators, not owned.
  CConfigFile* m_pConfigInfo;
  CLogger* m_pLogger;
  CFxData* m_pFxData;

  // m_csMsgQueue guards m_dqMsgQueue only, for one push or one pop.
  CCriticalSection m_csMsgQueue;
  std::deque<MsgElement<MsgQueueType> > m_dqMsgQueue;

  // The writer thread, owned.
  CThread* m_pShareThread;

  // The blocks; opened by start on the main thread before the writer runs, unchanged after.
  // Their contents are guarded across processes by each block's semaphore.
  CShareMemory m_shmAccount;
  CShareMemory m_shmOffer;
  CShareMemory m_shmTrade;
  std::map<std::string, CShareMemory*> m_mapShmPriceBar;
};

#endif  // QUILLMAR_CORE_STORE_FX_SHARE_H_
