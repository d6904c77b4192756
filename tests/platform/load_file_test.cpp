/*
 * Checks the ways a file's bytes come into memory, whole, as a view or read ahead on threads, and
 * the keys that tell whether two paths name one file. Each test builds its files in a temporary
 * folder and compares bytes, the zero behind them and the lines printed on failure.
 * kLargestReadFileView is the border the view tests work around: a file up to that size is read, a
 * larger one is mapped or, when reading ahead, left to the caller.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/messages.h"
#include "support/test_support.h"

namespace {}  // namespace

TEST(LoadWholeFile, ReturnsTheBytesAsStoredWithATerminatingZero) {
  std::string dir = makeTempDir();
  // The length is given because the text holds a zero, at which a plain literal would end: 4 + 2 +
  // 4 + 1 + 4 = 15 bytes.
  const std::string content("line\r\nwith\0zero", 15);
  writeFile(dir + "/data.bin", content);
  writeFile(dir + "/empty", "");
  FileBytes bytes;
  ASSERT_TRUE(loadWholeFile((dir + "/data.bin").c_str(), bytes));
  EXPECT_EQ(std::string(bytes.data.get(), bytes.size), content);
  EXPECT_EQ(bytes.data[bytes.size], '\0');
  FileBytes empty;
  ASSERT_TRUE(loadWholeFile((dir + "/empty").c_str(), empty));
  EXPECT_EQ(empty.size, 0u);
  EXPECT_EQ(empty.data[0], '\0');
}

// Only spaces at the end are dropped, the one inside "a b.json" stays. The failure lines are built
// from the path with its trailing space, not from the shortened one.
TEST(LoadWholeFile, IgnoresTrailingSpacesButShowsThePathAsGiven) {
  std::string dir = makeTempDir();
  writeFile(dir + "/a b.json", "{}");
  FileBytes bytes;
  std::string printed =
      captureStdout([&] { EXPECT_TRUE(loadWholeFile((dir + "/a b.json  ").c_str(), bytes)); });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(std::string(bytes.data.get(), bytes.size), "{}");

  std::string missing = dir + "/missing.x ";
  printed = captureStdout([&] { EXPECT_FALSE(loadWholeFile(missing.c_str(), bytes)); });
  EXPECT_EQ(printed, cannotOpenLines(missing));
}

TEST(LoadWholeFile, DirectoriesFifosAndEmptyPathsCannotBeOpened) {
  std::string dir = makeTempDir();
  // Nobody writes to this pipe, so a plain blocking open for reading would wait forever and hang
  // the test instead of failing.
  std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir, fifo, std::string(), std::string("   ")}) {
    FileBytes bytes;
    std::string printed = captureStdout([&] { EXPECT_FALSE(loadWholeFile(path.c_str(), bytes)); });
    EXPECT_EQ(printed, cannotOpenLines(path));
  }
}

// A small file is read, a large one mapped; either has a zero behind it, a mapped one that fills
// its last page too.
// The files read ahead are the files as a load reads them; what it could not read whole the
// caller loads itself, and a caller that stops early is not kept waiting.
TEST(FilesReadAhead, GivesSmallFilesAsReadAndLeavesTheRestToTheCaller) {
  const std::string dir = makeTempDir();
  const std::string large(kLargestReadFileView + 1, 'x');
  writeFile(dir + "/large", large);
  std::vector<std::string> paths;
  for (int i = 0; i < 600; ++i) {
    paths.push_back(dir + "/f" + std::to_string(i));
    writeFile(paths.back(), "file " + std::to_string(i));
  }
  // Three entries that reading ahead must refuse: a missing file, one a single byte over the limit
  // and a folder. They sit among good ones, so a refusal must not shift the files after it.
  paths[3] = dir + "/missing";
  paths[4] = dir + "/large";
  paths[5] = dir;  // a folder
  for (size_t threads : {size_t{1}, size_t{3}}) {
    FilesReadAheadHandle ahead = startReadingAhead(paths, threads);
    // Takes 0 to 10 one by one, then 17, 24 and so on: a caller may pass over files, and the ones
    // it asks for must still be the right ones.
    for (size_t i = 0; i < paths.size(); i += i < 10 ? 1 : 7) {
      FileView view;
      const bool read = takeReadAhead(*ahead, i, view);
      EXPECT_EQ(read, i < 3 || i > 5) << i;
      if (!read) continue;
      EXPECT_EQ(std::string(view.data, view.size), "file " + std::to_string(i));
      EXPECT_EQ(view.data[view.size], '\0');
      // No mapping, since a file read ahead is held in memory of its own.
      EXPECT_EQ(view.mapping, nullptr);
    }
  }
  // With work, each file read goes to it on a reading thread; a file it turns down is the
  // caller's to load.
  std::vector<std::string> worked(paths.size());
  FilesReadAheadHandle working = startReadingAhead(paths, 3, [&](size_t i, FileView&& view) {
    // Each call writes only the element of its own index and the vector never grows, so the
    // reading threads need no lock. The test looks at an element only after takeReadAhead has
    // answered for that index.
    worked[i] = std::string(view.data, view.size);
    return i % 5 != 0;
  });
  for (size_t i = 0; i < paths.size(); ++i) {
    FileView view;
    const bool done = takeReadAhead(*working, i, view);
    // File 10 was read but turned down by the work, file 4 never reached it; the caller gets false
    // for both. The view stays empty even on true, because the work was given the bytes.
    EXPECT_EQ(done, (i < 3 || i > 5) && i % 5 != 0) << i;
    EXPECT_EQ(view.data, nullptr);
    if (i < 3 || i > 5) {
      EXPECT_EQ(worked[i], "file " + std::to_string(i)) << i;
    }
  }
  working.reset();
  // Dropped after a few files: its threads stop without reading the rest.
  FilesReadAheadHandle stopped = startReadingAhead(paths, 2);
  FileView first;
  EXPECT_TRUE(takeReadAhead(*stopped, 0, first));
  stopped.reset();
}

// Files whose bytes together pass what is read ahead at once still come, each whole, in turn.
TEST(FilesReadAhead, FilesLargerTogetherThanTheBytesReadAheadComeInTurn) {
  const std::string dir = makeTempDir();
  std::vector<std::string> paths;
  for (int i = 0; i < 120; ++i) {
    paths.push_back(dir + "/f" + std::to_string(i));
    // One byte under the limit, so every file qualifies for reading ahead. The letter changes from
    // file to file, so a neighbour's bytes handed out by mistake would show.
    writeFile(paths.back(), std::string(kLargestReadFileView - 1, static_cast<char>('a' + i % 26)));
  }
  FilesReadAheadHandle ahead = startReadingAhead(paths, 4);
  for (size_t i = 0; i < paths.size(); ++i) {
    FileView view;
    ASSERT_TRUE(takeReadAhead(*ahead, i, view)) << i;
    EXPECT_EQ(view.size, kLargestReadFileView - 1);
    EXPECT_EQ(view.data[view.size / 2], static_cast<char>('a' + i % 26));
  }
}

TEST(LoadFileView, MapsALargeFileAndReadsASmallOneWithAZeroBehindEither) {
  const std::string dir = makeTempDir();
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // The first whole number of pages above the limit: were the limit exactly 10 pages, this would
  // be 11. Adding 1 or 100 leaves room in the last page, while adding whole pages fills it, so the
  // zero behind the bytes cannot come from that page's unused rest.
  const size_t mapped = (kLargestReadFileView / page + 1) * page;
  for (size_t size : {size_t{1}, size_t{100}, page, 3 * page, kLargestReadFileView, mapped + 1,
                      mapped + 100, mapped + page, mapped + 3 * page}) {
    SCOPED_TRACE(size);
    std::string content(size, 'x');
    // A zero up front shows that the size does not come from searching for the end of a string.
    content[0] = '\0';
    writeFile(dir + "/data", content);
    FileView view;
    ASSERT_TRUE(loadFileView((dir + "/data").c_str(), view));
    EXPECT_EQ(view.mapping != nullptr, size > kLargestReadFileView);
    EXPECT_EQ(std::string(view.data, view.size), content);
    EXPECT_EQ(view.data[view.size], '\0');
    EXPECT_FALSE(fileViewShrank(view));
  }
}

TEST(LoadFileView, ReadsWhatCannotBeMappedWithTheSameLines) {
  const std::string dir = makeTempDir();
  // A mapping of length zero is refused by mmap, so an empty file has to take the reading path and
  // still get its zero.
  writeFile(dir + "/empty", "");
  FileView view;
  ASSERT_TRUE(loadFileView((dir + "/empty").c_str(), view));
  EXPECT_EQ(view.size, 0u);
  EXPECT_EQ(view.data[0], '\0');
  const std::string missing = dir + "/missing.x";
  std::string printed = captureStdout([&] { EXPECT_FALSE(loadFileView(missing.c_str(), view)); });
  EXPECT_EQ(printed, cannotOpenLines(missing));
  printed = captureStdout([&] { EXPECT_FALSE(loadFileView(dir.c_str(), view)); });
  EXPECT_EQ(printed, cannotOpenLines(dir));
}

TEST(LoadFileView, AFileCutShortUnderItsViewReadsAsZerosThere) {
  const std::string dir = makeTempDir();
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Enough pages to be over the limit whatever the page size, so the file is mapped and not read.
  const size_t pages = kLargestReadFileView / page + 4;
  writeFile(dir + "/data", std::string(pages * page + 10, 'x'));
  FileView view;
  ASSERT_TRUE(loadFileView((dir + "/data").c_str(), view));
  ASSERT_TRUE(view.mapping != nullptr);
  ASSERT_EQ(truncate((dir + "/data").c_str(), static_cast<off_t>(page + 5)), 0);
  // The first page is still the file's; those past its new end would fault.
  EXPECT_EQ(view.data[10], 'x');
  size_t zeros = 0;
  // The file now ends 5 bytes into its second page, and the system fills the rest of that page
  // with zeros. Only from the third page on would a plain mapping raise SIGBUS, so the count
  // starts there.
  for (size_t i = 2 * page; i < view.size; ++i) zeros += view.data[i] == '\0';
  EXPECT_EQ(zeros, view.size - 2 * page);
  EXPECT_TRUE(fileViewShrank(view));
  // Loaded while the shortened view is still alive: the shrinking belongs to that view alone and
  // must not be reported for another.
  FileView other;
  writeFile(dir + "/other", "abc");
  ASSERT_TRUE(loadFileView((dir + "/other").c_str(), other));
  EXPECT_FALSE(fileViewShrank(other));
}

TEST(PathKey, EverySpellingOfOneFileOrPlaceGivesOneKeyAndOthersAnother) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/a.png", "a");
  writeFile(dir + "/b.png", "b");
  // A hard link shares no path text with the first name and cannot be resolved like a symbolic
  // link, so equal keys here must come from the identity of the file itself.
  ASSERT_EQ(link((dir + "/a.png").c_str(), (dir + "/hard.png").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/a.png").c_str(), (dir + "/soft.png").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir + "/sub").c_str(), (dir + "/linked").c_str()), 0);
  const struct {
    std::string first;
    std::string second;
    bool one;
  } cases[] = {
      {dir + "/a.png", dir + "/./sub/../a.png", true},
      {dir + "/a.png", dir + "/hard.png", true},
      {dir + "/a.png", dir + "/soft.png", true},
      {dir + "/a.png", dir + "/b.png", false},
      // Not there yet: the place, through the folder's link and however it is written.
      {dir + "/sub/new.png", dir + "/linked/new.png", true},
      {dir + "/sub/new.png", dir + "/sub//./new.png", true},
      {dir + "/none/deeper/new.png", dir + "/none/./deeper/../deeper/new.png", true},
      {dir + "/sub/new.png", dir + "/sub/other.png", false},
      // A file that is there is never the place of one that is not.
      {dir + "/a.png", dir + "/a.png.new", false},
  };
  for (const auto& c : cases) {
    PathKey first;
    PathKey second;
    // A key must be had even where neither the file nor its folder exists, as for
    // none/deeper/new.png.
    ASSERT_TRUE(pathKeyOf(c.first, first)) << c.first;
    ASSERT_TRUE(pathKeyOf(c.second, second)) << c.second;
    EXPECT_EQ(first == second, c.one) << c.first << " " << c.second;
    // Ordering must agree with equality: equal keys are not less either way, different ones are
    // less in at least one. A sorted container would otherwise merge two files or hold one twice.
    EXPECT_EQ(first < second || second < first, !c.one) << c.first << " " << c.second;
    EXPECT_EQ(namesOneFile(c.first, c.second), c.one) << c.first << " " << c.second;
  }
}
