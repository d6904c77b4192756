// Putting a set of outputs in place together: a failed rename gives back every file the set had
// replaced, a stop signal waits for the last rename, and the signal cleanup removes every
// pending temporary file however many there are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/messages.h"
#include "support/test_support.h"

namespace {

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

bool beginWith(const std::string& path, const std::string& content, PendingOutput& output) {
  return beginOutputFile(path.c_str(), output) &&
         std::fwrite(content.data(), 1, content.size(), output.stream) == content.size();
}

// Runs `action` in a forked child and gives its wait status; the child ends with status 0 when
// the action returns.
int inChild(const std::function<void()>& action) {
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    // A run started from a background job may have inherited an ignored signal.
    signal(SIGTERM, SIG_DFL);
    action();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(OutputCommit, AFailedRenameGivesBackEveryFileTheSetReplaced) {
  // Three outputs; "b" is not there before. The one named `blocked` has a folder in its place by
  // the time of the renames, so its rename fails.
  const struct {
    const char* blocked;  // nullptr: every rename succeeds
    size_t failedAt;
  } cases[] = {{nullptr, 0}, {"a", 0}, {"b", 1}, {"c", 2}};
  for (const auto& c : cases) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/a", "old a");
    writeFile(dir + "/c", "old c");
    std::vector<PendingOutput> outputs(3);
    const char* names[] = {"a", "b", "c"};
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(beginWith(dir + "/" + names[i], std::string("new ") + names[i], outputs[i]));
    }
    std::vector<PendingOutput*> set = {&outputs[0], &outputs[1], &outputs[2]};
    size_t failed = 99;
    ASSERT_TRUE(closeOutputs(set, failed));
    if (c.blocked) {
      std::filesystem::remove(dir + "/" + c.blocked);
      std::filesystem::create_directory(dir + "/" + c.blocked);
    }
    const bool placed = placeOutputs(set, failed);
    const std::string at = c.blocked ? c.blocked : "none";
    EXPECT_EQ(placed, c.blocked == nullptr) << at;
    if (c.blocked) {
      EXPECT_EQ(failed, c.failedAt) << at;
      EXPECT_FALSE(outputs[c.failedAt].failure.empty()) << at;
      EXPECT_EQ(readFile(dir + "/a"), c.failedAt == 0 ? "" : "old a") << at;
      EXPECT_EQ(fileExists(dir + "/b"), c.failedAt == 1) << at;  // the folder put there
      EXPECT_EQ(readFile(dir + "/c"), c.failedAt == 2 ? "" : "old c") << at;
    } else {
      EXPECT_EQ(readFile(dir + "/a"), "new a");
      EXPECT_EQ(readFile(dir + "/b"), "new b");
      EXPECT_EQ(readFile(dir + "/c"), "new c");
    }
    const std::set<std::string> all = {"a", "b", "c"};
    const std::set<std::string> withoutB = {"a", "c"};
    EXPECT_EQ(namesIn(dir), !c.blocked || c.failedAt == 1 ? all : withoutB) << at;
  }
}

// How many pages of the file are in the system's memory; -1 where that cannot be told.
long cachedPages(const std::string& path, size_t size) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) return -1;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  long cached = -1;
  if (mincore(mapped, size, resident.data()) == 0) {
    cached = static_cast<long>(std::count_if(resident.begin(), resident.end(),
                                             [](unsigned char r) { return (r & 1) != 0; }));
  }
  munmap(mapped, size);
  return cached;
}

TEST(ReplacedFilesDrop, ALargeFileLeavesMemoryWithItsBytesAsTheyWereAndTheRestIsLeftAlone) {
  const std::string dir = makeTempDir();
  struct statfs where;
  ASSERT_EQ(statfs(dir.c_str(), &where), 0);
  // A file in memory only has no other place for its pages.
  if (where.f_type == 0x01021994) GTEST_SKIP() << "the temporary folder is in memory (tmpfs)";
  std::string large(2 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
  const std::string small(64 << 10, 'x');
  const struct {
    std::string path;
    const std::string& content;
  } files[] = {{dir + "/large.x", large}, {dir + "/small.x", small}};
  for (const auto& file : files) {
    writeFile(file.path, file.content);
    // Written back, so that its pages may go, then read, so that they are there.
    const int fd = open(file.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fsync(fd), 0);
    close(fd);
    ASSERT_EQ(readFile(file.path), file.content);
    ASSERT_GT(cachedPages(file.path, file.content.size()), 0);
  }
  {
    // A folder, a missing file and a device are passed over.
    ReplacedFilesDrop drop = startDroppingReplacedFiles(
        {dir + "/large.x", dir + "/small.x", dir, dir + "/missing.x", "/dev/null"});
    EXPECT_TRUE(drop.thread.joinable());
    finishDroppingReplacedFiles(drop);
  }
  EXPECT_EQ(cachedPages(dir + "/large.x", large.size()), 0);
  EXPECT_GT(cachedPages(dir + "/small.x", small.size()), 0);
  EXPECT_EQ(readFile(dir + "/large.x"), large);
  // Nothing large enough: no thread.
  EXPECT_FALSE(startDroppingReplacedFiles({dir + "/small.x", dir}).thread.joinable());
  std::filesystem::remove_all(dir);
}

TEST(OutputCommit, AnOutputDroppedWhilePendingLeavesNothing) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/out", "old");
  {
    std::vector<PendingOutput> outputs(2);
    ASSERT_TRUE(beginWith(dir + "/out", "new", outputs[0]));
    ASSERT_TRUE(beginWith(dir + "/other", "new", outputs[1]));
    std::vector<PendingOutput*> set = {&outputs[0], &outputs[1]};
    size_t failed = 0;
    ASSERT_TRUE(closeOutputs(set, failed));
    EXPECT_EQ(namesIn(dir).size(), 3u);
  }
  EXPECT_EQ(namesIn(dir), std::set<std::string>{"out"});
  EXPECT_EQ(readFile(dir + "/out"), "old");
}

