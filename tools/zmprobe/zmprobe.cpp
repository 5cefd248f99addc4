// zmprobe: feeds a stream through the library's stream mode in chunks, the
// way a host receiving it from a device would, and prints every frame the
// library cuts, then a summary. With --file the library parses a recorded
// file on its own thread instead, and frames can be read back by index.
//
//   zmprobe [--type N] [--chunk BYTES] [--json] [--key TYPE:HEX]... FILE|-
//   zmprobe --file [--slice START:LEN] [--index N]... [--type N] [--json] [--key TYPE:HEX]... FILE
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zolmar/zolmar.h"

namespace {

// Result of ZM_GetOneFrame that ends the loop in DrainFrames.
constexpr uint32_t kNoMoreFrames = 14;
// Not counted as a failure, because a stream with type 0 may need several chunks before its format
// is clear.
constexpr uint32_t kTypeNotKnownYet = 15;

// One --key option. SetKeys overwrites the bytes with zeroes after handing them over, so a key can
// be used once.
struct Key {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
};

struct Options {
  int32_t streamType = 0;
  size_t chunk = 4096;
  bool json = false;
  std::vector<Key> keys;
  // Points into argv and is not owned.
  const char* input = nullptr;
  bool fileMode = false;
  bool slice = false;
  int64_t sliceStart = 0;
  int64_t sliceLength = 0;
  std::vector<uint32_t> indexes;  // frames to read back by index
};

struct Summary {
  uint64_t frames = 0;
  uint64_t byKind[4] = {};  // other, video, audio, data
  uint64_t bytes = 0;
  // This and lastError are filled in stream mode only; file mode asks the library for its last
  // error.
  uint64_t failedCalls = 0;
  uint32_t lastError = 0;
};

// Goes to standard error, so the frame lines on standard output stay clean for a reader of the
// JSON.
void Usage() {
  std::fprintf(stderr,
               "usage: zmprobe [--type N] [--chunk BYTES] [--json] [--key TYPE:HEX]... FILE|-\n"
               "       zmprobe --file [--slice START:LEN] [--index N]... [--type N] [--json] [--key TYPE:HEX]... FILE\n"
               "  --type N        fix the stream type (default 0: judge it from the data)\n"
               "  --chunk BYTES   bytes handed over per call (default 4096)\n"
               "  --json          one JSON object per line\n"
               "  --key TYPE:HEX  a decryption key of the given key type, as hex digits\n"
               "  --file          parse FILE in file mode, with progress on standard error\n"
               "  --slice S:L     file mode: parse only the L bytes from offset S\n"
               "  --index N       file mode: read frame N back by index after the parse\n");
}

// Takes the whole text or nothing and writes value only on success. Base 0 accepts 0x10 as 16 and
// 010 as 8.
bool ParseNumber(const char* text, unsigned long long max, unsigned long long* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text, &end, 0);
  // The end check refuses leftovers such as the k in 12k. Too large a number comes back from
  // strtoull as its maximum, which exceeds the limits passed in here. A minus sign needs its own
  // test, because strtoull would wrap -1 to a huge value instead of failing.
  if (*end != '\0' || parsed > max || text[0] == '-') return false;
  *value = parsed;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits TYPE:HEX at the first colon: 1:0aFF gives type 1 and the bytes 0x0A and 0xFF. On failure
// key may be partly filled, and the caller drops it.
bool ParseKey(const char* text, Key* key) {
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return false;
  unsigned long long type = 0;
  if (!ParseNumber(std::string(text, colon).c_str(), UINT32_MAX, &type)) return false;
  key->type = static_cast<uint32_t>(type);
  const char* hex = colon + 1;
  size_t digits = std::strlen(hex);
  // Two digits make one byte, so an odd count would leave half a byte over.
  if (digits == 0 || digits % 2 != 0) return false;
  for (size_t i = 0; i < digits; i += 2) {
    int high = HexDigit(hex[i]);
    int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    key->bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

// Reads START:LEN, so 100:50 means 50 bytes from offset 100. Options change only when both numbers
// are good, and a null text, from --slice as the last word, is refused.
bool ParseSlice(const char* text, Options* options) {
  const char* colon = text != nullptr ? std::strchr(text, ':') : nullptr;
  unsigned long long start = 0;
  unsigned long long length = 0;
  // The limit of INT64_MAX makes the casts below lossless.
  if (colon == nullptr || !ParseNumber(std::string(text, colon).c_str(), INT64_MAX, &start) ||
      !ParseNumber(colon + 1, INT64_MAX, &length)) {
    return false;
  }
  options->slice = true;
  options->sliceStart = static_cast<int64_t>(start);
  options->sliceLength = static_cast<int64_t>(length);
  return true;
}

// Each option that takes a value checks it within its own condition. A missing or bad value
// therefore falls through the chain, fails the input test because of its leading dashes, and ends
// in the final return false. Rules that span several options are checked after the loop, so the
// order on the command line does not matter.
bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Null behind the last word; the number and slice parsers refuse that.
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long number = 0;
    if (arg == "--json") {
      options->json = true;
    } else if (arg == "--file") {
      options->fileMode = true;
    } else if (arg == "--slice" && ParseSlice(next, options)) {
      ++i;
    } else if (arg == "--index" && ParseNumber(next, UINT32_MAX, &number)) {
      options->indexes.push_back(static_cast<uint32_t>(number));
      // Skips the value, which would otherwise be taken for the input name.
      ++i;
    } else if (arg == "--type" && ParseNumber(next, INT32_MAX, &number)) {
      options->streamType = static_cast<int32_t>(number);
      ++i;
    } else if (arg == "--chunk" && ParseNumber(next, UINT32_MAX, &number) && number > 0) {
      // Zero is refused because fread would then return 0 and the loop in main would end without
      // reading. The upper limit is the 32-bit length of ZM_ParseData.
      options->chunk = static_cast<size_t>(number);
      ++i;
    } else if (arg == "--key" && next != nullptr) {
      Key key;
      if (!ParseKey(next, &key)) return false;
      options->keys.push_back(key);
      ++i;
    } else if (options->input == nullptr && (arg == "-" || arg.rfind("--", 0) != 0)) {
      // The first word without two leading dashes is the input; a second one is an error.
      options->input = argv[i];
    } else {
      return false;
    }
  }
  // Slices and reading back by index exist only in file mode.
  if (!options->fileMode && (options->slice || !options->indexes.empty())) return false;
  // A slice parse starts as it is created, before a key could be set.
  if (options->slice && !options->keys.empty()) return false;
  // File mode hands the library a file name, so standard input cannot be used there.
  return options->input != nullptr && !(options->fileMode && std::strcmp(options->input, "-") == 0);
}

// Uses the same numbers as the slots of Summary::byKind, with all remaining types under other.
const char* KindName(uint32_t frameType) {
  switch (frameType) {
    case 1:
      return "video";
    case 2:
      return "audio";
    case 3:
      return "data";
    default:
      return "other";
  }
}

// Stream-mode records and file-mode records share their first fields.
template <class Record>
void PrintFrame(uint64_t index, const Record& f, bool json) {
  // Record may be any struct with the members named below. The date is built once for both output
  // forms, for example 2024-05-17 12:30:45.678.
  char when[64];
  std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u.%03u", f.year, f.month, f.day, f.hour, f.minute,
                f.second, f.millisecond);
  // The strings put in here are fixed names or formatted numbers, so they need no JSON escaping.
  if (json) {
    std::printf(
        "{\"index\":%llu,\"frametype\":%u,\"kind\":\"%s\",\"subtype\":%u,\"encodetype\":%u,\"streamtype\":%u,"
        "\"bodylen\":%u,\"datalen\":%u,\"timestamp\":%u,\"datetime\":\"%s\",\"width\":%u,\"height\":%u,"
        "\"rate\":%u,\"samplespersec\":%u,\"bitspersample\":%u,\"channels\":%u,\"status\":%u}\n",
        static_cast<unsigned long long>(index), f.frametype, KindName(f.frametype), f.framesubtype, f.encodetype,
        f.streamtype, f.framebodylen, f.framedatalen, f.timestamp, when, f.width, f.height, f.rate,
        f.samplespersec, f.bitspersample, f.channels, f.valid);
    return;
  }
  std::printf(
      "%6llu %-5s sub %2u enc %3u stream %3u body %7u data %7u ts %10u %s size %4ux%-4u rate %3u audio %5u Hz "
      "%2u bit %u ch status %u\n",
      static_cast<unsigned long long>(index), KindName(f.frametype), f.framesubtype, f.encodetype, f.streamtype,
      f.framebodylen, f.framedatalen, f.timestamp, when, f.width, f.height, f.rate, f.samplespersec,
      f.bitspersample, f.channels, f.valid);
}

