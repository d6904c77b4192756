// Where -o sends the merged file: a device or FIFO is written to as it is, a symbolic link is
// followed to the file it names, a folder is a write error, and a path that names an input is
// refused before anything is read. Each run is the program's own entry, in a child, so that a
// write that blocks ends in the child's alarm instead of hanging the suite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "platform/platform.h"
#include "robustness/limited_child.h"
#include "support/messages.h"
#include "support/test_support.h"

namespace {

const std::string kData = QUORVIX_TEST_DATA;
const std::string kHouse = readFile(kData + "/../../examples/house.x");
const std::string kAtlas = readFile(kData + "/../../examples/house_atlas.json");
const std::string kMerged = readFile(kData + "/e2e/house_merged.x");

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A folder holding the inputs every run merges.
std::string inputsFolder() {
  std::string dir = makeTempDir();
  writeFile(dir + "/house.x", kHouse);
  writeFile(dir + "/house_atlas.json", kAtlas);
  return dir;
}

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// `quorvix --no-pause --atlas house_atlas.json ARGS house.x` in `dir`, with empty input; with
// `packed`, the atlas is built (ARGS name it) rather than read.
ProgramRun runIn(const std::string& dir, const std::vector<std::string>& args,
                 bool packed = false) {
  std::vector<std::string> words = {"quorvix", "--no-pause"};
  if (!packed) words.insert(words.end(), {"--atlas", "house_atlas.json"});
  words.insert(words.end(), args.begin(), args.end());
  words.push_back("house.x");
  // The child's words come back through files outside `dir`, which must hold only the run's.
  const std::string side = makeTempDir();
  ChildLimits limits;
  limits.seconds = 30;
  ChildOutcome outcome = runInLimitedChild(limits, [&] {
    if (chdir(dir.c_str()) != 0) return false;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    provideStdin("");
    int status = -1;
    std::string out;
    std::string err = captureStderr([&] {
      out = captureStdout(
          [&] { status = programEntry(static_cast<int>(words.size()), argv.data()); });
    });
    writeFile(side + "/out", out);
    writeFile(side + "/err", err);
    writeFile(side + "/status", std::to_string(status));
    return true;
  });
  ProgramRun run;
  EXPECT_TRUE(outcome.finished && outcome.result) << outcome.how;
  if (outcome.finished && outcome.result) run.status = std::stoi(readFile(side + "/status"));
  run.out = readFile(side + "/out");
  run.err = readFile(side + "/err");
  std::filesystem::remove_all(side);
  return run;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string causeOf(int error) {
  return shown<Text::writeFailureCause>(std::strerror(error));
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

TEST(OutputTargets, ACharacterDeviceIsWrittenToAndStaysADevice) {
  // A null device of the test's own: the system's /dev/null is never put at risk.
  const std::string dir = inputsFolder();
  const std::string device = dir + "/null";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod is not permitted here: " << std::strerror(errno);
  }
  ProgramRun run = runIn(dir, {"-o", "null"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(endsWith(run.out, shown<Text::completed>())) << run.out;
  EXPECT_EQ(run.err, "");
  struct stat info {};
  ASSERT_EQ(lstat(device.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_rdev, makedev(1, 3));
  EXPECT_EQ(entries(dir), (std::set<std::string>{"house.x", "house_atlas.json", "null"}));
}

TEST(OutputTargets, AFifoWithAReaderGetsTheOutput) {
  const std::string dir = inputsFolder();
  const std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // The read end is open before the run; the output is small enough to wait in the pipe.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ProgramRun run = runIn(dir, {"-o", "pipe"});
  std::string received;
  char chunk[4096];
  for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;) {
    received.append(chunk, static_cast<size_t>(got));
  }
  close(reader);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(received, kMerged);
  EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
  EXPECT_EQ(entries(dir), (std::set<std::string>{"house.x", "house_atlas.json", "pipe"}));
}

TEST(OutputTargets, TargetsThatCannotTakeTheOutputAreWriteErrorsWithTheirCause) {
  struct Case {
    const char* label;
    std::function<void(const std::string& path)> make;
    std::function<bool(const std::string& path)> unchanged;
    int error;
  };
  const std::vector<Case> cases = {
      // Opened without waiting: no reader is an error at once, not a hang.
      {"a FIFO without a reader", [](const std::string& path) { mkfifo(path.c_str(), 0666); },
       [](const std::string& path) { return S_ISFIFO(modeOf(path)); }, ENXIO},
      {"a folder",
       [](const std::string& path) {
         std::filesystem::create_directory(path);
         writeFile(path + "/kept", "kept");
       },
       [](const std::string& path) { return entries(path) == std::set<std::string>{"kept"}; },
       EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string dir = inputsFolder();
    c.make(dir + "/target");
    ProgramRun run = runIn(dir, {"-o", "target"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(endsWith(run.out, writeFailedLines("target"))) << run.out;
    EXPECT_EQ(run.err, causeOf(c.error));
    EXPECT_TRUE(c.unchanged(dir + "/target"));
    EXPECT_EQ(entries(dir), (std::set<std::string>{"house.x", "house_atlas.json", "target"}));
  }
}

// `name` in the run's folder, spelled with as many slashes as make the path `length` bytes.
std::string spelledAtLength(const std::string& name, size_t length) {
  return "." + std::string(length - 1 - name.size(), '/') + name;
}

TEST(OutputTargets, EveryWrittenPathUpToTheSystemsLimitIsTakenALongerOneRefusedAlike) {
  // -o, --preview, --depfile and the atlas --pack writes: one limit, and one refusal, the
  // system's words for a name too long. The description is the longest of a packed atlas's
  // files, one byte longer than its page.
  const std::string kPack = kData + "/pack/";
  const struct {
    const char* option;
    const char* name;
    const char* longest;  // the longest file the option writes
    int refusedStatus;
    bool picture;
  } cases[] = {
      {"-o", "out.x", "out.x", 1, false},
      {"--preview", "house.svg", "house.svg", 1, true},
      // The merged file is in place before the depfile is written.
      {"--depfile", "house.d", "house.d", 4, false},
      {"--pack", "atlas.png", "atlas.json", 1, false},
  };
  for (const auto& c : cases) {
    const bool packed = std::string(c.option) == "--pack";
    for (size_t length : {kWrittenPathLimit, kWrittenPathLimit + 1}) {
      SCOPED_TRACE(std::string(c.option) + " " + std::to_string(length));
      const std::string dir = inputsFolder();
      if (packed) {
        for (const char* image : {"wall.tga", "side.png", "roof.png"}) {
          writeFile(dir + "/" + image,
                    readFile(kPack + "small" + (image[5] == 't' ? ".tga" : ".png")));
        }
      }
      const size_t longer = std::strlen(c.longest) - std::strlen(c.name);
      const std::string path = spelledAtLength(c.name, length - longer);
      const std::string longest = spelledAtLength(c.longest, length);
      ProgramRun run = runIn(dir, {c.option, path}, packed);
      if (length <= kWrittenPathLimit) {
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(fileExists(dir + "/" + c.longest));
        continue;
      }
      EXPECT_EQ(run.status, c.refusedStatus) << run.out << run.err;
      const std::string lines =
          c.picture ? shown<Text::previewFailed>() + shown<Text::fileName>(longest.c_str())
                    : writeFailedLines(longest);
      EXPECT_NE(run.out.find(lines), std::string::npos) << run.out;
      EXPECT_EQ(run.err, causeOf(ENAMETOOLONG));
      EXPECT_FALSE(fileExists(dir + "/" + c.longest));
      EXPECT_EQ(fileExists(dir + "/house.x_m.x"), c.refusedStatus == 4);
    }
  }
}

// The names inotify reports as made or moved into each watched folder, by watch.
std::map<int, std::set<std::string>> madeIn(int watcher) {
  std::map<int, std::set<std::string>> names;
  alignas(inotify_event) char events[8192];
  for (ssize_t got; (got = read(watcher, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0) names[event->wd].insert(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return names;
}

TEST(OutputTargets, ALinkStaysALinkAndTheFileItNamesIsReplacedFromBesideIt) {
  mode_t mask = umask(0);
  umask(mask);
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "a link to a read-only file" : "a dangling link");
    // The link and the file it names in folders of their own, the link's target relative to
    // the link's folder, not to where the run starts.
    const std::string dir = inputsFolder();
    std::filesystem::create_directory(dir + "/links");
    std::filesystem::create_directory(dir + "/files");
    const std::string link = dir + "/links/out.x";
    const std::string target = dir + "/files/target.x";
    ASSERT_EQ(symlink("../files/target.x", link.c_str()), 0);
    // Root may give the file away, so the run must give it back to its owner.
    const bool giveAway = existing && geteuid() == 0;
    if (existing) {
      writeFile(target, "the previous output");
      ASSERT_EQ(chmod(target.c_str(), 0444), 0);
      if (giveAway) {
        ASSERT_EQ(chown(target.c_str(), 4242, 4343), 0);
      }
    }
    int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    int linkWatch = inotify_add_watch(watcher, (dir + "/links").c_str(), IN_CREATE | IN_MOVED_TO);
    int fileWatch = inotify_add_watch(watcher, (dir + "/files").c_str(), IN_CREATE | IN_MOVED_TO);
    ASSERT_GE(linkWatch, 0);
    ASSERT_GE(fileWatch, 0);

    ProgramRun run = runIn(dir, {"-o", "links/out.x"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(S_ISLNK(modeOf(link)));
    std::error_code notALink;
    EXPECT_EQ(std::filesystem::read_symlink(link, notALink), "../files/target.x");
    EXPECT_EQ(readFile(target), kMerged);
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, existing ? 0444 : 0666 & ~mask);
    if (giveAway) {
      EXPECT_EQ(info.st_uid, 4242u);
      EXPECT_EQ(info.st_gid, 4343u);
    }
    // The temporary file was made beside the file it replaced, never beside the link.
    std::map<int, std::set<std::string>> made = madeIn(watcher);
    close(watcher);
    EXPECT_EQ(made[linkWatch], std::set<std::string>{});
    const std::set<std::string>& besideTarget = made[fileWatch];
    EXPECT_EQ(besideTarget.size(), 2u);
    EXPECT_EQ(besideTarget.count("target.x"), 1u);
    EXPECT_TRUE(std::any_of(besideTarget.begin(), besideTarget.end(), [](const std::string& name) {
      return name.rfind(".quorvix-", 0) == 0;
    }));
    EXPECT_EQ(entries(dir + "/links"), std::set<std::string>{"out.x"});
    EXPECT_EQ(entries(dir + "/files"), std::set<std::string>{"target.x"});
  }
}

// A refused run prints the refusal and nothing else, and every file stays as it was.
void expectRefused(const std::string& dir, const std::vector<std::string>& args,
                   const std::string& named) {
  const std::set<std::string> before = entries(dir);
  ProgramRun run = runIn(dir, args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, shown<Text::outputIsAnInput>(named.c_str()));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir + "/house.x"), kHouse);
  EXPECT_EQ(readFile(dir + "/house_atlas.json"), kAtlas);
  EXPECT_EQ(entries(dir), before);
}

TEST(OutputTargets, AWrittenPathNamingAnInputIsRefusedBeforeAnythingIsRead) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string named;  // the path the refusal names
  };
  const std::string dir = inputsFolder();
  ASSERT_EQ(link((dir + "/house.x").c_str(), (dir + "/hard.x").c_str()), 0);
  ASSERT_EQ(symlink("house.x", (dir + "/soft.x").c_str()), 0);
  ASSERT_EQ(symlink("house_atlas.json", (dir + "/atlas_link.json").c_str()), 0);
  writeFile(dir + "/merged.x", "an earlier output");
  const std::vector<Case> cases = {
      {"the input through ./", {"-o", "./house.x"}, "./house.x"},
      {"the input by its absolute path", {"-o", dir + "/house.x"}, dir + "/house.x"},
      {"a hard link to the input", {"-o", "hard.x"}, "hard.x"},
      {"a symbolic link to the input", {"-o", "soft.x"}, "soft.x"},
      {"a symbolic link to the atlas", {"-o", "atlas_link.json"}, "atlas_link.json"},
      {"the picture naming the input", {"--preview", "soft.x"}, "soft.x"},
      {"both naming inputs: the output first", {"--preview", "soft.x", "-o", "hard.x"}, "hard.x"},
      {"the picture naming the output",
       {"-o", "merged.x", "--preview", "./merged.x"},
       "./merged.x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expectRefused(dir, c.args, c.named);
    EXPECT_TRUE(S_ISLNK(modeOf(dir + "/soft.x")));
    EXPECT_TRUE(S_ISLNK(modeOf(dir + "/atlas_link.json")));
    EXPECT_EQ(readFile(dir + "/merged.x"), "an earlier output");
  }
}

// Where the output is not there yet, the picture and the output are still one file however their
// paths are spelled: `-o merged.x --preview ./merged.x` (also an absolute path against a relative
// one, `sub/../merged.x`) is refused with the picture's path, nothing written, exit 1.
TEST(OutputTargets, APictureNamingAnOutputNotThereYetIsRefusedHoweverItIsSpelled) {
  const std::string dir = inputsFolder();
  std::filesystem::create_directory(dir + "/sub");
  const std::vector<std::pair<std::string, std::string>> spellings = {
      {"merged.x", "./merged.x"},
      {"./merged.x", "merged.x"},
      {dir + "/merged.x", "merged.x"},
      {"sub/../merged.x", "merged.x"},
  };
  for (const auto& [output, picture] : spellings) {
    SCOPED_TRACE(output + " and " + picture);
    expectRefused(dir, {"-o", output, "--preview", picture}, picture);
    std::filesystem::remove(dir + "/merged.x");
  }
}

}  // namespace
