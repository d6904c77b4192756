// The thin portable layer, the only room with process-wide state (the console's): whole-file
// loading, safe output files, the console's text encoding and input, and the key-wait prompt.
// The portable parts are written once; the POSIX and Windows sides supply the system calls.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../base/base.h"

// The bytes of a file followed by one zero byte; `size` excludes that zero.
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};

enum class FileReadStatus { ok, cannotOpen, shortRead, noMemory };

// A file's mapping into memory, released when dropped.
struct MappedFile;
struct MappedFileRelease {
  void operator()(MappedFile* mapping) const;
};

// A file's bytes as a reader sees them, followed by one zero byte (`size` excludes it): mapped
// where the system can map the file, read whole into `copy` where it cannot.
struct FileView {
  const char* data = nullptr;
  size_t size = 0;
  FileBytes copy;
  std::unique_ptr<MappedFile, MappedFileRelease> mapping;
};

// Files up to this size are read into a view, not mapped: a copy of a few pages costs less than
// setting up and tearing down a mapping, which a run over many small files pays for each.
inline constexpr size_t kLargestReadFileView = 256 * 1024;

// Maps a file larger than kLargestReadFileView whole for reading, or reads it whole where it is
// smaller or cannot be mapped (a system that gives no mapping); prints the tool's file error
// lines on failure, as loadWholeFile does. Other programs may read the file meanwhile, as they
// may while it is read.
bool loadFileView(const char* path, FileView& view);

// Small files of a list read ahead of the caller on threads of their own, a window of them at a
// time, silently: a file it could not read whole (too large, not there, cut short) the caller
// loads itself, as without it, with the messages that load prints.
struct FilesReadAhead;
struct FilesReadAheadStop {
  void operator()(FilesReadAhead* ahead) const;  // stops its threads and waits for them
};
using FilesReadAheadHandle = std::unique_ptr<FilesReadAhead, FilesReadAheadStop>;

// What a reading thread does with a file it read whole, `index` its place in the list; false
// when the caller must read the file itself after all (nothing of it is then kept).
using ReadAheadWork = std::function<bool(size_t index, FileView&& view)>;

// Starts reading `paths` ahead on `threads` threads (at least 1); the paths must outlive it.
// With `work`, each file read is handed to it on the reading thread, its view not kept.
FilesReadAheadHandle startReadingAhead(const std::vector<std::string>& paths, size_t threads,
                                       ReadAheadWork work = nullptr);

// Gives the view of paths[i], waiting for it to be read; false when it was not read ahead. Taken
// in ascending order of `i`, each at most once: the files before `i` are not kept. Where the
// reading was started with work, the view stays empty and true tells that the work did it.
bool takeReadAhead(FilesReadAhead& ahead, size_t i, FileView& view);

// Tells the system that a mapped view's bytes before `upTo` will not be read again, so that their
// pages leave the process's memory (they would be read from the file once more if they were);
// does nothing for a view read into memory, or where the system gives no such advice.
void releaseViewBefore(const FileView& view, const char* upTo);

// Whether a mapped file was cut short under its view: the pages it no longer holds read as
// zeros, where they would end the process, so a reader stops there, and then tells the read
// failed.
bool fileViewShrank(const FileView& view);

// Reads at most `maxBytes` from the start of a file, zero-terminated; `fileSize` is the whole
// file's size, so the caller can tell whether it got all of it. Paths follow Windows rules
// everywhere: trailing spaces are ignored.
FileReadStatus readFileStart(const char* path, size_t maxBytes, FileBytes& bytes, size_t& fileSize);

// Reads a file whole into `bytes`; prints the tool's file error lines on failure. Memory that
// runs out for the bytes ends the run, as anywhere else: std::bad_alloc.
bool loadWholeFile(const char* path, FileBytes& bytes);

// Whether a path dropped onto the console may arrive shell-quoted or as a file URI, as POSIX
// terminals give it; Windows drops come in double quotes, and its paths hold backslashes.
#ifdef _WIN32
inline constexpr bool kDropsMayBeShellQuoted = false;
#else
inline constexpr bool kDropsMayBeShellQuoted = true;
#endif