// Has to run after every ZM_ParseData, since the next parse drops frames that were not fetched.
void DrainFrames(ZM_HANDLE handle, const Options& options, Summary* summary) {
  ZM_FrameInfo frame;
  while (ZM_GetOneFrame(handle, &frame) != kNoMoreFrames) {
    // The count before the increment serves as the index, so frames are numbered from 0 across all
    // chunks.
    PrintFrame(summary->frames, frame, options.json);
    ++summary->frames;
    // Types beyond the array share slot 0: a frame type of 7 counts as other.
    ++summary->byKind[frame.frametype < 4 ? frame.frametype : 0];
  }
}

// Counts real failures and keeps the latest code; an undecided format is expected at the start of
// a stream.
void NoteResult(uint32_t rc, Summary* summary) {
  if (rc == 0 || rc == kTypeNotKnownYet) return;
  ++summary->failedCalls;
  summary->lastError = rc;
}

// The JSON form always carries the error code, while the text form adds its error line only after
// a failed call.
void PrintSummary(const Summary& s, uint32_t streamType, double elapsedMs, bool json) {
  const char* text = "";
  ZM_ErrorToString(s.lastError, &text);
  if (json) {
    std::printf(
        "{\"summary\":{\"frames\":%llu,\"video\":%llu,\"audio\":%llu,\"data\":%llu,\"other\":%llu,"
        "\"bytes\":%llu,\"streamtype\":%u,\"failedcalls\":%llu,\"lasterror\":%u,\"elapsedms\":%.3f}}\n",
        static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(s.byKind[1]),
        static_cast<unsigned long long>(s.byKind[2]), static_cast<unsigned long long>(s.byKind[3]),
        static_cast<unsigned long long>(s.byKind[0]), static_cast<unsigned long long>(s.bytes), streamType,
        static_cast<unsigned long long>(s.failedCalls), s.lastError, elapsedMs);
    return;
  }
  std::printf("frames %llu (video %llu, audio %llu, data %llu, other %llu), bytes %llu, stream type %u, "
              "elapsed %.3f ms\n",
              static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(s.byKind[1]),
              static_cast<unsigned long long>(s.byKind[2]), static_cast<unsigned long long>(s.byKind[3]),
              static_cast<unsigned long long>(s.byKind[0]), static_cast<unsigned long long>(s.bytes), streamType,
              elapsedMs);
  if (s.failedCalls > 0) {
    std::printf("failed calls %llu, last error %u (%s)\n", static_cast<unsigned long long>(s.failedCalls),
                s.lastError, text);
  }
}

