/*
 * Splits an AVI byte stream into video and audio frames while it arrives in pieces of any size.
 * ParseData leads to ParseChunks, which first lets FindHeader read the stream formats and then
 * scans for chunk ids. A media chunk goes through IsSyncCode, BuildFrame and CheckFrame in that
 * order, then through an end search if its size cannot be relied on, and last to CallBackFrame.
 * Between inputs the object keeps the unread tail, the bytes still to be passed over, the stream
 * position of the input and the running times.
 */
#include "StreamAnalzyer/AVIStream/AVIStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "BoundedReader.h"
#include "ESParse/AudioFrameReader.h"
#include "ESParse/ESParserTable.h"
#include "ErrorCode.h"
#include "LogicData.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\StreamAnalzyer\\AVIStream\\AVIStream";

constexpr uint32_t kRiff = MakeFourCC("RIFF");
constexpr uint32_t kList = MakeFourCC("LIST");
constexpr uint32_t kHdrl = MakeFourCC("hdrl");
constexpr uint32_t kMovi = MakeFourCC("movi");
constexpr uint32_t kJunk = MakeFourCC("JUNK");
constexpr uint32_t kIx00 = MakeFourCC("ix00");
constexpr uint32_t kIx01 = MakeFourCC("ix01");
constexpr uint32_t kIdx1 = MakeFourCC("idx1");
constexpr uint32_t kIndx = MakeFourCC("indx");
constexpr uint32_t kStrh = MakeFourCC("strh");
constexpr uint32_t kStrf = MakeFourCC("strf");
constexpr uint32_t kVids = MakeFourCC("vids");
constexpr uint32_t kAuds = MakeFourCC("auds");
// Codes are loaded with the first character in the highest byte, so the suffix is the low half:
// "00dc" is 0x30306463.
constexpr uint32_t kDb = 0x6462;  // "db"
constexpr uint32_t kDc = 0x6463;  // "dc"
constexpr uint32_t kWb = 0x7762;  // "wb"

constexpr uint32_t kKindVideo = 1;
constexpr uint32_t kKindAudio = 2;
constexpr uint32_t kChunkHeader = 8;
constexpr uint32_t kAdtsHeader = 7;
constexpr uint32_t kDefaultFrameRate = 25;
// A header list or chunk larger than this is taken for damage rather than
// waited for: real header lists are a few KB, real frames a few MB, and
// holding input for a size that lies would hold it without end.
constexpr uint32_t kMaxHeaderList = 1 << 20;
constexpr uint32_t kMaxChunkSize = 16 << 20;

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }
bool IsMediaSuffix(uint32_t code) {
  const uint32_t suffix = code & 0xFFFF;
  return suffix == kDb || suffix == kDc || suffix == kWb;
}
bool IsChunkId(uint32_t code) { return IsMediaSuffix(code) && IsDigit(code >> 24) && IsDigit((code >> 16) & 0xFF); }
bool IsSkippedChunk(uint32_t code) { return code == kJunk || code == kIx00 || code == kIx01; }

// The first position at or after from where the four-byte id occurs in
// data[0, length); length when none does.
uint32_t FindId(const uint8_t* data, uint32_t from, uint32_t length, uint32_t id) {
  // The sum is taken in 64 bits, so a position near the top of the 32-bit range cannot wrap and
  // pass the test.
  for (uint32_t i = from; uint64_t{i} + 4 <= length; ++i) {
    if (LoadBE32(data + i) == id) return i;
  }
  return length;
}