// The longest path of a file the run writes, in bytes: the system's own limit (PATH_MAX, or the
// Windows long-path limit) less what the temporary file's name beside it may add, so that the
// temporary file always fits where the file does. beginOutputFile refuses a longer one.
extern const size_t kWrittenPathLimit;

// An output file being written: a regular file under a temporary name beside the file it will
// replace (the one a symbolic link names, where the path is a link), or a device, FIFO or socket
// written to directly. One still pending when it is dropped is discarded: its temporary file
// goes, whatever ended the run.
struct PendingOutput {
  FILE* stream = nullptr;
  std::string temporaryPath;  // empty when written directly
  std::string targetPath;     // the file the path finally names
  bool direct = false;
  bool keepsAttributes = false;  // a file was there: its permissions and owner carry over
  unsigned mode = 0;
  unsigned owner = 0;
  unsigned group = 0;
  std::string failure;              // the system's words for what went wrong, once something has
  size_t watchEntry = kNotWatched;  // where the signal cleanup notes its temporary file
  bool closed = false;              // written whole and closed, the temporary file not yet in place
  std::string earlierPath;  // during a commit: the file it replaced, kept until the last rename
  bool madeTarget = false;  // during a commit: it put a file where there was none
  // How far into the file the disk was asked to take what was written: the close then waits
  // for the rest only.
  uint64_t writebackAsked = 0;

  static constexpr size_t kNotWatched = ~size_t{0};
  PendingOutput() = default;
  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&& other) noexcept;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();
};

// Readies the output for `targetPath`; false, with `failure` set, when it cannot (a path longer
// than kWrittenPathLimit among the reasons). Until the output is finished or discarded, a signal
// that ends the process removes its temporary file.
bool beginOutputFile(const char* targetPath, PendingOutput& output);

// A block of bytes for an output, written in the order of a list of them.
struct OutputPiece {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};

// Writes pieces in order to the output behind what its stream holds, in as few system calls as
// the system allows; false, with the failure noted, when a write fails.
bool writeOutputPieces(PendingOutput& output, const std::vector<OutputPiece>& pieces);

// Closes the output once it is written whole, its data on the disk and its temporary file kept
// under its own name for the rename, so that a run of many outputs holds none of them open; on
// any failure removes it, with `failure` set.
bool closeOutputFile(PendingOutput& output);

// Closes the output (unless closed already) and puts the temporary file in the target's place;
// on any failure removes it, with `failure` set.
bool finishOutputFile(PendingOutput& output);

// Closes and removes the temporary file; the target stays as it was.
void discardOutputFile(PendingOutput& output);

// A thread that drops from the system's memory the cached pages of files the run is to replace,
// while the run reads and merges: their bytes stay as they are on the disk, and putting an output
// in place over one then frees no cached pages at the run's very end, where everything waits for
// it (about 2 ms for each 12 MB). Joined when it ends.
struct ReplacedFilesDrop {
  std::thread thread;
  ReplacedFilesDrop() = default;
  ReplacedFilesDrop(ReplacedFilesDrop&&) = default;
  ReplacedFilesDrop& operator=(ReplacedFilesDrop&& other) noexcept;
  ~ReplacedFilesDrop();
};

// Files smaller than this are left alone: freeing their pages costs less than a thread.
constexpr uint64_t kLeastDroppedFileBytes = uint64_t{1} << 20;

// Starts dropping the cached pages of those of `paths` that are regular files of at least
// kLeastDroppedFileBytes, on a thread that holds the stop signals; none starts where no file is,
// or where the system cannot drop them.
ReplacedFilesDrop startDroppingReplacedFiles(const std::vector<std::string>& paths);

// Waits until the thread is done, if one runs.
void finishDroppingReplacedFiles(ReplacedFilesDrop& drop);

// While one lives, the signals that stop a run (SIGINT, SIGTERM, SIGHUP; on Windows the
// console's control events) wait on the calling thread: one that came meanwhile ends the
// process, as it would have, once the outermost hold ends. The worker pool's threads hold them
// always, so a hold on the thread that writes holds them for the whole process.
struct StopSignalsHeld {
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
};