std::FILE* OpenInput(const char* name) {
  // Reopening with a null name switches standard input to binary. On Windows, text mode would
  // change line ends and stop at a Ctrl-Z byte. The result is null when the switch fails.
  if (std::strcmp(name, "-") == 0) return std::freopen(nullptr, "rb", stdin);
  return std::fopen(name, "rb");
}

using SetKeyFunction = uint32_t(ZM_CALL*)(ZM_HANDLE, uint32_t, const void*, uint32_t);

// Serves both modes through the function pointer. A refused key does not stop the loop, so each
// bad key is reported and every key is wiped.
bool SetKeys(ZM_HANDLE handle, std::vector<Key>& keys, SetKeyFunction setKey) {
  bool ok = true;
  for (Key& key : keys) {
    uint32_t rc = setKey(handle, key.type, key.bytes.data(), static_cast<uint32_t>(key.bytes.size()));
    if (rc != 0) {
      std::fprintf(stderr, "zmprobe: key of type %u refused (%u)\n", key.type, rc);
      ok = false;
    }
    // Keys do not outlive their hand-over in this process's memory.
    volatile uint8_t* bytes = key.bytes.data();
    // Writing through a volatile pointer keeps the compiler from dropping these stores as useless.
    for (size_t i = 0; i < key.bytes.size(); ++i) bytes[i] = 0;
  }
  return ok;
}

// --- file mode -----------------------------------------------------------------

// What the callbacks, which arrive on the library's thread, share with main.
struct FileRun {
  const Options* options = nullptr;
  // Held by both callbacks for their whole run; RunFileMode takes it to wait for done.
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  Summary summary;
  // Says whether info was delivered; until then its zeroes must not be printed as facts.
  bool haveInfo = false;
  FileInfo info{};
  // Starts at -1 so that the first report, even one of 0 percent, is drawn.
  int shownPercent = -1;
};