// The difference of two such values gives the distance between two pointers into one buffer, also
// on 64-bit builds, as long as it is below 4 GB.
uint32_t Low32(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// Calls visit(p, code) for every position p in [from, n) that ends a code of
// four bytes read since from or since the last jump. visit returns -1 to go
// on, -2 to stop, or the position to jump to (the register restarts there).
// Runs over contiguous spans: no call per byte but the inlined visit.
template <class Visit>
void ScanCodes(CLogicData* input, int64_t from, int64_t n, Visit&& visit) {
  constexpr int64_t kGoOn = -1;
  constexpr int64_t kStop = -2;
  uint32_t code = 0;
  int filled = 0;
  int64_t p = from;
  while (p < n) {
    uint32_t spanLen = 0;
    const uint8_t* span = input->GetSpan(static_cast<int32_t>(p), &spanLen);
    if (span == nullptr || spanLen == 0) return;
    const int64_t base = p;
    const int64_t end = std::min<int64_t>(n, base + spanLen);
    for (; p < end; ++p) {
      // The code and its byte count live outside the span loop, so an id split across two spans is
      // still found.
      code = (code << 8) | span[p - base];
      if (++filled < 4) continue;
      const int64_t next = visit(p, code);
      if (next == kGoOn) continue;
      if (next == kStop) return;
      p = next;
      // Four fresh bytes are needed after a jump, so no code mixes bytes from before and after it.
      filled = 0;
      break;
    }
  }
}

struct FourCCEntry {
  char fourcc[5];
  uint8_t encodeType;
};

// Names are stored in upper case and padded with blanks to four characters; GetVideoEncodeType
// folds its input the same way and takes the first match.
constexpr FourCCEntry kFourCCs[] = {
    {"XVID", 1},  {"DIVX", 1},  {"FMP4", 1},  {"M4S2", 1},  {"N264", 1},  {"DX50", 1},  {"MP4S", 1},  {"ZMP4", 1},
    {"DIV1", 1},  {"BLZ0", 1},  {"UMP4", 1},  {"WV1F", 1},  {"SEDG", 1},  {"RMP4", 1},  {"3IV2", 1},  {"WAWV", 1},
    {"FFDS", 1},  {"FVFW", 1},  {"DCOD", 1},  {"MVXM", 1},  {"PM4V", 1},  {"SMP4", 1},  {"DXGM", 1},  {"VIDM", 1},
    {"M4T3", 1},  {"GEOX", 1},  {"G264", 1},  {"HDX4", 1},  {"DM4V", 1},  {"DMK2", 1},  {"DYM4", 1},  {"DIGI", 1},
    {"EPHV", 1},  {"EM4A", 1},  {"M4CC", 1},  {"SN40", 1},  {"VSPX", 1},  {"ULDX", 1},  {"GEOV", 1},  {"SIPP", 1},
    {"SM4V", 1},  {"XVIX", 1},  {"QMP4", 1},  {"PLV1", 1},  {"GLV4", 1},  {"GMP4", 1},  {"MNM4", 1},  {"GTM4", 1},
    {"H264", 2},  {"X264", 2},  {"AVC1", 2},  {"DAVC", 2},  {"SMV2", 2},  {"VSSH", 2},  {"Q264", 2},  {"V264", 2},
    {"GAVC", 2},  {"UMSV", 2},  {"INMC", 2},  {"MJPG", 3},  {"JPEG", 3},  {"MSC2", 3},  {"LJPG", 3},  {"JPGL", 3},
    {"MJLS", 3},  {"IJPG", 3},  {"ACDV", 3},  {"QIVG", 3},  {"SLMJ", 3},  {"CJPG", 3},  {"IJLV", 3},  {"MVJP", 3},
    {"AVI1", 3},  {"AVI2", 3},  {"MTSJ", 3},  {"ZJPG", 3},  {"MMJP", 3},  {"MJP2", 6},  {"MJ2C", 6},  {"LJ2C", 6},
    {"LJ2K", 6},  {"IPJ2", 6},  {"MP43", 39}, {"DIV3", 39}, {"MPG3", 39}, {"DIV5", 39}, {"DIV6", 39}, {"DIV4", 39},
    {"DVX3", 39}, {"AP41", 39}, {"COL1", 39}, {"COL0", 39}, {"MP42", 38}, {"DIV2", 38}, {"MPG4", 37}, {"MP41", 37},
    {"WMV1", 40}, {"WMV2", 41}, {"GXVE", 41}, {"HEV1", 12}, {"HVC1", 12}, {"H265", 12}, {"HEVC", 12}, {"MPG2", 9},
    {"MPEG", 9},  {"I420", 52}, {"YUY2", 52}, {"Y422", 52}, {"V422", 52}, {"YUNV", 52}, {"UYNV", 52}, {"UYNY", 52},
    {"P422", 52}, {"YV12", 52}, {"YV16", 52}, {"YV24", 52}, {"UYVY", 52}, {"VYUY", 52}, {"IYUV", 52}, {"Y800", 52},
    {"Y8  ", 52}, {"HDYC", 52}, {"YVU9", 52}, {"VDTZ", 52}, {"Y411", 52}, {"NV12", 52}, {"NV21", 52}, {"Y41B", 52},
    {"Y42B", 52}, {"YUV9", 52}, {"YVYU", 52}, {"YUYV", 52}, {"I410", 52}, {"I411", 52}, {"I422", 52}, {"I440", 52},
    {"I444", 52}, {"J420", 52}, {"J422", 52}, {"J440", 52}, {"J444", 52}, {"YUVA", 52}, {"I40A", 52}, {"I42A", 52},
    {"RGB2", 52}, {"RV15", 52}, {"RV16", 52}, {"RV24", 52}, {"RV32", 52}, {"RGBA", 52}, {"AV32", 52}, {"GREY", 52},
    {"I09L", 52}, {"I09B", 52}, {"I29L", 52}, {"I29B", 52}, {"I49L", 52}, {"I49B", 52}, {"I0AL", 52}, {"I0AB", 52},
    {"I2AL", 52}, {"I2AB", 52}, {"I4AL", 52}, {"I4AB", 52}, {"I4FL", 52}, {"I4FB", 52}, {"H263", 35}, {"X263", 35},
    {"T263", 35}, {"L263", 35}, {"VX1K", 35}, {"M263", 35}, {"I263", 35}, {"U263", 35}, {"H261", 53},
};

uint32_t AudioEncodeType(uint32_t tag, uint32_t bitsPerSample) {
  struct Entry {
    uint32_t tag;
    uint32_t encodeType;
  };
  static constexpr Entry kTags[] = {
      {1, 16},  {2, 13},  {6, 14},   {7, 22},    {20, 25},   {85, 33}, {64, 11}, {68, 8},
      {255, 26}, {80, 31}, {8192, 49}, {16897, 15}, {56, 15}, {87, 15}, {27765, 22}, {66, 25},
  };
  uint32_t type = 0;
  for (const Entry& entry : kTags) {
    if (entry.tag == tag) type = entry.encodeType;
  }
  // The PCM tag alone does not tell the sample width: 8 bits turn it into PCM8, while a width such
  // as 24 gives 0, for which BuildAudioFrame leaves the sample fields unset.
  if (type == ENCODE_TYPE_PCM16 && bitsPerSample != 16) type = bitsPerSample == 8 ? ENCODE_TYPE_PCM8 : 0;
  return type;
}

}  // namespace

