// zmprobe: feeds a stream through the library's stream mode in chunks, the
// way a host receiving it from a device would, and prints every frame the
// library cuts, then a summary.
//
//   zmprobe [--type N] [--chunk BYTES] [--json] [--key TYPE:HEX]... FILE|-
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zolmar/zolmar.h"

namespace {

constexpr uint32_t kNoMoreFrames = 14;
constexpr uint32_t kTypeNotKnownYet = 15;

struct Key {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
};

struct Options {
  int32_t streamType = 0;
  size_t chunk = 4096;
  bool json = false;
  std::vector<Key> keys;
  const char* input = nullptr;
};

struct Summary {
  uint64_t frames = 0;
  uint64_t byKind[4] = {};  // other, video, audio, data
  uint64_t bytes = 0;
  uint64_t failedCalls = 0;
  uint32_t lastError = 0;
};

void Usage() {
  std::fprintf(stderr,
               "usage: zmprobe [--type N] [--chunk BYTES] [--json] [--key TYPE:HEX]... FILE|-\n"
               "  --type N        fix the stream type (default 0: judge it from the data)\n"
               "  --chunk BYTES   bytes handed over per call (default 4096)\n"
               "  --json          one JSON object per line\n"
               "  --key TYPE:HEX  a decryption key of the given key type, as hex digits\n");
}

bool ParseNumber(const char* text, unsigned long long max, unsigned long long* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text, &end, 0);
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

bool ParseKey(const char* text, Key* key) {
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return false;
  unsigned long long type = 0;
  if (!ParseNumber(std::string(text, colon).c_str(), UINT32_MAX, &type)) return false;
  key->type = static_cast<uint32_t>(type);
  const char* hex = colon + 1;
  size_t digits = std::strlen(hex);
  if (digits == 0 || digits % 2 != 0) return false;
  for (size_t i = 0; i < digits; i += 2) {
    int high = HexDigit(hex[i]);
    int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    key->bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long number = 0;
    if (arg == "--json") {
      options->json = true;
    } else if (arg == "--type" && ParseNumber(next, INT32_MAX, &number)) {
      options->streamType = static_cast<int32_t>(number);
      ++i;
    } else if (arg == "--chunk" && ParseNumber(next, UINT32_MAX, &number) && number > 0) {
      options->chunk = static_cast<size_t>(number);
      ++i;
    } else if (arg == "--key" && next != nullptr) {
      Key key;
      if (!ParseKey(next, &key)) return false;
      options->keys.push_back(key);
      ++i;
    } else if (options->input == nullptr && (arg == "-" || arg.rfind("--", 0) != 0)) {
      options->input = argv[i];
    } else {
      return false;
    }
  }
  return options->input != nullptr;
}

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

void PrintFrame(uint64_t index, const ZM_FrameInfo& f, bool json) {
  char when[64];
  std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u.%03u", f.year, f.month, f.day, f.hour, f.minute,
                f.second, f.millisecond);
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

void DrainFrames(ZM_HANDLE handle, const Options& options, Summary* summary) {
  ZM_FrameInfo frame;
  while (ZM_GetOneFrame(handle, &frame) != kNoMoreFrames) {
    PrintFrame(summary->frames, frame, options.json);
    ++summary->frames;
    ++summary->byKind[frame.frametype < 4 ? frame.frametype : 0];
  }
}

void NoteResult(uint32_t rc, Summary* summary) {
  if (rc == 0 || rc == kTypeNotKnownYet) return;
  ++summary->failedCalls;
  summary->lastError = rc;
}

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
  if (std::strcmp(name, "-") == 0) return std::freopen(nullptr, "rb", stdin);
  return std::fopen(name, "rb");
}

bool SetKeys(ZM_HANDLE handle, std::vector<Key>& keys) {
  bool ok = true;
  for (Key& key : keys) {
    uint32_t rc = ZM_StreamEncryptKey(handle, key.type, key.bytes.data(), static_cast<uint32_t>(key.bytes.size()));
    if (rc != 0) {
      std::fprintf(stderr, "zmprobe: key of type %u refused (%u)\n", key.type, rc);
      ok = false;
    }
    // Keys do not outlive their hand-over in this process's memory.
    volatile uint8_t* bytes = key.bytes.data();
    for (size_t i = 0; i < key.bytes.size(); ++i) bytes[i] = 0;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    Usage();
    return 2;
  }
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
  if (!SetKeys(handle, options.keys)) {
    ZM_Destroy(handle);
    return 1;
  }
  Summary summary;
  std::vector<uint8_t> chunk(options.chunk);
  auto start = std::chrono::steady_clock::now();
  size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), input)) > 0) {
    summary.bytes += got;
    NoteResult(ZM_ParseData(handle, chunk.data(), static_cast<uint32_t>(got)), &summary);
    DrainFrames(handle, options, &summary);
  }
  bool readFailed = std::ferror(input) != 0;
  NoteResult(ZM_FlushBuffer(handle), &summary);
  DrainFrames(handle, options, &summary);
  double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  uint32_t streamType = 0;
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