// The first step of putting a set of outputs in place together: each is closed (unless closed
// already), so that only the renames are left. False at the first that fails, its index in
// `failed` and its failure noted; every output of the set is then discarded.
bool closeOutputs(const std::vector<PendingOutput*>& outputs, size_t& failed);

// The second step: renames each closed output over its target in the order given, with the
// stop signals held from the first rename to the last, so that a signal replaces none of the
// targets or all of them. On a failure, its index in `failed`, the targets already replaced get
// their earlier files back (where the file system gives a second name to a file: each earlier
// file keeps one until the last rename) and the rest are discarded.
bool placeOutputs(const std::vector<PendingOutput*>& outputs, size_t& failed);

// Advisory locks on the folders a run writes into, held until dropped, so that two runs writing
// the same outputs put them in place one after the other, never mixed. On POSIX a lock on each
// folder itself (no file is made); on Windows a lock file in each folder, removed again.
struct FolderLocks;
struct FolderLocksRelease {
  void operator()(FolderLocks* locks) const;
};
using OutputLocks = std::unique_ptr<FolderLocks, FolderLocksRelease>;

// Locks the folders of the files at `paths` (through symbolic links; devices, FIFOs and sockets,
// written to directly, need none), each once, in the order of the system's identity of the
// folders, so that runs locking several can never wait for each other for good. When another
// run holds one it says so on standard error, once, and waits. A folder that cannot be opened
// or locked stays unlocked: its files then fail or go on as they would have.
OutputLocks lockOutputFolders(const std::vector<std::string>& paths);

// Keeps the system's words for the error `error` (an errno value) as the output's failure, unless
// an earlier one is kept already.
void noteOutputError(PendingOutput& output, int error);

// The system's words for an errno value.
std::string systemErrorText(int error);

// Whether a path names a file that is there.
bool pathExists(const std::string& path);

// Whether two paths name one file (the same device and file, or volume and index on Windows,
// however the paths are written, through links too); false when either does not exist.
bool sameFile(const std::string& first, const std::string& second);

// Which file a path names, however the path is written: its device and file number, or its volume
// and file index on Windows, links followed.
struct FileKey {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator<(const FileKey& other) const {
    return volume != other.volume ? volume < other.volume : file < other.file;
  }
  bool operator==(const FileKey& other) const {
    return volume == other.volume && file == other.file;
  }
};

// The key of the file a path names; false when it cannot be looked at (not there yet, or out of
// reach).
bool identifyFile(const std::string& path, FileKey& key);

// What tells, without reading it, that a file still holds what it held: which file it is, its
// size and the times of its last write and last change (0 where the system keeps none), all in
// the system's own units.
struct FileStamp {
  FileKey key;
  uint64_t size = 0;
  int64_t written = 0;
  int64_t changed = 0;
  int64_t taken = 0;  // the system's clock when the stamp was taken, in the same units
  bool operator==(const FileStamp& other) const {
    return key == other.key && size == other.size && written == other.written &&
           changed == other.changed;
  }
};

// The stamp of the file a path names; false when it cannot be looked at.
bool stampFile(const std::string& path, FileStamp& stamp);

// Whether a stamp can stand for the file's bytes: the file was last written well before the
// stamp was taken, so that a write after it cannot have left its times as they were (file times
// move in coarse steps, a few milliseconds on Linux, two seconds on FAT).
bool stampIsSettled(const FileStamp& stamp);

// What a path names or would name once written, so that many paths can be told apart through
// one sorted set: the file's key where it is there, else the place it would be made in
// (absolute, normalised, its folders' links resolved).
struct PathKey {
  bool exists = false;
  FileKey file;                 // where it is there
  std::filesystem::path place;  // where it is not
};
bool operator<(const PathKey& first, const PathKey& second);
bool operator==(const PathKey& first, const PathKey& second);

// The key of a path; false for a path that gives no place (then it names no other path's file).
bool pathKeyOf(const std::string& path, PathKey& key);

// Whether two paths name one file, or would once one of them is written: their keys are equal.
bool namesOneFile(const std::string& first, const std::string& second);