CAVIStream::CAVIStream() {
  // A chunk whose size is 0 or beyond any frame is cut at the next chunk
  // id; one that finds none within a frame's bound is damage.
  SetMaxFrameLength(kMaxChunkSize + kChunkHeader);
  // The first number of each pair is a mask. Clearing the lowest bit lets one pattern match both
  // ix00 and ix01, since '0' and '1' differ in that bit alone. The last three look at the suffix
  // only; IsFrameEndCode also wants a digit before it.
  SetEndPatterns({{0xFFFFFFFF, kJunk},
                  {0xFFFFFFFE, kIx00},
                  {0xFFFFFFFF, kIdx1},
                  {0x0000FFFF, kDb},
                  {0x0000FFFF, kDc},
                  {0x0000FFFF, kWb}});
}

// The parser is owned here. It may never have been created, and deleting a null pointer does
// nothing.
CAVIStream::~CAVIStream() { delete m_pESParser; }

// Expects the code with its first character in the highest byte, as LoadBE32 gives it. "xvid" is
// folded to "XVID" and yields 1; a code of zero means uncompressed video, and a name not in the
// table is logged and yields the unknown type.
uint32_t CAVIStream::GetVideoEncodeType(uint32_t fourcc) {
  if (fourcc == 0) return ENCODE_TYPE_RAW_VIDEO;
  char upper[4];
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(fourcc >> (24 - 8 * i));
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (const FourCCEntry& entry : kFourCCs) {
    if (std::memcmp(entry.fourcc, upper, 4) == 0) return entry.encodeType;
  }
  ZM_LOG(3, kSource, "Quenor::Zolmar::CAVIStream::GetVideoEncodeType", "Unknow compression name.\n");
  return ENCODE_TYPE_UNKNOWN;
}

// Has side effects that callers depend on. For a media chunk it stores the kind and subtype that
// BuildFrame later copies into the frame, so it must run on the same id just before. On a legacy
// index it returns false and sets the flag that ends all further parsing.
bool CAVIStream::IsSyncCode(uint32_t code) {
  if (code == kIdx1 && m_nOpenDml == 0) {
    m_bIndexReached = 1;
    return false;
  }
  if (!IsChunkId(code)) return false;
  const uint32_t suffix = code & 0xFFFF;
  m_nChunkKind = suffix == kWb ? kKindAudio : kKindVideo;
  m_nChunkSubType = suffix == kDc ? 1 : 0;
  return true;
}

// Looser than IsChunkId: of the two stream digits only the second is tested. Meeting the legacy
// index here also sets the end flag, but the frame being checked has already been built and is
// still delivered.
bool CAVIStream::IsFrameEndCode(uint32_t code) {
  if (code == kIdx1) {
    if (m_nOpenDml == 0) m_bIndexReached = 1;
    return true;
  }
  return IsSkippedChunk(code) || (IsMediaSuffix(code) && IsDigit((code >> 16) & 0xFF));
}

int CAVIStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  // AAC frames point into this store, so the copies made during the previous call are given up
  // here; a sink that needs them longer must take its own.
  m_FrameStore.Clear();
  // A chunk split over many network-sized inputs is looked at again only
  // once the input can hold it, not on every input.
  return ParseOrKeepWaiting(input, sink, [&] { return ParseChunks(input); });
}

