// The store's ordered database writes and the thread that writes them.
#include "core/store/write_queue.h"

#include <chrono>
#include <cstring>
#include <set>

#include "common/logger.h"
#include "core/store/fx_data.h"
#include "core/store/job_bytes.h"
#include "core/store/mysql.h"
#include "core/store/trade_rows.h"
#include "core/store/unwritten_trades.h"
#include "core/store/write_journal.h"

namespace {

// A single SQL statement. rerunResult maps its outcome, so a duplicate key on a rerun counts as
// written. bytes() writes the kind and then the text, which jobFromBytes reads back in the same
// order.
class StatementJob : public CWriteQueue::Job {
 public:
  explicit StatementJob(const std::string& sql) : m_sql(sql) {}
  int run(CMysql* mysql, CLogger*) override {
    mysql->exec(m_sql.c_str(), true, true);
    return rerunResult(CWriteQueue::lastCallResult());
  }
  // what() is what the refusal log line shows: the first 80 characters of the statement.
  std::string what() const override { return m_sql.substr(0, 80); }
  std::string bytes() const override {
    CJobBytesWriter out(JobKind::kStatement);
    out.putText(m_sql);
    return out.bytes();
  }

 private:
  std::string m_sql;
};

class TransactionJob : public CWriteQueue::Job {
 public:
  explicit TransactionJob(const std::vector<std::string>& statements) : m_statements(statements) {}
  int run(CMysql* mysql, CLogger*) override {
    // The pointers point into m_statements, so they stay valid for the whole execTrans call.
    std::vector<const char*> texts;
    for (const std::string& statement : m_statements) texts.push_back(statement.c_str());
    mysql->execTrans(texts, true);
    return rerunResult(CWriteQueue::lastCallResult());
  }
  std::string what() const override {
    return "a transaction of " + std::to_string(m_statements.size()) + " statements";
  }
  std::string bytes() const override {
    CJobBytesWriter out(JobKind::kTransaction);
    out.putTexts(m_statements);
    return out.bytes();
  }

 private:
  std::vector<std::string> m_statements;
};

// Writes a row through writeRecord, updating it when the select finds it and inserting it
// otherwise.
class RecordJob : public CWriteQueue::Job {
 public:
  RecordJob(const std::string& sel, const std::string& upd, const std::string& ins)
      : m_sel(sel), m_upd(upd), m_ins(ins) {}
  int run(CMysql* mysql, CLogger*) override {
    // writeRecord's result is returned as it is, without the duplicate-key mapping that the other
    // two job kinds apply.
    return CWriteQueue::writeRecord(mysql, m_sel, m_upd, m_ins);
  }
  std::string what() const override { return m_ins.substr(0, 80); }
  std::string bytes() const override {
    CJobBytesWriter out(JobKind::kRecord);
    out.putText(m_sel);
    out.putText(m_upd);
    out.putText(m_ins);
    return out.bytes();
  }

 private:
  std::string m_sel;
  std::string m_upd;
  std::string m_ins;
};

}  // namespace

// The select decides between the update and the insert. When the select's own result is one that
// runs again, neither statement runs, and that result goes back to the writer, which reruns the
// whole job later.
int CWriteQueue::writeRecord(CMysql* mysql, const std::string& sel, const std::string& upd,
                             const std::string& ins) {
  // Held across the pair, so that no other writer inserts the row too.
  mysql->lockConn();
  std::vector<CMysql::TCount*> rows;
  const int found = mysql->select(sel.c_str(), rows, true, true);
  const bool present = found >= 1 && !rows.empty();
  // The selected rows belong to this call and are freed here, whatever the select returned.
  for (CMysql::TCount* row : rows) delete row;
  // A select that failed for a while tells nothing of the row: no insert is guessed.
  int rc = lastCallResult();
  if (present || !runsAgain(rc)) {
    mysql->exec((present ? upd : ins).c_str(), true, true);
    rc = lastCallResult();
  }
  mysql->unlockConn();
  return rc;
}

