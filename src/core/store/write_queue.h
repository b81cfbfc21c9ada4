// The store's database writes, in one ordered queue written by a thread of its own, so that no
// thread handling prices, orders, stops or strategies ever waits on the database. A caller
// copies what it writes and queues it. With a journal (a daemon's account has one), the write is
// appended to the journal before the call returns, and the call never waits: a kill loses no
// write a call returned from, since the next start writes what the journal holds before it
// loads anything. While the journal cannot be written, and without one, a caller waits for its
// own write: without a journal for at most kWriteThroughMs, and not at all while the database is
// away or the writer is behind; with a failing journal until the database has it. A write that
// finds the connection lost stays at the front and is tried again once the server answers a
// connection of the writer's own, a few seconds after each failed attempt; one the database
// refuses for a reason that passes with time (CMysql::lastCallPassing) stays the same way and
// is simply run again a few seconds after each refusal; a write the database refuses otherwise
// is dropped and logged. A save counts what it could not write by waiting for the queue to
// settle, up to a deadline when it has one.
#ifndef QUILLMAR_CORE_STORE_WRITE_QUEUE_H_
#define QUILLMAR_CORE_STORE_WRITE_QUEUE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CLogger;
class CMysql;
class CTblTrade;
class CUnwrittenTrades;
class CWriteJournal;

class CWriteQueue {
 public:
  // Results of one run of a write.
  enum { WRITTEN = 0, LOST = 1, BUSY = 2, REFUSED = -1, DROPPED = -2 };

  // What the writes of one save came to: those refused, and those still queued when it ended.
  struct Tally {
    explicit Tally(CUnwrittenTrades* trades) : unwritten(trades) {}
    CUnwrittenTrades* unwritten;  // the trades among them
    int failed = 0;               // failed writes of records, and unwritten trades
    int queued = 0;               // of those, the writes still queued when the save ended
    bool late = false;            // the save's deadline passed with writes still queued
  };

  // One queued write; it holds copies of everything it writes.
  class Job {
   public:
    virtual ~Job() = default;
    // Runs the write: WRITTEN, LOST (the connection is lost: run it again later), BUSY (refused
    // for a reason that passes: run it again later, and nothing of it was written), REFUSED, or
    // DROPPED (refused, and the job has logged why).
    virtual int run(CMysql* mysql, CLogger* logger) = 0;
    // What the write is, for a log line.
    virtual std::string what() const = 0;
    // The trade whose row it writes, or null for another record.
    virtual const CTblTrade* trade() const { return nullptr; }
    // Notes the trade as unwritten in *unwritten: without a row when the write would have made
    // it. Nothing for another record.
    virtual void noteTrade(CUnwrittenTrades* unwritten) const;
    // The number of records it writes, each a failed write when it is not written.
    virtual int records() const { return 1; }
    // The job's byte form (job_bytes.h), from which jobFromBytes makes the same write again.
    virtual std::string bytes() const = 0;

    // rc, or WRITTEN when rc is REFUSED by a duplicate key met by a rerun: the row is there
    // because an earlier run wrote it.
    int rerunResult(int rc) const;

    Tally* tally = nullptr;  // the save it belongs to; guarded by the queue's mutex
    bool rerun = false;      // an earlier run of this write may have reached the table
    uint64_t journalNumber = 0;  // its number in the journal; 0 when it is not there
  };

  typedef std::chrono::steady_clock Clock;

  // Both pointers are shared and may be null (then nothing is written).
  CWriteQueue(CLogger* logger, CMysql* mysql);
  // Stops the writer once its current write ends; what is still queued is dropped (and stays
  // in the journal).
  ~CWriteQueue();

  CWriteQueue(const CWriteQueue&) = delete;
  CWriteQueue& operator=(const CWriteQueue&) = delete;

  // Takes the journal the queue writes every job to before a call returns; before any push.
  void setJournal(std::unique_ptr<CWriteJournal> journal);
  // The journal, or null.
  CWriteJournal* journal() { return m_journal.get(); }
  // Queues the jobs the journal kept from an earlier run, in their order and each marked as a
  // rerun, ahead of any other: the number queued. An entry that makes no job is logged and
  // left out.
  size_t replayJournal();

  // Queues the job behind every other and wakes the writer; takes it. Journalled, it returns at
  // once; else it waits for the job to be written as the header says.
  void push(Job* job, Tally* tally = nullptr);
  // Queues one statement that returns no rows.
  void addStatement(const std::string& sql, Tally* tally = nullptr);
  // Queues statements that run as one transaction, all or none.
  void addTransaction(const std::vector<std::string>& statements, Tally* tally = nullptr);
  // Queues a record write: its update when its select finds the row, else its insert.
  template <class T>
  void addRecord(const T& record, Tally* tally = nullptr) {
    addRecord(record.getSelSql(), record.getUpdSql(), record.getInsSql(), tally);
  }
  void addRecord(const std::string& sel, const std::string& upd, const std::string& ins,
                 Tally* tally = nullptr);

