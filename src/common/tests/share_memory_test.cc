// Tests of the named semaphore and the shared-memory segment, across real processes.
#include "common/share_memory.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/logger.h"
#include "common/semaphore.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Everything logged into the folder so far.
std::string logText(const ScratchDir& dir) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(dir.dir())) {
    std::ifstream in(entry.path());
    std::stringstream ss;
    ss << in.rdbuf();
    text += ss.str();
  }
  return text;
}

// Runs body in a child process and returns its exit code (or 128 + signal).
int inChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Hands out block names unique to this run and removes their objects afterwards.
class ShareMemoryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& n : names_) {
      shm_unlink(("shm." + n).c_str());
      sem_unlink(n.c_str());
    }
  }

  std::string newName() {
    std::string n = "qmtest." + std::to_string(getpid()) + "." + std::to_string(names_.size());
    names_.push_back(n);
    return n;
  }

  static mode_t modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }

  std::vector<std::string> names_;
};

TEST_F(ShareMemoryTest, RoundsToWholePages) {
  unsigned long page = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
  struct Case {
    unsigned long size;
    unsigned long pages;
  } cases[] = {{0, 1}, {1, 1}, {page - 1, 1}, {page, 2}, {2 * page + 1, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(CShareMemory::roundByPageSize(c.size), c.pages * page) << c.size;
  }
}

TEST_F(ShareMemoryTest, CreatesThenFindsSegment) {
  std::string name = newName();
  CShareMemory unopened;
  EXPECT_FALSE(unopened.isOpen());
  EXPECT_TRUE(unopened.isReadOnly());
  EXPECT_EQ(unopened.getOpenFlag(), -1);

  CShareMemory creator;
  ASSERT_EQ(creator.open(name, 100, false, true), 0);
  EXPECT_TRUE(creator.isOpen());
  EXPECT_TRUE(creator.semIsOpen());
  EXPECT_FALSE(creator.isReadOnly());
  EXPECT_EQ(creator.getOpenFlag(), 1);
  EXPECT_EQ(creator.getShmName(), "shm." + name);
  EXPECT_EQ(creator.getShmLength(), CShareMemory::roundByPageSize(100));
  EXPECT_EQ(creator.open(name, 100, false, true), -1) << "already open";

  CShareMemory finder;
  ASSERT_EQ(finder.open(name, 100, false, false), 0);
  EXPECT_EQ(finder.getOpenFlag(), 0);
  CShareMemory reader;
  ASSERT_EQ(reader.open(name, 100, true, true), 0);
  EXPECT_EQ(reader.getOpenFlag(), 0);
  EXPECT_TRUE(reader.isReadOnly());

  ASSERT_EQ(creator.write(10, "hello", 5, true), 0);
  char buf[6] = {};
  ASSERT_EQ(reader.read(10, buf, 5, true), 0);
  EXPECT_STREQ(buf, "hello");
  ASSERT_EQ(finder.tryRead(10, buf, 5, true), 0);
  EXPECT_STREQ(buf, "hello");
}

TEST_F(ShareMemoryTest, ReadOnlyOfMissingSegmentFails) {
  std::string name = newName();
  CShareMemory shm;
  EXPECT_EQ(shm.open(name, 100, true, false), -1);
  EXPECT_FALSE(shm.isOpen());
  EXPECT_TRUE(shm.isMissing());
  EXPECT_EQ(shm.getOpenFlag(), -1);
  // A reader of a block nobody writes leaves no semaphore behind.
  EXPECT_FALSE(shm.semIsOpen());
  EXPECT_FALSE(std::filesystem::exists("/dev/shm/sem." + name));
}

TEST_F(ShareMemoryTest, AccessStaysInsideMapping) {
  std::string name = newName();
  CShareMemory shm;
  ASSERT_EQ(shm.open(name, 10, false, false), 0);
  CShareMemory ro;
  ASSERT_EQ(ro.open(name, 10, true, false), 0);
  CShareMemory unopened;
  unsigned long len = shm.getShmLength();
  std::vector<char> buf(len + 2, 'x');

  struct Case {
    CShareMemory* shm;
    unsigned long offset;
    unsigned long count;
    int readRc;
    int writeRc;
  } cases[] = {
      {&shm, 0, len, 0, 0},
      {&shm, len, 0, 0, 0},
      {&shm, 1, len, -1, -1},
      {&shm, len, 1, -1, -1},
      {&shm, ULONG_MAX, 2, -1, -1},
      {&shm, 2, ULONG_MAX, -1, -1},
      {&ro, 0, len, 0, -1},
      {&unopened, 0, 1, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shm->read(c.offset, buf.data(), c.count, true), c.readRc)
        << c.offset << "+" << c.count;
    EXPECT_EQ(c.shm->tryRead(c.offset, buf.data(), c.count, true), c.readRc);
    EXPECT_EQ(c.shm->write(c.offset, buf.data(), c.count, true), c.writeRc);
  }
}

TEST_F(ShareMemoryTest, ShiftMovesRangeDown) {
  std::string name = newName();
  CShareMemory shm;
  ASSERT_EQ(shm.open(name, 400, false, false), 0);
  std::vector<char> bytes(400);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i % 251);
  ASSERT_EQ(shm.write(0, bytes.data(), bytes.size(), true), 0);

  ASSERT_EQ(shm.shift(300, 100, 100, true), 0);
  std::vector<char> got(400);
  ASSERT_EQ(shm.read(0, got.data(), got.size(), true), 0);
  for (size_t i = 0; i < 200; i++) ASSERT_EQ(got[i], bytes[i + 100]) << i;
  for (size_t i = 200; i < 400; i++) ASSERT_EQ(got[i], bytes[i]) << i;

  CShareMemory ro;
  ASSERT_EQ(ro.open(name, 400, true, false), 0);
  unsigned long len = shm.getShmLength();
  struct Case {
    CShareMemory* shm;
    unsigned long end, start, distance;
  } refused[] = {
      {&shm, 300, 100, 101},   // distance past start
      {&shm, len + 1, 100, 1}, // end past the mapping
      {&shm, 100, 100, 1},     // empty range
      {&shm, 50, 100, 1},      // end before start
      {&ro, 300, 100, 100},    // read-only
  };
  for (const Case& c : refused) {
    EXPECT_EQ(c.shm->shift(c.end, c.start, c.distance, true), -1)
        << c.end << "," << c.start << "," << c.distance;
  }
  EXPECT_EQ(shm.shift(len, 1, 1, false), 0) << "up to the very end";
}