// Works on positions within the current input and leaves through KeepFrom on every path, which
// drops what is finished and moves the stream position along.
int CAVIStream::ParseChunks(CLogicData* input) {
  const int64_t n = input->GetSize();
  // After the legacy index nothing is movie data; it is dropped rather than
  // held for ever.
  if (m_bIndexReached != 0) return KeepFrom(input, n);
  int64_t from = 0;
  if (m_bHeaderFound == 0) {
    int64_t keep = 0;
    from = FindHeader(input, &keep);
    if (from < 0) return KeepFrom(input, keep);
  }
  // The rest of a chunk passed over in an earlier input.
  const int64_t skipped = static_cast<int64_t>(std::min<uint64_t>(m_nSkipRemain, static_cast<uint64_t>(n - from)));
  // A chunk with 5000 bytes left to pass over and an input of 2000 uses up the whole input and
  // leaves 3000 for the next ones.
  m_nSkipRemain -= static_cast<uint64_t>(skipped);
  from += skipped;

  BeginEndSearches();
  BeginParse();
  // Nothing before doneTo is kept: it was reported or passed over.
  int64_t doneTo = from;
  // Starting one before the first byte makes the final keep position fall back to doneTo when no
  // four-byte code was completed.
  int64_t lastOther = from - 1;
  int64_t keepFrom = -1;
  FrameInfo frame;
  FrameExtInfo ext;
  ScanCodes(input, from, n, [&](int64_t p, uint32_t code) -> int64_t {
    const int64_t start = p - 3;
    if (code == kList) {
      // The movie list: its end bounds the chunks inside it.
      if (p + 8 >= n) {
        keepFrom = start;
        return -2;
      }
      uint8_t head[8];
      for (int i = 0; i < 8; ++i) head[i] = input->GetByte(static_cast<int32_t>(p + 1 + i));
      // Other lists, such as "rec ", are not jumped over: the scan goes on inside them and finds
      // the chunks they hold.
      if (LoadBE32(head + 4) != kMovi) return -1;
      // A recording still being written states no size yet.
      const uint32_t size = LoadLE32(head);
      // Kept as a stream position because input positions shift whenever the front is dropped.
      // With a base of 10000, the list at 200 and a size of 5000 the end is 15208; -1 means no
      // bound is known.
      m_nMovieEnd = size == 0 ? -1 : m_nStreamBase + start + kChunkHeader + size;
      doneTo = start + 12;
      return doneTo;
    }
    // With OpenDML an idx1 chunk is passed over like padding, since more movie data can follow it.
    if (IsSkippedChunk(code) || (code == kIdx1 && m_nOpenDml != 0)) {
      if (p + 4 >= n) {
        keepFrom = start;
        return -2;
      }
      uint8_t size[4];
      for (int i = 0; i < 4; ++i) size[i] = input->GetByte(static_cast<int32_t>(p + 1 + i));
      const int64_t next = start + kChunkHeader + LoadLE32(size);
      if (RunsPastMovieList(start, next)) {
        // A size that lies would pass over every frame after it: only the
        // chunk header is stepped over.
        doneTo = start + kChunkHeader;
        return doneTo;
      }
      if (next > n) {
        // With next at 1500 and 1000 bytes of input, 500 are left to skip. The whole input is
        // dropped, so a large index is never collected in memory.
        m_nSkipRemain = static_cast<uint64_t>(next - n);
        keepFrom = n;
        return -2;
      }
      doneTo = next;
      return next;
    }
    if (!CAVIStream::IsSyncCode(code)) {
      if (m_bIndexReached != 0) {
        keepFrom = n;
        return -2;
      }
      lastOther = p;
      return -1;
    }
    // The id is not lost although keepFrom stays unset: both lastOther - 3 and doneTo lie at or
    // before start, so the tail kept below includes it.
    if (n - start < kChunkHeader) return -2;
    // Both structures serve all chunks of this input and are filled only in part, so values of the
    // previous frame must be cleared first.
    std::memset(&frame, 0, sizeof frame);
    std::memset(&ext, 0, sizeof ext);
    const uint32_t start32 = static_cast<uint32_t>(start);
    if (!BuildFrame(input, start32, &frame, &ext)) {
      keepFrom = start;
      // The size counts from the chunk's start, which becomes position 0 once the input is cut
      // there, so it is also the input size to wait for.
      AwaitInputSize(m_nNeeded);
      return -2;
    }
    if (frame.valid == PARSE_STATUS_OK) CheckFrame(input, start32, &frame, &ext);
    // This test has to follow CheckFrame, which can turn a frame that BuildFrame accepted into one
    // whose end must be searched for.
    if (frame.valid == PARSE_STATUS_SEARCH_END) {
      if (!SearchFrameEnd(input, start32, &frame)) {
        if (!EndSearchGaveUp()) {
          keepFrom = start;
          return -2;
        }
        // No chunk id within a frame's bound: the chunk is damage, and the
        // scan goes on where the search stopped.
        doneTo = start + kMaxChunkSize + kChunkHeader + 1;
        return doneTo;
      }
      const uint8_t* data = input->GetData(static_cast<int32_t>(start32), static_cast<int32_t>(frame.framedatalen));
      frame.framedata = const_cast<uint8_t*>(data);
      frame.framebody = frame.framedata;
      // The body is the found range, never longer than it.
      frame.framebodylen = frame.framedatalen;
    }
    const bool aac = frame.frametype == FRAME_TYPE_AUDIO && frame.encodetype == ENCODE_TYPE_AAC;
    // An AAC body may be a copy in the frame store, where its distance to framedata means nothing,
    // so the fixed header length is used instead.
    const uint32_t bodyOffset = aac ? kChunkHeader : Low32(frame.framebody) - Low32(frame.framedata);
    input->SetFramePos(static_cast<int32_t>(start32 + bodyOffset), static_cast<int32_t>(start32));
    CallBackFrame(&frame, &ext);
    // Advancing by at least one byte keeps the scan from visiting the same position for ever. A
    // pad byte is not counted; the scan steps over it while looking for the next id.
    doneTo = start + std::max<int64_t>(frame.framedatalen, 1);
    return doneTo;
  });
  EndParse();
  // An id may be cut off at the end of the input, so the last four bytes scanned are kept: if the
  // last code ended at 99, from 96 on. doneTo wins when it lies later, so reported data does not
  // come back.
  if (keepFrom < 0) keepFrom = std::max<int64_t>(lastOther - 3, 0);
  return KeepFrom(input, std::min(std::max(keepFrom, doneTo), n));
}