// The checks go in order: success gives WRITTEN, a lost connection gives LOST, a passing failure
// gives BUSY, and anything else gives REFUSED. Because a lost connection is checked before the
// passing test, it always yields LOST.
int CWriteQueue::lastCallResult() {
  if (!CMysql::lastCallFailed()) return WRITTEN;
  if (CMysql::lastCallLostConnection()) return LOST;
  return CMysql::lastCallPassing() ? BUSY : REFUSED;
}

// By default a job notes no trade. settle and countDroppedLocked only call noteTrade for jobs
// whose trade() is set.
void CWriteQueue::Job::noteTrade(CUnwrittenTrades*) const {}

// Rebuilds a job from its bytes() form. The caller owns the new job. The result is nullptr for an
// unreadable form or a kind the switch does not list.
CWriteQueue::Job* CWriteQueue::jobFromBytes(const std::string& bytes) {
  CJobBytesReader in(bytes);
  if (!in.ok()) return nullptr;
  Job* job = nullptr;
  switch (in.kind()) {
    case JobKind::kStatement:
      job = new StatementJob(in.getText());
      break;
    case JobKind::kTransaction:
      job = new TransactionJob(in.getTexts());
      break;
    case JobKind::kRecord: {
      // Read in their order: the order of a call's arguments is not fixed.
      const std::string sel = in.getText();
      const std::string upd = in.getText();
      const std::string ins = in.getText();
      job = new RecordJob(sel, upd, ins);
      break;
    }
    case JobKind::kTradeRow:
      job = CTradeRows::jobFromBytes(&in);
      break;
    case JobKind::kContexts:
      job = CFxData::contextsJobFromBytes(&in);
      break;
  }
  // A form with bytes missing or left over makes no job.
  if (job != nullptr && !in.done()) {
    delete job;
    job = nullptr;
  }
  return job;
}

// A duplicate-key refusal on a rerun means an earlier try already reached the table, so the job
// counts as written and is not dropped.
int CWriteQueue::Job::rerunResult(int rc) const {
  return rc == REFUSED && rerun && CMysql::lastCallDuplicateKey() ? WRITTEN : rc;
}

// No writer thread runs until the first push or a replay that queues something.
CWriteQueue::CWriteQueue(CLogger* logger, CMysql* mysql)
    : m_pLogger(logger),
      m_pMysql(mysql),
      m_bStop(false),
      m_bAway(false),
      m_bRetryNow(false),
      m_nLost(0),
      m_nPushed(0),
      m_nDone(0),
      m_bBehind(false),
      m_bAbandoned(false),
      m_bWriterEnded(false),
      m_nJournalNumber(0),
      m_bJournalFailing(false) {}

CWriteQueue::~CWriteQueue() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_bStop = true;
  }
  m_wake.notify_all();
  // The writer may be running the front job, so the remaining jobs are deleted only after it has
  // joined.
  if (m_writer.joinable()) m_writer.join();
  for (Job* job : m_jobs) delete job;
}

void CWriteQueue::setJournal(std::unique_ptr<CWriteJournal> journal) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_journal = std::move(journal);
  // Numbering continues after the greatest number the file held, so new entries never reuse an
  // earlier run's numbers.
  m_nJournalNumber = m_journal != nullptr ? m_journal->lastNumber() : 0;
}