// The characters after which a path's file name starts: "/" on POSIX; "\\", "/" and a drive's
// ":" on Windows.
#ifdef _WIN32
inline constexpr char kPathSeparators[] = "\\/:";
#else
inline constexpr char kPathSeparators[] = "/";
#endif

// The folder part of a path, up to and including its last separator; empty for a bare name.
std::string folderOfPath(const std::string& path);

// A path of the run's bytes as the system names it: on Windows the bytes are in the ANSI code
// page, which std::filesystem would read as Latin-1 and so name another file.
std::filesystem::path systemPath(const std::string& bytes);

enum class TextEncoding { cp932, utf8 };

// The encoding the fixed texts are shown in: CP932, or UTF-8 where the locale asks for it.
TextEncoding consoleEncoding();

// Overrides the encoding chosen from the environment.
void setConsoleEncoding(TextEncoding encoding);

// The language the fixed texts are shown in: Japanese unless asked otherwise.
Language consoleLanguage();

// Chooses the language of the fixed texts.
void setConsoleLanguage(Language language);

// A fixed text in the console's language and encoding; the result lives for the process.
const char* consoleText(Text key);

// The progress line tells how far a long piece of work is on one line of standard error, written
// over in place. It is shown only where standard error is a terminal (not a dumb one), so that a
// file or a pipe gets nothing of it, and never touches standard output; every printed text
// clears it first. It is shown and cleared by the thread that hands out the work.

// Whether standard error shows the progress line.
bool progressLineShown();

// Shows a line, without a line feed, as the progress line in place of the one shown.
void showProgressLine(const std::string& line);

// Clears the progress line if one is shown, so that what is printed next starts a clean line.
void clearProgress();

// Readies standard output for a run: its failed writes are noted from now on, and a closed pipe
// is one of them (SIGPIPE, which would end the process, is ignored).
void watchStandardOutput();

// Notes a failed write to standard output, its errno `error`; the first one counts.
void noteStandardOutputError(int error);

// Flushes standard output; false, with the system's words for the first failure in `cause`,
// when anything printed since watchStandardOutput did not reach it.
bool standardOutputWritten(std::string& cause);

// Texts a thread printed while it held them back, in the order printed, each with its stream.
struct HeldOutput {
  struct Piece {
    bool toStandardError = false;
    std::string text;
  };
  std::vector<Piece> pieces;
};

// While it stands, what the thread that made it prints goes into `held` instead of the console:
// work done ahead on another thread prints nothing until the run comes to it.
struct HeldOutputScope {
  explicit HeldOutputScope(HeldOutput& held);
  ~HeldOutputScope();
  HeldOutputScope(const HeldOutputScope&) = delete;
  HeldOutputScope& operator=(const HeldOutputScope&) = delete;
  HeldOutput* previous;
};

// Where the calling thread's printed texts are held; null while they go to the console.
HeldOutput* heldOutputOfThisThread();

// Prints what was held, as printText and printErrorText would have printed it then.
void printHeldOutput(const HeldOutput& held);

// printf with a fixed text as the format: the text is shown in the console's encoding, the
// arguments pass through as bytes. The key is a template argument, so that the compiler refuses
// arguments that do not fill the text's conversions.
template <Text key, typename... Arguments>
void printText(Arguments... arguments) {
  checkTextArguments<key, Arguments...>();
  if (HeldOutput* held = heldOutputOfThisThread()) {
    held->pieces.push_back({false, filledText<key>(consoleText(key), arguments...)});
    return;
  }
  clearProgress();
  bool failed = false;
  if constexpr (sizeof...(Arguments) == 0) {
    failed = std::fputs(consoleText(key), stdout) == EOF;
  } else {
    failed = std::fprintf(stdout, consoleText(key), arguments...) < 0;
  }
  if (failed) noteStandardOutputError(errno);
}