// Keeps the rule that a stream position is m_nStreamBase plus an input position. The base moves
// only if the tail was really kept, and dropping input any other way would misplace the end of the
// movie list.
int CAVIStream::KeepFrom(CLogicData* input, int64_t from) {
  const int result = KeepTail(input, from);
  if (result == 0) m_nStreamBase += from;
  return result;
}

bool CAVIStream::RunsPastMovieList(int64_t start, int64_t end) const {
  // Only a chunk that starts inside the list is bound by it. With the end at 15208, a chunk from
  // 15000 to 15300 runs past it, while one starting at 15208 does not.
  return m_nMovieEnd >= 0 && m_nStreamBase + start < m_nMovieEnd && m_nStreamBase + end > m_nMovieEnd;
}

void CAVIStream::ResetParse() {
  CStreamParseBase::ResetParse();
  m_nSkipRemain = 0;
  // A header list end still waiting for its OpenDML data is an input position and would point at
  // unrelated bytes afterwards. Nothing here clears m_bHeaderFound or the formats, so a stream
  // whose header was read can go on without another one.
  if (m_bHeaderFound == 0) m_nHeaderListEnd = -1;
  // Positions start again with the next input; where it lies in the stream
  // is not known.
  m_nStreamBase = 0;
  m_nMovieEnd = -1;
}

// Returns the position where the chunk scan starts, or -1 after setting *keep to the first byte
// that must stay in the input.
int64_t CAVIStream::FindHeader(CLogicData* input, int64_t* keep) {
  const int64_t n = input->GetSize();
  if (m_nHeaderListEnd >= 0) return FindOpenDmlData(input, keep);
  // Without a header in sight only the bytes that may begin one stay.
  *keep = std::max<int64_t>(n - 3, 0);
  int64_t found = -1;
  bool awaitOpenDml = false;
  ScanCodes(input, 0, n, [&](int64_t p, uint32_t code) -> int64_t {
    const int64_t start = p - 3;
    // A media chunk ahead of any header means the stream was joined midway; it then counts as
    // having its header, and the formats stay as they were.
    if (IsChunkId(code)) {
      found = start;
      return -2;
    }
    if (code != kRiff && code != kList) return -1;
    // A RIFF header takes 12 bytes and the header list follows it, so 24 bytes are needed to read
    // the head of that list, against 12 for a bare LIST.
    const int64_t listAt = code == kRiff ? start + 12 : start;
    if (n - start < (code == kRiff ? 24 : 12)) {
      *keep = start;
      return -2;
    }
    uint8_t head[12];
    for (int i = 0; i < 12; ++i) head[i] = input->GetByte(static_cast<int32_t>(listAt + i));
    if (code == kList && LoadBE32(head + 8) != kHdrl) return -1;
    // Added in 64 bits, so a stated size near 4 GB stays large and fails the bound instead of
    // wrapping to a small length.
    const uint64_t listLength = uint64_t{LoadLE32(head + 4)} + kChunkHeader;
    if (listLength > kMaxHeaderList) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CAVIStream::FindHeader", "header list of %llu bytes passed over\n",
             static_cast<unsigned long long>(listLength));
      // The scan goes on behind the id and can still find another list or a media chunk.
      return -1;
    }
    if (static_cast<uint64_t>(listAt) + listLength > static_cast<uint64_t>(n)) {
      *keep = start;
      return -2;
    }
    const uint8_t* list = input->GetData(static_cast<int32_t>(listAt), static_cast<int32_t>(listLength));
    if (list == nullptr) return -1;
    ParseHeaderList(list, static_cast<uint32_t>(listLength));
    found = listAt + static_cast<int64_t>(listLength);
    awaitOpenDml = m_nOpenDml != 0 && code == kRiff;
    return -2;
  });
  if (awaitOpenDml) {
    // The list is parsed once; from here on FindHeader goes straight to FindOpenDmlData until the
    // data behind the list has arrived.
    m_nHeaderListEnd = found;
    return FindOpenDmlData(input, keep);
  }
  if (found >= 0) m_bHeaderFound = 1;
  return found;
}