TEST(StopSignalsHeld, ASignalThatComesDuringAHoldEndsTheProcessWhenTheOutermostEnds) {
  const std::string dir = makeTempDir();
  const int status = inChild([&] {
    // With workers running: a signal sent to the process must not reach one of them instead.
    std::unique_ptr<WorkerPool> pool = startWorkerPool(4);
    {
      StopSignalsHeld outer;
      {
        StopSignalsHeld inner;
        kill(getpid(), SIGTERM);
        // Time for a worker that did not hold the signal to take it and end the process.
        usleep(20000);
      }
      writeFile(dir + "/after the inner hold", "");
    }
    writeFile(dir + "/after the outer hold", "");
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(namesIn(dir), std::set<std::string>{"after the inner hold"});
}

TEST(SignalCleanup, EveryPendingTemporaryFileGoesHoweverManyThereAre) {
  const std::string dir = makeTempDir();
  const int status = inChild([&] {
    // Entries freed and taken again, and the table grown several times over.
    std::vector<PendingOutput> outputs(400);
    for (size_t i = 0; i < 200; ++i) {
      if (!beginWith(dir + "/page" + std::to_string(i), "pixels", outputs[i])) _exit(2);
    }
    for (size_t i = 0; i < 200; i += 2) discardOutputFile(outputs[i]);
    for (size_t i = 200; i < 400; ++i) {
      if (!beginWith(dir + "/page" + std::to_string(i), "pixels", outputs[i])) _exit(2);
    }
    for (PendingOutput& output : outputs) {
      if (output.stream) std::fflush(output.stream);
    }
    if (namesIn(dir).size() != 300) _exit(3);
    raise(SIGTERM);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(namesIn(dir), std::set<std::string>{});
}

// Whether another open of the folder could lock it now.
bool lockedElsewhere(const std::string& folder) {
  int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  const bool locked = flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(descriptor);
  return locked;
}

TEST(OutputLocks, EveryFolderWrittenToIsLockedOnceAndASecondRunWaitsAndSaysSo) {
  const std::string dir = makeTempDir();
  std::filesystem::create_directory(dir + "/pages");
  std::filesystem::create_directory(dir + "/model");
  // A link to the pages' folder: the file it names is in that folder, not in the link's.
  ASSERT_EQ(symlink((dir + "/pages/atlas.png").c_str(), (dir + "/model/atlas.png").c_str()), 0);
  const std::vector<std::string> written = {dir + "/model/out.x", dir + "/pages/atlas_1.png",
                                            dir + "/model/atlas.png", "/dev/null"};
  OutputLocks locks = lockOutputFolders(written);
  EXPECT_TRUE(lockedElsewhere(dir + "/pages"));
  EXPECT_TRUE(lockedElsewhere(dir + "/model"));
  EXPECT_FALSE(lockedElsewhere(dir));
  EXPECT_FALSE(lockedElsewhere("/dev"));

  int told[2];
  ASSERT_EQ(pipe(told), 0);
  std::fflush(stdout);
  pid_t second = fork();
  if (second == 0) {
    close(told[0]);
    dup2(told[1], STDERR_FILENO);
    // Its copies of the first run's folders, not their locks: those stay with the first run.
    locks.reset();
    OutputLocks mine = lockOutputFolders({dir + "/pages/atlas.json"});
    writeFile(dir + "/pages/second run", "");
    _exit(0);
  }
  close(told[1]);
  // The second run says it waits, and does, until the first lets go.
  const std::string expected = shown<Text::waitingForOtherRun>((dir + "/pages/").c_str());
  std::string said(expected.size(), '\0');
  size_t got = 0;
  while (got < said.size()) {
    const ssize_t count = read(told[0], said.data() + got, said.size() - got);
    if (count <= 0) break;
    got += static_cast<size_t>(count);
  }
  EXPECT_EQ(said, expected);
  EXPECT_FALSE(fileExists(dir + "/pages/second run"));
  locks.reset();
  int status = 0;
  waitpid(second, &status, 0);
  close(told[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(fileExists(dir + "/pages/second run"));
  // Nothing is left of the locks.
  EXPECT_EQ(namesIn(dir + "/pages"), std::set<std::string>{"second run"});
  EXPECT_FALSE(lockedElsewhere(dir + "/pages"));
}

}  // namespace
