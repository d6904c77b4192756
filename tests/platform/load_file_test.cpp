#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/platform.h"
#include "support/messages.h"
#include "support/test_support.h"

namespace {}  // namespace

TEST(LoadWholeFile, ReturnsTheBytesAsStoredWithATerminatingZero) {
  std::string dir = makeTempDir();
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
  std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir, fifo, std::string(), std::string("   ")}) {
    FileBytes bytes;
    std::string printed = captureStdout([&] { EXPECT_FALSE(loadWholeFile(path.c_str(), bytes)); });
    EXPECT_EQ(printed, cannotOpenLines(path));
  }
}