int64_t CAVIStream::FindOpenDmlData(CLogicData* input, int64_t* keep) {
  // The header list was read; the positions stay as they are until the data
  // after it (an OpenDML list or padding) is there too.
  const int64_t n = input->GetSize();
  bool there = false;
  ScanCodes(input, m_nHeaderListEnd, n, [&](int64_t p, uint32_t code) -> int64_t {
    // A LIST counts once its 12 bytes of id, size and type are there. Nothing is consumed here:
    // ParseChunks starts at the end of the header list and handles the padding or list itself.
    there = code == kJunk || (code == kList && p - 3 + 12 <= n);
    return there ? -2 : -1;
  });
  if (!there) {
    // Held without end only up to the bound of a header list.
    if (n - m_nHeaderListEnd <= kMaxHeaderList) {
      *keep = 0;
      // Keeping from 0 drops nothing, so m_nHeaderListEnd still points at the same byte when more
      // input is added.
      return -1;
    }
  }
  const int64_t from = m_nHeaderListEnd;
  m_nHeaderListEnd = -1;
  m_bHeaderFound = 1;
  return from;
}

int CAVIStream::ParseHeaderList(const uint8_t* list, uint32_t length) {
  // The main header is read only when it is all there.
  if (length < 77) return -1;
  std::memcpy(m_MainHeader, list + 20, sizeof m_MainHeader);
  ParseInfoLists(list + 76, length - 76);
  m_bHeaderList = 1;
  return 0;
}

// Walks the lists that follow the main header, one per stream. Padding and lists that do not open
// with a stream header are stepped over, and any other id ends the walk. The 64-bit offset cannot
// wrap on a large stated size; it just ends the loop.
void CAVIStream::ParseInfoLists(const uint8_t* data, uint32_t length) {
  uint64_t offset = 0;
  while (offset + 12 <= length) {
    const uint8_t* chunk = data + offset;
    const uint64_t next = offset + kChunkHeader + LoadLE32(chunk + 4);
    const uint32_t id = LoadBE32(chunk);
    if (id == kJunk) {
      offset = next;
      continue;
    }
    if (id != kList) return;
    if (offset + 16 > length || LoadBE32(chunk + 12) != kStrh) {
      offset = next;
      continue;
    }
    const uint32_t strhSize = offset + 20 <= length ? LoadLE32(chunk + 16) : 0;
    if (strhSize != 56) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CAVIStream::ParseInfoLists", "strh.dwSize is wrong, %d->%u\n", 56,
             strhSize);
    }
    // The 56 stream-header bytes are read whatever the size says, when they
    // are there.
    if (offset + 20 + 56 > length) return;
    const uint8_t* strh = chunk + 20;
    const uint32_t after = static_cast<uint32_t>(offset + 20 + 56);
    // Bounds the search for the format chunk, so that a stream without one does not pick up the
    // format of the next stream.
    const uint32_t listEnd = static_cast<uint32_t>(std::min<uint64_t>(next, length));
    const uint32_t type = LoadBE32(strh);
    if (type == kVids) {
      std::memcpy(m_VideoHeader, strh, sizeof m_VideoHeader);
      // The format chunk needs 48 bytes: its 8-byte header and a 40-byte bitmap header. For audio
      // below it is 26, from 8 and an 18-byte wave format.
      if (length - after < 48) return;
      ParseVideoHeader(data, length, after, listEnd);
    } else if (type == kAuds) {
      std::memcpy(m_AudioHeader, strh, sizeof m_AudioHeader);
      if (length - after < 26) return;
      if (!ParseAudioHeader(data, length, after, listEnd)) return;
    }
    offset = next;
  }
}

// Takes the frame rate from the stream header and the picture format from the strf chunk. A scale
// of 0 leaves the rate fields untouched, and StreamFrameRate supplies a default if none was set.
void CAVIStream::ParseVideoHeader(const uint8_t* data, uint32_t length, uint32_t after, uint32_t listEnd) {
  const uint32_t scale = LoadLE32(m_VideoHeader + 20);
  const uint32_t rate = LoadLE32(m_VideoHeader + 24);
  if (scale != 0) {
    // Rounds to the nearest whole rate: 30000 over 1001 becomes (30000 + 500) / 1001 = 30.
    m_nFrameRate = static_cast<uint32_t>((uint64_t{rate} + scale / 2) / scale);
    uint32_t value = rate;
    uint32_t denominator = scale;
    // The frame carries both numbers in 16 bits, so they are scaled down together: 10000000 over
    // 333333 ends as 10000 over 333.
    while (value >= 65536 || denominator >= 65536) {
      // Another division would turn a value below ten into 0, so the stated pair is put back
      // instead.
      if (value < 10 || denominator < 10) {
        ZM_LOG(3, kSource, "Quenor::Zolmar::CAVIStream::ParseInfoLists",
               "Rate is Error, rateValue:%u,rateDenominator:%u\n", rate, scale);
        value = rate;
        denominator = scale;
        break;
      }
      value /= 10;
      denominator /= 10;
    }
    m_nRateValue = value;
    m_nRateDenominator = denominator;
  }
  const uint32_t strf = FindId(data, after, listEnd, kStrf);
  // FindId returns listEnd when there is no format chunk, so this one test covers a missing chunk
  // as well as a cut one.
  if (uint64_t{strf} + kChunkHeader + sizeof m_VideoFormat > listEnd) return;
  std::memcpy(m_VideoFormat, data + strf + kChunkHeader, sizeof m_VideoFormat);
  m_nVideoEncodeType = GetVideoEncodeType(LoadBE32(m_VideoFormat + 16));
  ScanForOpenDmlIndex(data, strf, length);
}