// The caller holds the lock. It is called for each frame, so an unchanged percentage returns at
// once.
void DrawProgress(FileRun* run, uint32_t percent) {
  if (static_cast<int>(percent) == run->shownPercent) return;
  run->shownPercent = static_cast<int>(percent);
  char bar[41];
  // One cell stands for 2.5 percent, rounded down: 50 gives 20 cells and 3 gives 1. Values above
  // 100 fill the bar without overrunning it.
  const uint32_t filled = percent > 100 ? 40 : percent * 40 / 100;
  for (uint32_t i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
  bar[40] = '\0';
  // The carriage return redraws the same line; the line break comes only at 100 percent.
  std::fprintf(stderr, "\r[%s] %3u%%", bar, percent);
  if (percent >= 100) std::fprintf(stderr, "\n");
  std::fflush(stderr);
}

// Prints and counts a frame if there is one, then updates the bar. A call with neither record nor
// entry marks the end of the parse and wakes RunFileMode.
int ZM_CALL OnFileFrame(void* /*object*/, ZM_FileFrameInfo* record, IndexInfo* entry, uint32_t percent, void* user) {
  auto* run = static_cast<FileRun*>(user);
  std::lock_guard<std::mutex> hold(run->lock);
  if (record != nullptr) {
    // The entry's own index is preferred, as --index takes the same number; without an entry the
    // running count stands in.
    PrintFrame(entry != nullptr ? static_cast<uint64_t>(entry->fileindex) : run->summary.frames, *record,
               run->options->json);
    ++run->summary.frames;
    ++run->summary.byKind[record->frametype < 4 ? record->frametype : 0];
  }
  DrawProgress(run, percent);
  if (record == nullptr && entry == nullptr) {
    run->done = true;
    // Notifying under the lock matters: run lives on RunFileMode's stack, and the waiting thread
    // cannot go on and leave that function before the lock is released.
    run->ended.notify_all();
  }
  return 0;
}

int ZM_CALL OnFileInfo(void* /*object*/, FileInfo* info, void* user) {
  auto* run = static_cast<FileRun*>(user);
  std::lock_guard<std::mutex> hold(run->lock);
  // Copied into run, because the summary is printed only after the parse has ended.
  run->info = *info;
  run->haveInfo = true;
  return 0;
}

// Needs the handle still open and the parse finished, since it asks the library for index counts
// and the last error.
void PrintFileSummary(const FileRun& run, ZM_HANDLE handle, bool json) {
  uint32_t indexed = 0;
  uint32_t keyFrames = 0;
  ZM_GetIndexCount(handle, 0xFFFFFFFFu, &indexed);
  ZM_GetIndexCount(handle, 1, &keyFrames);
  const Summary& s = run.summary;
  if (json) {
    std::printf("{\"summary\":{\"frames\":%llu,\"video\":%llu,\"audio\":%llu,\"data\":%llu,\"other\":%llu,"
                "\"indexed\":%u,\"iframes\":%u,\"lasterror\":%u",
                static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(s.byKind[1]),
                static_cast<unsigned long long>(s.byKind[2]), static_cast<unsigned long long>(s.byKind[3]),
                static_cast<unsigned long long>(s.byKind[0]), indexed, keyFrames, ZM_GetLastError(handle));
    // The object opened above is still unclosed here; these members are optional, and the closing
    // braces follow in any case.
    if (run.haveInfo) {
      std::printf(",\"filelength\":%u,\"duration\":%u,\"maxframesize\":%u", run.info.filelength,
                  run.info.fileduration, run.info.maxframesize);
    }
    std::printf("}}\n");
    return;
  }
  std::printf("frames %llu (video %llu, audio %llu, data %llu, other %llu), indexed %u, I frames %u\n",
              static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(s.byKind[1]),
              static_cast<unsigned long long>(s.byKind[2]), static_cast<unsigned long long>(s.byKind[3]),
              static_cast<unsigned long long>(s.byKind[0]), indexed, keyFrames);
  if (run.haveInfo) {
    std::printf("file %u bytes, duration %u s, largest frame %u bytes\n", run.info.filelength,
                run.info.fileduration, run.info.maxframesize);
  }
  const uint32_t lastError = ZM_GetLastError(handle);
  if (lastError != 0) {
    const char* text = "";
    ZM_ErrorToString(lastError, &text);
    std::printf("parse ended with error %u (%s)\n", lastError, text);
  }
}

// Only fileindex is set to select the frame; the rest of the entry stays zero. A failure is
// reported but leaves the handle usable for the next index.
bool ReadBack(ZM_HANDLE handle, uint32_t n, bool json) {
  IndexInfo entry{};
  entry.fileindex = n;
  ZM_FrameInfo frame;
  std::memset(&frame, 0, sizeof frame);
  const uint32_t rc = ZM_GetFrameByIndex(handle, &entry, &frame);
  if (rc != 0) {
    const char* text = "";
    ZM_ErrorToString(rc, &text);
    std::fprintf(stderr, "zmprobe: frame %u cannot be read back: %u (%s)\n", n, rc, text);
    return false;
  }
  // Left out for JSON, where each line has to be an object.
  if (!json) std::printf("read back by index:\n");
  PrintFrame(n, frame, json);
  return true;
}

// The library's thread works on run through its address, so once a parse has started this function
// must not return before done is set.
int RunFileMode(Options& options) {
  FileRun run;
  run.options = &options;
  ZM_HANDLE handle = 0;
  if (options.slice) {
    // A slice parse starts right here, so there is no later ZM_FileParser call and callbacks may
    // already be running on return.
    handle = ZM_CreateSliceParser(options.input, OnFileFrame, &run, options.sliceStart, options.sliceLength);
  } else {
    handle = ZM_CreateFileHandle(options.streamType, options.input);
    // Keys have to be in place before ZM_FileParser starts the parse.
    if (handle != 0 && !SetKeys(handle, options.keys, ZM_FileEncryptKey)) {
      ZM_Destroy(handle);
      return 1;
    }
    if (handle != 0) {
      const uint32_t rc = ZM_FileParser(handle, OnFileFrame, OnFileInfo, &run);
      if (rc != 0) {
        const char* text = "";
        ZM_ErrorToString(rc, &text);
        std::fprintf(stderr, "zmprobe: %s cannot be parsed: %u (%s)\n", options.input, rc, text);
        ZM_Destroy(handle);
        return 1;
      }
    }
  }
  if (handle == 0) {
    std::fprintf(stderr, "zmprobe: %s cannot be parsed\n", options.input);
    return 1;
  }
  {
    std::unique_lock<std::mutex> hold(run.lock);
    // The predicate covers a parse that ended before this wait began, as well as spurious wakeups.
    run.ended.wait(hold, [&run] { return run.done; });
  }
  PrintFileSummary(run, handle, options.json);
  bool ok = true;
  // ReadBack stands first so that it runs for every index even after one has failed.
  for (uint32_t n : options.indexes) ok = ReadBack(handle, n, options.json) && ok;
  ZM_Destroy(handle);
  return ok ? 0 : 1;
}

}  // namespace