size_t CWriteQueue::replayJournal() {
  if (m_journal == nullptr || m_pMysql == nullptr) return 0;
  std::lock_guard<std::mutex> hold(m_mutex);
  size_t queued = 0;
  for (const CWriteJournal::Entry& entry : m_journal->takePending()) {
    Job* job = jobFromBytes(entry.second);
    if (job == nullptr) {
      if (m_pLogger != nullptr) {
        m_pLogger->error("[CWriteQueue] entry %llu of the journal %s is no write this program "
                         "makes: left out.",
                         static_cast<unsigned long long>(entry.first),
                         m_journal->path().c_str());
      }
      continue;
    }
    // The earlier run may already have written these jobs. Their original journal numbers are kept
    // for markDone. They have no tally.
    job->rerun = true;
    job->journalNumber = entry.first;
    m_jobs.push_back(job);
    ++m_nPushed;
    ++queued;
  }
  if (queued > 0) {
    if (m_pLogger != nullptr) {
      m_pLogger->info("[CWriteQueue] %zu writes an earlier run left in the journal %s are "
                      "written first.",
                      queued, m_journal->path().c_str());
    }
    if (!m_writer.joinable()) m_writer = std::thread(&CWriteQueue::writerLoop, this);
    m_wake.notify_all();
  }
  return queued;
}

// Runs with m_mutex held. A number is used up only when the append succeeds. The log gets a line
// only when the journal starts failing and when it recovers, not on every write.
bool CWriteQueue::journalLocked(Job* job, const std::string& bytes) {
  const uint64_t number = m_nJournalNumber + 1;
  if (m_journal->append(number, bytes)) {
    m_nJournalNumber = number;
    job->journalNumber = number;
    if (m_bJournalFailing && m_pLogger != nullptr) {
      m_pLogger->info("[CWriteQueue] the journal %s is written again.", m_journal->path().c_str());
    }
    m_bJournalFailing = false;
    return true;
  }
  if (!m_bJournalFailing && m_pLogger != nullptr) {
    m_pLogger->error("[CWriteQueue] the journal %s cannot be written (%s): until it can, each "
                     "database write waits until the database has it.",
                     m_journal->path().c_str(), std::strerror(errno));
  }
  m_bJournalFailing = true;
  return false;
}

void CWriteQueue::push(Job* job, Tally* tally) {
  if (m_pMysql == nullptr) {
    delete job;
    return;
  }
  // Made before the lock is taken, so that callers and the writer never wait on it.
  const std::string bytes = m_journal != nullptr ? job->bytes() : std::string();
  std::unique_lock<std::mutex> hold(m_mutex);
  job->tally = tally;
  const bool journalled = m_journal != nullptr && journalLocked(job, bytes);
  m_jobs.push_back(job);
  // Jobs leave the queue in push order and m_nDone counts each removal, so m_nDone >= number means
  // this job and every earlier one have left the queue. Leaving the queue can also mean the job
  // was dropped. For example, with 5 pushed and 3 done, the caller waits until done reaches 5.
  const uint64_t number = ++m_nPushed;
  if (!m_writer.joinable()) m_writer = std::thread(&CWriteQueue::writerLoop, this);
  m_wake.notify_all();
  // The writer does not wait on its own queue; waiting here would leave it waiting forever.
  if (journalled || std::this_thread::get_id() == m_writer.get_id()) return;
  if (m_journal != nullptr) {
    // Neither in the journal nor in its table: the call may not return yet.
    m_settled.wait(hold, [&] { return m_nDone >= number || m_bStop; });
    return;
  }
  // Without a journal, the wait is skipped while the database is away or a write is already
  // behind. After one timeout, later pushes skip it until the queue empties.
  if (m_bAway || m_bBehind) return;
  const bool written =
      m_settled.wait_for(hold, std::chrono::milliseconds(kWriteThroughMs),
                         [&] { return m_nDone >= number || m_bAway || m_bStop; });
  if (!written) m_bBehind = true;
}

void CWriteQueue::addStatement(const std::string& sql, Tally* tally) {
  // An empty statement, or an empty list of statements, queues nothing.
  if (!sql.empty()) push(new StatementJob(sql), tally);
}

void CWriteQueue::addTransaction(const std::vector<std::string>& statements, Tally* tally) {
  if (!statements.empty()) push(new TransactionJob(statements), tally);
}

void CWriteQueue::addRecord(const std::string& sel, const std::string& upd,
                            const std::string& ins, Tally* tally) {
  push(new RecordJob(sel, upd, ins), tally);
}