  // Waits until every queued write is written, or until the writer finds the database away or
  // refusing writes for now; when it was found so before, the writer tries once more at once
  // first. The number of writes still queued.
  size_t settle();
  // The same, ending at the deadline at the latest.
  size_t settle(Clock::time_point deadline);
  // settle up to the deadline, then adds what is still queued to the tally and detaches the
  // tally from it: tally->failed.
  int settle(Tally* tally, Clock::time_point deadline = Clock::time_point::max());
  // Leaves the writer to itself: from now on it ends as soon as its current call returns,
  // touching nothing else, so that the process may end while a call hangs. What is queued
  // stays in the journal. The queue must then not be destroyed before the writer ended
  // (writerEnded()).
  void abandon();
  // True once the writer thread has ended or never started.
  bool writerEnded();
  // The number of queued writes.
  size_t size();
  // The number of them that are in the journal: what the next start writes first when this run
  // ends now.
  size_t journalled();
  // The number of distinct trades whose rows queued writes write.
  size_t queuedTrades();
  // Notes the trades of the queued writes in *unwritten.
  void noteQueuedTrades(CUnwrittenTrades* unwritten);

  // Writes a record now on the caller's thread, its update when its select finds the row, else
  // its insert, the connection held across the pair: WRITTEN, LOST, BUSY or REFUSED.
  static int writeRecord(CMysql* mysql, const std::string& sel, const std::string& upd,
                         const std::string& ins);
  // How this thread's last statement call ended, as a write's result: WRITTEN, LOST, BUSY or
  // REFUSED.
  static int lastCallResult();
  // True for a result that keeps the write at the front, to run again later: LOST or BUSY.
  static bool runsAgain(int rc) { return rc == LOST || rc == BUSY; }
  // A new job from its byte form, or null when the form is damaged or of no known kind.
  static Job* jobFromBytes(const std::string& bytes);

  // Pause from the end of a failed attempt to the next one while the database stays away or
  // refuses writes.
  static constexpr uint64_t kRetryIntervalMs = 3000;
  // The longest a caller waits for its write before leaving it queued.
  static constexpr uint64_t kWriteThroughMs = 300;

 private:
  // The writer thread: writeJobs, then notes that it ended.
  void writerLoop();
  // Runs the front job, drops it unless it is to run again; until stopped.
  void writeJobs(std::unique_lock<std::mutex>& hold);
  // Runs one job, turning an exception into REFUSED.
  int runJob(Job* job);
  // Logs the start of a spell of failed attempts whose first ended with rc (LOST or BUSY).
  void logAwayLocked(int rc);
  // After a failed attempt: waits out the interval, or a settle's call for an attempt now; after
  // a lost connection (probe), again until the server answers a connection of its own. False
  // when the writer is to end.
  bool waitUntilAnswers(std::unique_lock<std::mutex>& hold, bool probe);
  // Counts a dropped job in its save's tally; the caller holds m_mutex.
  void countDroppedLocked(const Job& job);
  // Appends the job to the journal, logging when the journal fails or works again: true when
  // it is there. The caller holds m_mutex.
  bool journalLocked(Job* job, const std::string& bytes);

  CLogger* m_pLogger;
  CMysql* m_pMysql;

  // Guards what follows; held only briefly, never across a database call.
  std::mutex m_mutex;
  std::condition_variable m_wake;     // a job was queued, an attempt is asked for, or stop
  std::condition_variable m_settled;  // a job ended, or an attempt found the database away
  std::deque<Job*> m_jobs;            // oldest first; the front stays until it is done
  bool m_bStop;
  bool m_bAway;          // the last attempt found the connection lost or a passing refusal
  bool m_bRetryNow;      // a settle asks for an attempt without waiting out the interval
  uint64_t m_nLost;      // attempts that found the database away or refusing so far
  uint64_t m_nPushed;    // jobs queued so far; a job's number is the count when it was queued
  uint64_t m_nDone;      // jobs ended so far, in queue order
  bool m_bBehind;        // a caller's wait ran out; no caller waits until the queue empties
  bool m_bAbandoned;     // the writer ends when its call returns, touching nothing
  bool m_bWriterEnded;   // the writer thread has returned
  std::unique_ptr<CWriteJournal> m_journal;
  uint64_t m_nJournalNumber;  // the last number given in the journal
  bool m_bJournalFailing;     // the last append to the journal failed
  std::thread m_writer;  // started with the first job
};

#endif  // QUILLMAR_CORE_STORE_WRITE_QUEUE_H_