TEST_F(ShareMemoryTest, ResizeKeepsContents) {
  std::string name = newName();
  CShareMemory shm;
  ASSERT_EQ(shm.open(name, 10, false, false), 0);
  ASSERT_EQ(shm.write(0, "abc", 3, true), 0);
  unsigned long bigger = 3 * shm.getShmLength();
  ASSERT_EQ(shm.resize(bigger, true), 0);
  EXPECT_EQ(shm.getShmLength(), CShareMemory::roundByPageSize(bigger));
  char buf[4] = {};
  ASSERT_EQ(shm.read(0, buf, 3, true), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(shm.write(shm.getShmLength() - 1, "z", 1, true), 0);

  CShareMemory ro;
  ASSERT_EQ(ro.open(name, 10, true, false), 0);
  EXPECT_EQ(ro.resize(bigger, true), -1);
  EXPECT_TRUE(ro.isOpen());
}

TEST_F(ShareMemoryTest, CreatesPrivateObjectsWithoutTouchingUmask) {
  std::string name = newName();
  mode_t old = umask(0);
  CShareMemory shm;
  int rc = shm.open(name, 10, false, true);
  mode_t during = umask(old);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(during, 0u) << "open changed the file-creation mask";
  EXPECT_EQ(modeOf("/dev/shm/shm." + name), 0600u);
  EXPECT_EQ(modeOf("/dev/shm/sem." + name), 0600u);
}

TEST_F(ShareMemoryTest, RefusesSegmentShorterThanMapping) {
  std::string name = newName();
  int fd = shm_open(("shm." + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 100), 0);
  close(fd);
  for (bool readOnly : {true, false}) {
    CShareMemory shm;
    EXPECT_EQ(shm.open(name, 100, readOnly, true), -1) << readOnly;
    EXPECT_FALSE(shm.isOpen());
    EXPECT_EQ(shm.read(4000, nullptr, 0, false), -1);
  }
}

TEST_F(ShareMemoryTest, RefusesObjectsOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "handing an object to another user needs root";
  const uid_t nobody = 65534;

  std::string segName = newName();
  int fd = shm_open(("shm." + segName).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1 << 16), 0);
  ASSERT_EQ(fchown(fd, nobody, nobody), 0);
  close(fd);
  for (bool readOnly : {true, false}) {
    CShareMemory shm;
    EXPECT_EQ(shm.open(segName, 100, readOnly, false), -1) << readOnly;
    EXPECT_FALSE(shm.isOpen());
  }

  std::string semName = newName();
  sem_t* sem = sem_open(semName.c_str(), O_CREAT | O_EXCL, 0666, 1);
  ASSERT_NE(sem, SEM_FAILED);
  sem_close(sem);
  ASSERT_EQ(chown(("/dev/shm/sem." + semName).c_str(), nobody, nobody), 0);
  CSemaphore theirs;
  EXPECT_EQ(theirs.open(semName.c_str(), 100), -1);
  EXPECT_FALSE(theirs.isOpen());
  CShareMemory shm;
  EXPECT_EQ(shm.open(semName, 100, false, false), -1);
  EXPECT_FALSE(shm.semIsOpen());
}