// False makes ParseInfoLists stop, leaving later streams unread; it is returned when the codec
// data runs past the list or cannot be stored. A missing format chunk returns true, and the walk
// goes on.
bool CAVIStream::ParseAudioHeader(const uint8_t* data, uint32_t length, uint32_t after, uint32_t listEnd) {
  const uint32_t strf = FindId(data, after, listEnd, kStrf);
  if (uint64_t{strf} + kChunkHeader + sizeof m_AudioFormat > listEnd) return true;
  const uint8_t* format = data + strf + kChunkHeader;
  std::memcpy(m_AudioFormat, format, sizeof m_AudioFormat);
  m_nAudioEncodeType = AudioEncodeType(LoadLE16(format), LoadLE16(format + 14));
  const uint32_t extraSize = LoadLE16(format + 16);
  const uint64_t extraAt = uint64_t{strf} + kChunkHeader + sizeof m_AudioFormat;
  if (extraAt + extraSize > length) return false;
  // Emptied even when no codec data follows, so that the configuration of an earlier header is not
  // used for this stream.
  m_AacConfig.Truncate(0);
  if (extraSize > 0 && m_AacConfig.Append(data + extraAt, extraSize, false) != 0) return false;
  ScanForOpenDmlIndex(data, strf, length);
  return true;
}

void CAVIStream::ScanForOpenDmlIndex(const uint8_t* data, uint32_t from, uint32_t length) {
  // The search runs from the format chunk to the end of all stream lists, not just to the end of
  // this one.
  if (FindId(data, from, length, kIndx) < length) m_nOpenDml = 1;
}

// False means more input is needed, with the size in m_nNeeded, or 0 when it is not known. True
// means the frame is described or marked for an end search. Times and counters advance only once
// the body is at hand.
bool CAVIStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  const int64_t available = int64_t{input->GetSize()} - start;
  m_nNeeded = 0;
  if (m_bIndexReached != 0 || available < kChunkHeader) return false;
  uint8_t header[kChunkHeader];
  for (uint32_t i = 0; i < kChunkHeader; ++i) header[i] = input->GetByte(static_cast<int32_t>(start + i));
  const uint32_t size = LoadLE32(header + 4);
  // A size beyond any frame is damage: the end search finds where the chunk
  // really ends instead of the input being held for it.
  const bool plausible = size > 0 && size <= kMaxChunkSize;
  // The ids after the chunk and after its pad byte are read too.
  m_nNeeded = plausible ? int64_t{size} + 13 : 0;
  if (plausible && available < m_nNeeded) return false;
  frame->framebodylen = size;
  frame->framedatalen = plausible ? size + kChunkHeader : kChunkHeader;
  frame->deinterlace = 2;
  frame->streamtype = STREAM_TYPE_AVI;
  frame->frametype = m_nChunkKind;
  frame->framesubtype = m_nChunkSubType;
  const uint8_t* data =
      plausible ? input->GetData(static_cast<int32_t>(start), static_cast<int32_t>(size + kChunkHeader)) : nullptr;
  // Reached for an implausible size and also when the bytes could not be had in one piece;
  // ParseChunks then determines the length.
  if (data == nullptr) {
    frame->valid = PARSE_STATUS_SEARCH_END;
    return true;
  }
  frame->framedata = const_cast<uint8_t*>(data);
  frame->framebody = frame->framedata + kChunkHeader;
  if (m_nChunkKind == kKindVideo) {
    BuildVideoFrame(frame);
  } else {
    BuildAudioFrame(frame);
  }
  return true;
}

void CAVIStream::EnsureParser() {
  if (m_pESParser != nullptr) return;
  // H.264 is labelled with the second H.264 number here; the other labels
  // this reader gives are those of the table.
  m_pESParser = CreateESParser(m_nVideoEncodeType == ENCODE_TYPE_H264_2 ? ENCODE_TYPE_H264 : m_nVideoEncodeType);
}

uint32_t CAVIStream::StreamFrameRate() const {
  // A stream header without a rate would make the time stamps meaningless;
  // such a stream counts as 25 frames per second.
  return m_nFrameRate != 0 ? m_nFrameRate : kDefaultFrameRate;
}

