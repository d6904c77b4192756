// The floor a merge of one text ".x" file can reach on this machine: the least work any tool that
// reads every number of the file and writes one back per number must do. Maps the input, cuts it
// at line ends into one piece per thread, and on every thread cuts its tokens, converts each
// number (a 4-byte float or integer, kept), formats it back (reals by the tool's own "%f" rules)
// and copies every other byte, then writes the pieces in order with writev and fsyncs.
//
//   quorvix_floor IN.x OUT.x [THREADS]   (THREADS: default every core)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "xwrite/xwrite.h"

namespace {

struct Piece {
  const char* begin = nullptr;
  const char* end = nullptr;
  std::vector<float> reals;  // the numbers kept, as the model keeps them
  std::vector<int32_t> integers;
  std::unique_ptr<char[]> out;
  size_t outSize = 0;
};

bool startsNumber(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

bool endsNumber(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';' || c == '}';
}

void convert(Piece& piece) {
  // A number never grows past 64 bytes; the bytes around numbers are copied as they are.
  const size_t bytes = static_cast<size_t>(piece.end - piece.begin);
  piece.out.reset(new char[bytes * 2 + 64]);
  // Room for every number the piece can hold, so that keeping them never copies any.
  piece.reals.reserve(bytes / 2);
  piece.integers.reserve(bytes / 2);
  char* out = piece.out.get();
  const char* p = piece.begin;
  while (p < piece.end) {
    if (!startsNumber(*p) || (p > piece.begin && !endsNumber(p[-1]) && p[-1] != '{')) {
      *out++ = *p++;
      continue;
    }
    const char* token = p;
    bool real = false;
    while (p < piece.end && !endsNumber(*p)) {
      real = real || *p == '.' || *p == 'e' || *p == 'E';
      ++p;
    }
    if (real) {
      float value = 0.0f;
      std::from_chars(token + (*token == '+'), p, value);
      piece.reals.push_back(value);
      out = writeFixed6(out, value);
    } else {
      int32_t value = 0;
      std::from_chars(token + (*token == '+'), p, value);
      piece.integers.push_back(value);
      out = std::to_chars(out, out + 12, value).ptr;
    }
  }
  piece.outSize = static_cast<size_t>(out - piece.out.get());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IN.x OUT.x [THREADS]\n", argv[0]);
    return 2;
  }
  const int asked = argc > 3 ? std::atoi(argv[3]) : 0;
  const size_t threads =
      asked > 0 ? static_cast<size_t>(asked) : std::max(1u, std::thread::hardware_concurrency());
  int in = open(argv[1], O_RDONLY);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0 || info.st_size <= 0) return 1;
  const size_t size = static_cast<size_t>(info.st_size);
  const char* text = static_cast<const char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0));
  if (text == MAP_FAILED) return 1;
  std::vector<Piece> pieces(threads);
  const char* start = text;
  for (size_t k = 0; k < threads; ++k) {
    const char* end = text + size;
    if (k + 1 < threads) {
      const char* nominal = std::max(start, text + size / threads * (k + 1));
      const void* line = std::memchr(nominal, '\n', static_cast<size_t>(text + size - nominal));
      if (line) end = static_cast<const char*>(line) + 1;
    }
    pieces[k].begin = start;
    pieces[k].end = end;
    start = end;
  }
  std::vector<std::thread> workers;
  for (size_t k = 1; k < threads; ++k) workers.emplace_back(convert, std::ref(pieces[k]));
  convert(pieces[0]);
  for (std::thread& worker : workers) worker.join();
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return 1;
  std::vector<iovec> parts;
  for (const Piece& piece : pieces) parts.push_back(iovec{piece.out.get(), piece.outSize});
  size_t next = 0;
  while (next < parts.size()) {
    ssize_t written = writev(out, parts.data() + next, static_cast<int>(parts.size() - next));
    if (written <= 0) return 1;
    size_t done = static_cast<size_t>(written);
    while (next < parts.size() && done >= parts[next].iov_len) done -= parts[next++].iov_len;
    if (done > 0) {
      parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + done;
      parts[next].iov_len -= done;
    }
  }
  if (fsync(out) != 0 || close(out) != 0) return 1;
  // Like the tool, it leaves its memory for the system to take back.
  std::fflush(stdout);
  std::_Exit(0);
}