// printText on standard error: notes that must not change what standard output shows.
template <Text key, typename... Arguments>
void printErrorText(Arguments... arguments) {
  checkTextArguments<key, Arguments...>();
  if (HeldOutput* held = heldOutputOfThisThread()) {
    held->pieces.push_back({true, filledText<key>(consoleText(key), arguments...)});
    return;
  }
  clearProgress();
  // What went to standard output before comes first on a console showing both.
  std::fflush(stdout);
  if constexpr (sizeof...(Arguments) == 0) {
    std::fputs(consoleText(key), stderr);
  } else {
    std::fprintf(stderr, consoleText(key), arguments...);
  }
}

// A text that a table chooses at run time and that takes one name: the key is checked where it
// is chosen, so that printing it later needs no check of its own.
struct TextOfOneName {
  Text key;
};

// The text of `key`, checked to take one name.
template <Text key>
constexpr TextOfOneName textOfOneName() {
  checkTextArguments<key, const char*>();
  return TextOfOneName{key};
}

// printText for a text chosen at run time with its one name.
void printTextOfOneName(TextOfOneName text, const char* name);

// A fixed text as printText would print it, as a string (a part of a longer line).
template <Text key, typename... Arguments>
std::string formatText(Arguments... arguments) {
  return filledText<key>(consoleText(key), arguments...);
}

// Shows the text of `key` with `done` of `total` as the progress line.
template <Text key>
void showProgress(size_t done, size_t total) {
  if (!progressLineShown()) return;
  // Counts are printed with "%d", as everywhere else in the table of texts.
  auto count = [](size_t value) { return static_cast<int>(std::min<size_t>(value, INT_MAX)); };
  showProgressLine(formatText<key>(count(done), count(total)));
}

// Clears the progress line when the work it shows ends, however it ends.
struct ProgressScope {
  ProgressScope() = default;
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
  ~ProgressScope() { clearProgress(); }
};

// The UTF-8 form of CP932 bytes; false when the bytes are not CP932.
bool cp932ToUtf8(const std::string& cp932, std::string& utf8);

// The CP932 form of a UTF-8 text; false when it is not UTF-8 or a character has no CP932 form.
bool utf8ToCp932Exactly(const std::string& utf8, std::string& cp932);

enum class NumberInput { ok, notANumber, endOfInput };

// Where the answers of the console dialogue come from: standard input for the tool itself, a
// script where a test or a fuzz target answers.
struct ConsoleInput {
  virtual ~ConsoleInput() = default;
  // Reads up to (not including) the next line feed; false at end of input with nothing read.
  virtual bool readLine(std::string& line) = 0;
  // Skips white space and reads one white-space-delimited word; false at end of input.
  virtual bool readWord(std::string& word) = 0;
  // Reads a decimal integer as "%ld" does, saturated to 32 bits; a word without digits is
  // consumed and reported as notANumber.
  virtual NumberInput readNumber(long& value) = 0;
};

// The console's own input: standard input, read as the C library's "%[^\n]", "%s" and "%ld"
// conversions read it, with long answers cut to what the run can hold.
ConsoleInput& standardInput();

// Prints the "press any key" prompt and waits for one key (the command processor's pause).
void waitForKey();

// Tells the C library that this process ends once its run does: memory the run frees is kept for
// what it allocates next (already touched, so cheaper than fresh pages) instead of being given
// back to the system and asked for again. Only for a process that ends with its run.
void keepFreedMemoryForTheRun();

// One job handed to a pool: its tasks, the next one to take and how many have ended. It lives
// in the frame of the call that hands it out, which returns only once no worker looks at it.
struct PoolJob {
  const std::function<void(size_t)>* task = nullptr;
  size_t tasks = 0;
  size_t workersWanted = 0;  // the workers 0 to this one less that the job wakes
  std::atomic<size_t> nextTask{0};
  std::atomic<size_t> tasksDone{0};
  std::mutex failureMutex;
  std::exception_ptr failure;  // the first exception a task threw, thrown again by the caller
};

// Where one worker sleeps between jobs: its own lock, so that waking a few workers costs a few
// wake-ups and no queue on one shared lock.
struct PoolSleeper {
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> asleep{false};
};