// With no deadline, this waits until the queue is empty, a new loss is counted, or the queue
// stops.
size_t CWriteQueue::settle() { return settle(Clock::time_point::max()); }

size_t CWriteQueue::settle(Clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(m_mutex);
  const uint64_t lost = m_nLost;
  // This cuts the writer's retry wait short, so a settle tries the database at once.
  if (m_bAway && !m_jobs.empty()) {
    m_bRetryNow = true;
    m_wake.notify_all();
  }
  // A change in m_nLost means the writer met the database away during this wait, so it returns
  // rather than waiting on an unreachable host.
  auto settled = [&] { return m_jobs.empty() || m_nLost != lost || m_bStop; };
  if (deadline == Clock::time_point::max()) {
    m_settled.wait(hold, settled);
  } else {
    m_settled.wait_until(hold, deadline, settled);
  }
  return m_jobs.size();
}

int CWriteQueue::settle(Tally* tally, Clock::time_point deadline) {
  const size_t left = settle(deadline);
  std::lock_guard<std::mutex> hold(m_mutex);
  // With the max deadline, now() is never past it, so late stays false.
  tally->late = left > 0 && Clock::now() >= deadline;
  CUnwrittenTrades trades;
  const int before = tally->failed;
  // Trade jobs count once per distinct trade, through the local set. Other jobs add their
  // records(). For example, three jobs of one trade plus a job of one record add 2 to failed and 2
  // to queued.
  for (Job* job : m_jobs) {
    if (job->trade() != nullptr) {
      job->noteTrade(&trades);
      job->noteTrade(tally->unwritten);
    } else {
      tally->failed += job->records();
    }
    // The job's tally is detached here, so a later drop of the job does not count into this tally
    // again.
    if (job->tally == tally) job->tally = nullptr;
  }
  tally->failed += static_cast<int>(trades.count());
  tally->queued += tally->failed - before;
  return tally->failed;
}

// Both condition variables are woken, so the writer and every waiting push or settle return on
// m_bStop. After a hung call returns, the writer touches nothing more.
void CWriteQueue::abandon() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_bAbandoned = true;
    m_bStop = true;
  }
  m_wake.notify_all();
  m_settled.notify_all();
}

bool CWriteQueue::writerEnded() {
  std::lock_guard<std::mutex> hold(m_mutex);
  // This is also true when no writer was ever started.
  return m_bWriterEnded || !m_writer.joinable();
}

size_t CWriteQueue::size() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_jobs.size();
}

size_t CWriteQueue::journalled() {
  std::lock_guard<std::mutex> hold(m_mutex);
  size_t n = 0;
  // A journal number of 0 means the job is not in the journal, either because its append failed or
  // because no journal is set.
  for (const Job* job : m_jobs) n += job->journalNumber != 0 ? 1 : 0;
  return n;
}

size_t CWriteQueue::queuedTrades() {
  CUnwrittenTrades trades;
  noteQueuedTrades(&trades);
  return trades.count();
}

void CWriteQueue::noteQueuedTrades(CUnwrittenTrades* unwritten) {
  std::lock_guard<std::mutex> hold(m_mutex);
  for (const Job* job : m_jobs) job->noteTrade(unwritten);
}

void CWriteQueue::writerLoop() {
  // The lock is held throughout, except while a job runs or the writer probes the database.
  // m_bWriterEnded is set under the same lock.
  std::unique_lock<std::mutex> hold(m_mutex);
  writeJobs(hold);
  m_bWriterEnded = true;
}