void CAVIStream::BuildVideoFrame(FrameInfo* frame) {
  const uint32_t width = LoadLE32(m_VideoFormat + 4);
  const int32_t height = static_cast<int32_t>(LoadLE32(m_VideoFormat + 8));
  // Top-down bitmaps state a negative height.
  const uint32_t absHeight = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
  const uint32_t rate = StreamFrameRate();
  frame->encodetype = m_nVideoEncodeType;
  if (m_nVideoEncodeType == ENCODE_TYPE_MJPEG) frame->framesubtype = FRAME_SUBTYPE_KEY_8;
  EnsureParser();
  if (m_pESParser == nullptr) {
    if (m_nVideoEncodeType != ENCODE_TYPE_MJPEG) frame->framesubtype = FRAME_SUBTYPE_I;
    frame->width = width;
    frame->height = absHeight;
  } else {
    const int32_t type = m_pESParser->GetFrameType(frame->framebody, frame->framebodylen);
    // A negative type means the parser could not tell, and the subtype set before stays.
    if (type >= 0) frame->framesubtype = static_cast<uint32_t>(type);
    m_pESParser->Parse(frame->framebody, frame->framebodylen, frame);
    if (frame->framesubtype == FRAME_SUBTYPE_I) {
      if (frame->width == 0 || frame->height == 0) {
        frame->width = width;
        frame->height = absHeight;
      }
    }
  }
  frame->rate = rate;
  frame->ratevalue = static_cast<uint16_t>(m_nRateValue);
  frame->ratedenominator = static_cast<uint16_t>(m_nRateDenominator);
  // The running time keeps its fraction and only the stamp is cut, so rounding does not build up:
  // 30 frames per second give 0, 33, 66.
  frame->timestamp = static_cast<uint32_t>(m_fVideoTime);
  m_fVideoTime += 1000.0 / rate;
  frame->frameseq = m_nVideoCount++;
  m_KeyPicture.FillVideoInfo(frame, CFrameHelper::KeyRule::AnyKeyFrame);
}

// Raw AAC in AVI lacks the headers a decoder of ADTS expects, so one is built from the codec data
// and put before the body. When that fails the body is passed on as it is.
void CAVIStream::BuildAudioFrame(FrameInfo* frame) {
  const uint32_t samplesPerSec = LoadLE32(m_AudioFormat + 4);
  const uint32_t blockAlign = LoadLE16(m_AudioFormat + 12);
  const uint32_t bits = LoadLE16(m_AudioFormat + 14);
  frame->encodetype = m_nAudioEncodeType;
  if (m_nAudioEncodeType == ENCODE_TYPE_AAC) {
    uint8_t adts[kAdtsHeader];
    const bool withHeader =
        BuildADTSHeader(m_AacConfig.GetData(), static_cast<int32_t>(m_AacConfig.GetUsed()), frame->framebodylen,
                        adts) == 0;
    uint8_t* copy = nullptr;
    if (withHeader) {
      m_Assembly.Truncate(0);
      if (m_Assembly.Append(adts, sizeof adts, false) == 0 &&
          m_Assembly.Append(frame->framebody, frame->framebodylen, false) == 0) {
        // m_Assembly is overwritten by the next AAC chunk, so the frame must point to the copy in
        // the store instead.
        copy = m_FrameStore.InsertBuffer(m_Assembly.GetData(), m_Assembly.GetUsed());
      }
    } else {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CAVIStream::BuildFrame", "No Codec Data for aac!\n");
    }
    if (copy != nullptr) {
      frame->framebody = copy;
      frame->framebodylen += kAdtsHeader;
    }
  }
  if (m_nAudioEncodeType != 0) {
    frame->samplespersec = samplesPerSec;
    frame->channels = LoadLE16(m_AudioFormat + 2);
    frame->bitspersec = LoadLE32(m_AudioFormat + 8) * 8;
    // Compressed formats often state 0 bits here; a width that is not a multiple of 8 from 8 to 64
    // is replaced by 16.
    frame->bitspersample = bits >= 8 && bits <= 64 && bits % 8 == 0 ? bits : 16;
  }
  frame->timestamp = static_cast<uint32_t>(m_fAudioTime);
  double duration = GetAudioFrameDuration(frame);
  // Without a duration from the format, the block size is taken as a number of samples: 1152 at
  // 48000 Hz gives 24 ms.
  if (duration == 0 && samplesPerSec != 0) duration = blockAlign * 1000.0 / samplesPerSec;
  m_fAudioTime += duration;
  frame->frameseq = m_nAudioCount++;
}

// Tests a stated size by what follows the chunk. An id directly behind it or one byte later, after
// padding, confirms the size, as do five zero bytes; anything else sends the frame to the end
// search.
void CAVIStream::CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  const int64_t end = int64_t{start} + frame->framedatalen;
  if (end + 5 > input->GetSize()) return;
  uint8_t tail[5];
  for (int i = 0; i < 5; ++i) tail[i] = input->GetByte(static_cast<int32_t>(end + i));
  const uint32_t at = LoadBE32(tail);
  const uint32_t padded = LoadBE32(tail + 1);
  if (at == 0 && padded == 0) return;
  if (CAVIStream::IsFrameEndCode(at) || CAVIStream::IsFrameEndCode(padded)) return;
  frame->valid = PARSE_STATUS_SEARCH_END;
}

}  // namespace Quenor::Zolmar