// Returns 2 for a bad command line, 1 for a failure and 0 otherwise. Stream mode alternates
// between handing over a chunk and draining the frames, then flushes and drains once more.
int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    Usage();
    return 2;
  }
  if (options.fileMode) return RunFileMode(options);
  std::FILE* input = OpenInput(options.input);
  if (input == nullptr) {
    std::fprintf(stderr, "zmprobe: cannot open %s\n", options.input);
    return 1;
  }
  ZM_HANDLE handle = ZM_CreateZolmarEx(options.streamType, 512000);
  if (handle == 0) {
    std::fprintf(stderr, "zmprobe: no stream object\n");
    return 1;
  }
  if (!SetKeys(handle, options.keys, ZM_StreamEncryptKey)) {
    ZM_Destroy(handle);
    return 1;
  }
  Summary summary;
  std::vector<uint8_t> chunk(options.chunk);
  // The measured time includes reading the input and printing the frames.
  auto start = std::chrono::steady_clock::now();
  size_t got = 0;
  // The last chunk may be short: 10000 bytes in chunks of 4096 arrive as 4096, 4096 and 1808.
  while ((got = std::fread(chunk.data(), 1, chunk.size(), input)) > 0) {
    summary.bytes += got;
    NoteResult(ZM_ParseData(handle, chunk.data(), static_cast<uint32_t>(got)), &summary);
    DrainFrames(handle, options, &summary);
  }
  // fread returns 0 both at the end and on an error; this tells them apart. The summary is still
  // printed for what was read, and the error decides the exit code.
  bool readFailed = std::ferror(input) != 0;
  // Frames the library still holds at the end of input come out through the flush, hence the
  // second drain.
  NoteResult(ZM_FlushBuffer(handle), &summary);
  DrainFrames(handle, options, &summary);
  double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  uint32_t streamType = 0;
  // Asked after the flush, when a judged format is as settled as it will be, and before the handle
  // goes.
  ZM_GetStreamType(handle, &streamType);
  PrintSummary(summary, streamType, elapsedMs, options.json);
  ZM_Destroy(handle);
  if (input != stdin) std::fclose(input);
  if (readFailed) {
    std::fprintf(stderr, "zmprobe: read error on %s\n", options.input);
    return 1;
  }
  return 0;
}