void CWriteQueue::writeJobs(std::unique_lock<std::mutex>& hold) {
  for (;;) {
    m_wake.wait(hold, [this] { return m_bStop || !m_jobs.empty(); });
    if (m_bStop) return;
    // Only this thread removes jobs, so the front stays put while it runs.
    Job* job = m_jobs.front();
    // The lock is released while the job runs, so other threads can push meanwhile.
    hold.unlock();
    const int rc = runJob(job);
    hold.lock();
    // The process may be ending around a call that hung: nothing more is touched.
    if (m_bAbandoned) return;
    // The job stays at the front. Away is logged only when it starts. Each loss raises m_nLost and
    // wakes settle. A false result from waitUntilAnswers means a stop.
    if (runsAgain(rc)) {
      // Lost on its way, a write may have reached its table; a refused one has not.
      if (rc == LOST) job->rerun = true;
      if (!m_bAway) logAwayLocked(rc);
      m_bAway = true;
      ++m_nLost;
      m_settled.notify_all();
      if (!waitUntilAnswers(hold, rc == LOST)) return;
      continue;
    }
    if (m_bAway && m_pLogger != nullptr) {
      m_pLogger->info("[CWriteQueue] the database answers again: %zu queued writes left.",
                      m_jobs.size() - 1);
    }
    m_bAway = false;
    m_jobs.pop_front();
    ++m_nDone;
    // Once the queue is empty, pushes without a journal wait for their write again.
    if (m_jobs.empty()) m_bBehind = false;
    if (m_journal != nullptr) {
      // An empty queue empties the file as well, including any done marks that failed. Otherwise
      // only a journalled job is marked done.
      if (m_jobs.empty()) {
        m_journal->clear();
      } else if (job->journalNumber != 0) {
        m_journal->markDone(job->journalNumber);
      }
    }
    // A dropped job still counts as done above; only its tally records the loss.
    if (rc == REFUSED || rc == DROPPED) countDroppedLocked(*job);
    if (rc == REFUSED && m_pLogger != nullptr) {
      m_pLogger->error("[CWriteQueue] a queued write was refused by the database and is dropped: "
                       "%s",
                       job->what().c_str());
    }
    delete job;
    m_settled.notify_all();
  }
}

int CWriteQueue::runJob(Job* job) {
  try {
    CMysql::RerunScope rerun(job->rerun);
    // A passing refusal is named once, by the line that starts its spell.
    CMysql::RetryScope retried;
    return job->run(m_pMysql, m_pLogger);
  } catch (...) {
    return REFUSED;
  }
}

void CWriteQueue::logAwayLocked(int rc) {
  if (m_pLogger == nullptr) return;
  if (rc == LOST) {
    m_pLogger->warn("[CWriteQueue] the database is unreachable: %zu writes are queued and "
                    "written in order once it answers.",
                    m_jobs.size());
    return;
  }
  // Read on the writer's thread, which made the refused call.
  m_pLogger->warn("[CWriteQueue] the database refuses writes for now (%s): %zu writes are queued "
                  "and written in order once it takes them.",
                  CMysql::lastFailure().c_str(), m_jobs.size());
}

// Waits kRetryIntervalMs, or less when settle sets m_bRetryNow. When probe is false, it returns at
// once so the job runs again. When probe is true, it returns only once answers() succeeds, and
// each failed probe raises m_nLost and wakes settle. The result is false on a stop.
bool CWriteQueue::waitUntilAnswers(std::unique_lock<std::mutex>& hold, bool probe) {
  for (;;) {
    m_wake.wait_for(hold, std::chrono::milliseconds(kRetryIntervalMs),
                    [this] { return m_bStop || m_bRetryNow; });
    if (m_bStop) return false;
    m_bRetryNow = false;
    // The server answers while it refuses: only running the write again tells that it passed.
    if (!probe) return true;
    // A connection of its own: the shared one is never held while the host is silent.
    hold.unlock();
    const bool answers = m_pMysql->answers();
    hold.lock();
    if (m_bStop) return false;
    if (answers) return true;
    ++m_nLost;
    m_settled.notify_all();
  }
}

// A trade job counts as one failed write and notes its trade. Any other job adds its records().
void CWriteQueue::countDroppedLocked(const Job& job) {
  if (job.tally == nullptr) return;
  if (job.trade() != nullptr) {
    job.noteTrade(job.tally->unwritten);
    ++job.tally->failed;
  } else {
    job.tally->failed += job.records();
  }
}