TEST_F(ShareMemoryTest, SemaphoreBasics) {
  std::string name = newName();
  CSemaphore sem;
  EXPECT_FALSE(sem.tryLock()) << "not open";
  EXPECT_FALSE(sem.lock()) << "not open";
  ASSERT_EQ(sem.open(name.c_str(), 200), 0);
  EXPECT_EQ(sem.getSemName(), name);

  Clock::time_point t = Clock::now();
  EXPECT_TRUE(sem.tryLock());
  EXPECT_LT(msSince(t), 150) << "a free semaphore is taken at once";

  // Not recursive: a second take waits out the time-out and fails.
  t = Clock::now();
  EXPECT_FALSE(sem.tryLock());
  EXPECT_GE(msSince(t), 180);
  t = Clock::now();
  EXPECT_FALSE(sem.lock());
  EXPECT_GE(msSince(t), 180);
  sem.unlock();
  EXPECT_TRUE(sem.lock());
  sem.unlock();
}

// Writer and reader in two processes: the reader's tryLock waits out its time-out while
// the writer holds the semaphore, then takes it and sees the writer's bytes.
TEST_F(ShareMemoryTest, TwoProcessesShareBlockUnderLock) {
  std::string name = newName();
  CShareMemory writer;
  ASSERT_EQ(writer.open(name, 100, false, true), 0);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_TRUE(writer.lock());

  pid_t pid = fork();
  if (pid == 0) {
    CShareMemory reader;
    if (reader.open(name, 100, true, false) != 0) _exit(10);
    reader.setTimeout(300);
    Clock::time_point t = Clock::now();
    char buf[6] = {};
    if (reader.tryRead(0, buf, 5, true) != -1) _exit(11);
    if (msSince(t) < 250) _exit(12);
    if (reader.tryLock()) _exit(13);
    char go = 'g';
    if (::write(toParent[1], &go, 1) != 1) _exit(14);
    if (::read(toChild[0], &go, 1) != 1) _exit(15);
    reader.setTimeout(5000);
    if (!reader.tryLock()) _exit(16);
    if (reader.read(0, buf, 5, false) != 0) _exit(17);
    reader.unlock();
    _exit(strcmp(buf, "fresh") == 0 ? 0 : 18);
  }
  char go = 0;
  ASSERT_EQ(::read(toParent[0], &go, 1), 1);
  ASSERT_EQ(writer.write(0, "fresh", 5, false), 0);
  writer.unlock();
  ASSERT_EQ(::write(toChild[1], &go, 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

// One writer's lock per segment across processes: a second process cannot take it while the
// first holds it, reads all the same, and takes it once the first has closed the segment.
TEST_F(ShareMemoryTest, OneProcessAtATimeHoldsTheWritersLock) {
  std::string name = newName();
  CShareMemory unopened;
  EXPECT_EQ(unopened.lockExclusive(), -1);
  auto second = [&name]() {
    CShareMemory other;
    if (other.open(name, 100, false, false) != 0) return 10;
    if (other.lockExclusive() == 0) return 0;
    if (errno != EWOULDBLOCK) return 11;
    CShareMemory reader;
    char buf[6] = {};
    if (reader.open(name, 100, true, false) != 0 || reader.read(0, buf, 5, true) != 0) return 12;
    return strcmp(buf, "first") == 0 ? 1 : 13;
  };
  {
    CShareMemory first;
    ASSERT_EQ(first.open(name, 100, false, true), 0);
    ASSERT_EQ(first.lockExclusive(), 0);
    EXPECT_EQ(first.lockExclusive(), 0) << "taking it again through the same descriptor";
    ASSERT_EQ(first.write(0, "first", 5, true), 0);
    EXPECT_EQ(inChild(second), 1);
  }
  EXPECT_EQ(inChild(second), 0);
}

// The removal after a failed start touches only what no one else holds: not a block another
// opener has claimed, and one removed under an opener that had not claimed it yet is made
// afresh by that opener's claim, so its names lead to what it holds.
TEST_F(ShareMemoryTest, RemovalAfterAFailedStartSparesWhatAnotherHolds) {
  struct stat st;
  const std::string name = newName();
  const std::string segment = "/dev/shm/shm." + name;
  const std::string semaphore = "/dev/shm/sem." + name;
  {
    CShareMemory maker;
    ASSERT_EQ(maker.open(name, 100, false, true), 0);
    ASSERT_EQ(maker.getOpenFlag(), 1);
    CShareMemory holder;
    ASSERT_EQ(holder.open(name, 100, false, true), 0);
    ASSERT_EQ(holder.claim(), 0);
    EXPECT_EQ(maker.removeCreated(), 0);
    EXPECT_EQ(stat(segment.c_str(), &st), 0);
    EXPECT_EQ(stat(semaphore.c_str(), &st), 0);
    EXPECT_EQ(CShareMemory::presence(name), CShareMemory::kClaimed);
  }
  shm_unlink(("shm." + name).c_str());
  sem_unlink(name.c_str());
  {
    CShareMemory maker;
    ASSERT_EQ(maker.open(name, 100, false, true), 0);
    CShareMemory late;
    ASSERT_EQ(late.open(name, 100, false, true), 0);
    ASSERT_EQ(late.getOpenFlag(), 0);
    EXPECT_EQ(maker.removeCreated(), 2);
    EXPECT_NE(stat(segment.c_str(), &st), 0);
    // The maker let go of the lock it took to remove: the late opener claims, finds the names
    // gone and makes its own.
    ASSERT_EQ(late.claim(), 0);
    EXPECT_EQ(late.getOpenFlag(), 1);
    EXPECT_EQ(CShareMemory::presence(name), CShareMemory::kClaimed);
    ASSERT_EQ(late.write(0, "late", 4, true), 0);
    CShareMemory reader;
    char text[5] = {};
    ASSERT_EQ(reader.open(name, 100, true, false), 0);
    ASSERT_EQ(reader.read(0, text, 4, true), 0);
    EXPECT_STREQ(text, "late");
    // The claimer that made them removes them again on its own failure.
    EXPECT_EQ(late.removeCreated(), 2);
  }
  EXPECT_NE(stat(segment.c_str(), &st), 0);
  EXPECT_NE(stat(semaphore.c_str(), &st), 0);
}

// A name that cannot name a block is refused before anything is made, and a probe that fails
// otherwise than with "not found" is no "present": the longest name the system takes works.
TEST_F(ShareMemoryTest, NamesThatCannotNameABlockAreRefused) {
  const std::string unique = newName();
  const struct {
    std::string name;
    const char* fault;  // empty: a block can be named so
  } cases[] = {
      {"/" + unique, "\"/\""},
      {"../" + unique, "\"/\""},
      {unique + "..x", "\"..\""},
      {unique + "\tx", "control character"},
      {"", "empty"},
      {unique + std::string(CShareMemory::kNameMax + 1 - unique.size(), 'x'), "more than 251"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(CShareMemory::nameFault(c.name).find(c.fault), std::string::npos)
        << CShareMemory::nameFault(c.name);
    EXPECT_EQ(CShareMemory::presence(c.name), CShareMemory::kUnknown);
    for (bool readOnly : {true, false}) {
      CShareMemory block;
      errno = 0;
      EXPECT_EQ(block.open(c.name, 100, readOnly, true), -1);
      EXPECT_EQ(errno, EINVAL);
      EXPECT_FALSE(block.isMissing());
    }
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/sem." + unique));
  }
  const std::string longest = unique + std::string(CShareMemory::kNameMax - unique.size(), 'y');
  names_.push_back(longest);
  EXPECT_EQ(CShareMemory::nameFault(longest), "");
  CShareMemory block;
  EXPECT_EQ(block.open(longest, 100, false, true), 0) << strerror(errno);
  EXPECT_EQ(CShareMemory::presence(longest), CShareMemory::kPresent);
}

// A holder that died leaves its lock to the next taker at once, with a warning; a living
// holder in another process keeps it, and a taker gives up after its time-out.
TEST_F(ShareMemoryTest, LockOfAHolderThatDiedIsTakenOver) {
  struct Case {
    const char* name;
    bool holderLives;
    long timeoutMs;
    bool taken;
    long minMs, maxMs;  // how long the take may last
    const char* logged;  // level and line after the name
  } cases[] = {
      {"killed", false, CShareMemory::kSemTimeoutMs, true, 0, 1000,
       "[WARN]|: taken over from a holder that died."},
      {"living", true, 300, false, 250, 5000, "[ERROR]|: not taken within 300 ms."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = newName();
    CShareMemory shm;
    ASSERT_EQ(shm.open(name, 100, false, true), 0);
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    if (pid == 0) {
      CShareMemory other;
      if (other.open(name, 100, false, true) != 0 || !other.lock()) _exit(1);
      char go = 'g';
      if (::write(toParent[1], &go, 1) != 1) _exit(2);
      // Killed, or alive and holding until the parent has given up.
      if (!c.holderLives) kill(getpid(), SIGKILL);
      if (::read(toChild[0], &go, 1) != 1) _exit(3);
      _exit(0);
    }
    char go = 0;
    ASSERT_EQ(::read(toParent[0], &go, 1), 1);
    int status = 0;
    if (!c.holderLives) waitpid(pid, &status, 0);

    ScratchDir dir("shm-log");
    CLogger logger("debug");
    ASSERT_EQ(logger.initLogger(dir.dir().c_str(), "shm", "daily", false), 0);
    CSemaphore::setLogger(&logger);
    shm.setTimeout(c.timeoutMs);
    Clock::time_point t = Clock::now();
    EXPECT_EQ(shm.lock(), c.taken);
    EXPECT_GE(msSince(t), c.minMs);
    EXPECT_LT(msSince(t), c.maxMs);
    CSemaphore::setLogger(nullptr);
    const std::string expected = c.logged;
    const std::string level = expected.substr(0, expected.find('|'));
    const std::string line = "[CSemaphore::lock] " + name + expected.substr(expected.find('|') + 1);
    EXPECT_NE(logText(dir).find(level), std::string::npos) << logText(dir);
    EXPECT_NE(logText(dir).find(line), std::string::npos) << logText(dir);

    char buf[4];
    if (c.taken) {
      // Ours now: given back and taken again as any lock, with nothing more to recover.
      EXPECT_EQ(shm.write(0, "mine", 4, false), 0);
      shm.unlock();
      EXPECT_EQ(shm.read(0, buf, 4, true), 0);
      EXPECT_EQ(std::string(buf, 4), "mine");
      EXPECT_EQ(logText(dir).find(line), logText(dir).rfind(line)) << "recovered once";
    } else {
      shm.setTimeout(50);
      EXPECT_EQ(shm.read(0, buf, 4, true), -1);
      EXPECT_EQ(shm.write(0, buf, 4, true), -1);
      EXPECT_EQ(shm.shift(8, 4, 4, true), -1);
      EXPECT_EQ(shm.read(0, buf, 4, false), 0) << "unlocked access is still possible";
      ASSERT_EQ(::write(toChild[1], &go, 1), 1);
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      // Given back by a living holder: taken without a warning.
      EXPECT_TRUE(shm.lock());
      shm.unlock();
    }
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
  }
}

// Threads sharing one object exclude each other as separate objects do, and a lock taken on
// one thread may be given back on another.
TEST_F(ShareMemoryTest, ThreadsOfOneObjectExcludeEachOther) {
  std::string name = newName();
  CSemaphore sem;
  ASSERT_EQ(sem.open(name.c_str(), 200), 0);
  ASSERT_TRUE(sem.lock());
  bool taken = true;
  std::thread other([&] { taken = sem.tryLock(); });
  other.join();
  EXPECT_FALSE(taken) << "held by the first thread";
  std::thread release([&] { sem.unlock(); });
  release.join();
  std::thread again([&] {
    taken = sem.tryLock();
    if (taken) sem.unlock();
  });
  again.join();
  EXPECT_TRUE(taken);
  sem.unlock();  // not held: nothing happens
  EXPECT_TRUE(sem.tryLock());
  sem.unlock();
}

}  // namespace