// One run's fixed set of worker threads, started with the first job that has work for them. The
// thread that hands out a job works on it too, so a pool of one thread has no workers and runs
// every task itself, in order. A run hands out dozens of short jobs in quick succession: each
// worker sleeps on a lock of its own, a job wakes only as many workers as it has tasks for (the
// caller two, each worker woken two more, so that no thread spends long waking the others), and
// the caller waits only for the job's tasks, not for every worker it woke to have looked at it.
struct WorkerPool {
  size_t threadCount = 1;  // the workers and the thread that hands out jobs
  bool started = false;    // the workers were started (as many as the system gave)
  std::vector<std::thread> workers;
  std::unique_ptr<PoolSleeper[]> sleepers;  // one per worker
  std::atomic<PoolJob*> job{nullptr};       // the job handed out, until its last task ended
  std::atomic<size_t> jobSerial{0};         // counts the jobs handed out
  std::atomic<size_t> workersInJob{0};      // workers that may be looking at `job`
  std::atomic<bool> stopping{false};
  // Where the thread that handed out a job sleeps while its last tasks run on.
  std::mutex callerMutex;
  std::condition_variable callerWake;
  std::atomic<bool> callerAsleep{false};
  ~WorkerPool();
};

// The number of threads the machine runs at once; at least 1.
size_t machineThreadCount();

// A pool of `threads` threads in all (the caller's among them): threads - 1 workers, started when
// the first job of more than one task is run: a run of small lists starts none.
std::unique_ptr<WorkerPool> startWorkerPool(size_t threads);

// The threads a pool works with; 1 without a pool.
size_t threadCountOf(const WorkerPool* pool);

// Writes a zero into every page of a fresh block of memory (room reserved for what is about to
// be written there) on the pool's threads, so that the system's first-touch work for the block
// is spread over them rather than done by whichever thread fills it; without a pool of several
// threads it does nothing.
void touchPages(WorkerPool* pool, void* start, size_t bytes);

// Runs task(0) to task(count - 1) on the pool's threads and the caller's, each once, and returns
// when every one has run; without a pool, or with one thread, in order on the caller's thread.
void runTasks(WorkerPool* pool, size_t count, const std::function<void(size_t)>& task);

// The number of chunks of `chunkSize` items (the last one maybe shorter) that `count` items make.
size_t chunkCount(size_t count, size_t chunkSize);

// A chunk size that gives each of the pool's threads a share of `count` items, kept within
// [least, most]: a list of medium length still reaches every thread, and chunks of a long one
// stay small enough for the threads to balance their work.
size_t chunkSizeFor(const WorkerPool* pool, size_t count, size_t least, size_t most);

// Runs fn(chunk, begin, end) for every chunk [begin, end) of `chunkSize` items of [0, count),
// numbered from 0, on the pool's threads as runTasks runs its tasks.
void forEachChunk(WorkerPool* pool, size_t count, size_t chunkSize,
                  const std::function<void(size_t chunk, size_t begin, size_t end)>& fn);

// runTasks with one more task in the same job, `beside` (unless empty): work that touches nothing
// the tasks touch, done by one thread while the others take the tasks (first, without a pool).
void runTasksBeside(WorkerPool* pool, size_t count, const std::function<void()>& beside,
                    const std::function<void(size_t)>& task);

// forEachChunk with one more task in the same job, `beside`, as runTasksBeside runs it.
void forEachChunkBeside(WorkerPool* pool, size_t count, size_t chunkSize,
                        const std::function<void()>& beside,
                        const std::function<void(size_t chunk, size_t begin, size_t end)>& fn);

// Runs make(chunk, begin, end) for every chunk of `chunkSize` items of [0, count) on the pool's
// threads, as forEachChunk does, and take(chunk) on the caller's thread for each chunk in order
// as soon as it is made, while later chunks are still being made: a chunk is begun only once the
// one `window` places before it is taken, so that at most `window` chunks' results are held at
// once. Without a pool of several threads each chunk is made and taken in turn. An exception of
// make or take stops the work and is thrown again.
void forEachChunkInOrder(WorkerPool* pool, size_t count, size_t chunkSize, size_t window,
                         const std::function<void(size_t chunk, size_t begin, size_t end)>& make,
                         const std::function<void(size_t chunk)>& take);
