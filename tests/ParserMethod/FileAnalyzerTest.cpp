// The file analyzer: callbacks in order with the object pointer, slices,
// type detection, keys and the option handed to the parser, re-reads from
// the host's thread during the parse, and destruction from inside a
// callback.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ErrorCode.h"
#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/IndexList.h"
#include "FileAnalzyer/SimulateByStream/QNAVFile.h"
#include "LogicData.h"
#include "ParserMethod/FileAnalyzer.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"
#include "Zolmar/HostFileReport.h"
#include "Zolmar/PublicFrame.h"
#include "fixtures/QNAVFiles.h"

namespace ZolmarTest::QNAV {
namespace {

using namespace Quenor::Zolmar;
// The library's records, not the host header's of the same layout.
using Quenor::Zolmar::FileInfo;
using Quenor::Zolmar::IndexInfo;

// Copies a value so that EXPECT_EQ, which takes its arguments by reference, binds to the copy and
// not to a field inside a record.
template <typename T>
T Val(T value) {
  return value;
}

// One call of a callback as the host saw it.
struct Call {
  enum Kind { Frame, Summary, End } kind = End;
  void* object = nullptr;
  uint32_t percent = 0;
  ZM_FileFrameInfo record{};
  ::IndexInfo entry{};
  ::FileInfo summary{};
  Bytes frame;
};

// Shared by the test's thread and the callbacks, which get its address as their user pointer. lock
// guards calls and done during a parse, and a Host has to outlive its last callback.
struct Host {
  std::mutex lock;
  std::condition_variable ended;
  std::vector<Call> calls;
  bool done = false;

  void WaitForEnd() {
    std::unique_lock<std::mutex> hold(lock);
    // The predicate is tested before the first sleep and after each wake-up, so an end that came
    // early is not missed and a spurious wake-up does not count as one.
    ended.wait(hold, [this] { return done; });
  }
  std::vector<Call> Frames() const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.kind == Call::Frame) out.push_back(c);
    return out;
  }
};

// Takes a call with neither record nor entry as the end, and stores it before setting done, so a
// thread released by WaitForEnd finds it in calls. A call with an entry but no record would be
// stored as End too, yet would release nobody.
int OnFrame(void* object, ZM_FileFrameInfo* record, ::IndexInfo* entry, uint32_t percent, void* user) {
  auto* host = static_cast<Host*>(user);
  std::lock_guard<std::mutex> hold(host->lock);
  Call c;
  c.kind = record != nullptr ? Call::Frame : Call::End;
  c.object = object;
  c.percent = percent;
  if (record != nullptr) {
    c.record = *record;
    c.frame.assign(record->framedata, record->framedata + record->framedatalen);
  }
  if (entry != nullptr) c.entry = *entry;
  host->calls.push_back(c);
  if (record == nullptr && entry == nullptr) {
    host->done = true;
    // Runs with the lock held, so the waiting test cannot leave WaitForEnd and destroy the
    // condition variable while notify_all is still using it.
    host->ended.notify_all();
  }
  return 0;
}

int OnSummary(void* object, ::FileInfo* summary, void* user) {
  auto* host = static_cast<Host*>(user);
  std::lock_guard<std::mutex> hold(host->lock);
  Call c;
  c.kind = Call::Summary;
  c.object = object;
  c.summary = *summary;
  host->calls.push_back(c);
  return 0;
}

// Builds the reference for the file analyzer by converting each frame of the stream parser to the
// host's file record. The records keep the pointers they were given, while bytes holds a copy of
// each frame's data under the same index.
class CStreamCollector : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override {
    ZM_FileFrameInfo record;
    CopyToPublicFileFrame(*frame, ext, &record);
    records.push_back(record);
    const uint8_t* data = frame->framedata;
    bytes.emplace_back(data, data + frame->framedatalen);
    return 0;
  }
  std::vector<ZM_FileFrameInfo> records;
  std::vector<Bytes> bytes;
};

// The record with its pointers cleared, for comparing everything else.
ZM_FileFrameInfo NoPointers(ZM_FileFrameInfo r) {
  // memcmp compares addresses too, and those say nothing about whether two frames are equal. Their
  // data is compared separately.
  r.framebody = r.framedata = r.auxdata = r.svacext = r.tagb0data = r.tagb1data = r.digtalsignatureencdecptr = nullptr;
  return r;
}

struct DetectCase {
  const char* name;
  uint32_t type;
};

class FileAnalyzerRun : public testing::TestWithParam<DetectCase> {};

TEST_P(FileAnalyzerRun, CallsBackInOrderWithWhatStreamModeReports) {
  const Recording recording = MixedRecording(50);
  CTempFile file(recording.bytes, "analyzerorder");
  CQNAVStream stream;
  CLogicData input;
  input.Init(0);
  CStreamCollector expected;
  input.InputData(recording.bytes.data(), static_cast<uint32_t>(recording.bytes.size()));
  stream.ParseData(&input, &expected);
  stream.FlushBuffer(&input, &expected);

  Host host;
  CFileAnalyzer analyzer;
  ASSERT_EQ(analyzer.OpenAndStart(GetParam().type, file.Path().c_str(), MakeHostFileReport(OnFrame, OnSummary, &host)),
            0);
  host.WaitForEnd();
  EXPECT_EQ(analyzer.GetStreamType(), STREAM_TYPE_QNAV);
  const std::vector<Call> frames = host.Frames();
  ASSERT_EQ(frames.size(), expected.records.size());
  // The two calls beyond the frames are the summary, at index frames.size(), and the end, which
  // comes last with 100 percent.
  ASSERT_EQ(host.calls.size(), frames.size() + 2);
  EXPECT_EQ(host.calls[frames.size()].kind, Call::Summary);
  EXPECT_EQ(host.calls.back().kind, Call::End);
  EXPECT_EQ(host.calls.back().percent, 100u);
  EXPECT_EQ(host.calls[frames.size()].summary.framecount, frames.size());
  uint32_t lastPercent = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Call& c = frames[i];
    EXPECT_EQ(c.object, &analyzer);
    // Progress may stand still but not go back, and frame calls stop at 99, which keeps 100 for
    // the end call.
    EXPECT_GE(c.percent, lastPercent);
    EXPECT_LE(c.percent, 99u);
    lastPercent = c.percent;
    const ZM_FileFrameInfo got = NoPointers(c.record);
    const ZM_FileFrameInfo want = NoPointers(expected.records[i]);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "frame " << i;
    EXPECT_EQ(c.frame, expected.bytes[i]) << "frame " << i;
    EXPECT_EQ(c.entry.fileindex, static_cast<int64_t>(i));
    EXPECT_EQ(c.entry.fileoffset, static_cast<int64_t>(recording.starts[i]));
  }
  for (const Call& c : host.calls) EXPECT_EQ(c.object, &analyzer);
  EXPECT_EQ(analyzer.GetLastError(), 0u);
  uint32_t count = 0;
  EXPECT_EQ(analyzer.GetIndexCount(INDEX_MASK_ALL, &count), 0);
  EXPECT_EQ(count, frames.size());
}

INSTANTIATE_TEST_SUITE_P(Table, FileAnalyzerRun,
                         testing::Values(DetectCase{"detected", 0}, DetectCase{"given", STREAM_TYPE_QNAV}),
                         [](const testing::TestParamInfo<DetectCase>& i) { return std::string(i.param.name); });

TEST(FileAnalyzer, ASliceHasNoSummaryAndAnEmptySliceOnlyTheEnd) {
  const Recording recording = MixedRecording(30);
  CTempFile file(recording.bytes, "analyzerslice");
  struct SliceCase {
    int64_t start, length;
    size_t frames;
  };
  // The first slice runs from the start of frame 4 to the start of frame 9, which is left out, so
  // it yields frames 4 to 8, five in all. The second has length 0, which is accepted and yields
  // the end call alone.
  const SliceCase cases[] = {
      {static_cast<int64_t>(recording.starts[4]), static_cast<int64_t>(recording.starts[9] - recording.starts[4]), 5},
      {static_cast<int64_t>(recording.starts[4]), 0, 0},
  };
  for (const SliceCase& s : cases) {
    Host host;
    CFileAnalyzer analyzer;
    analyzer.SetSliceRange(s.start, s.length);
    ASSERT_EQ(
        analyzer.OpenAndStart(STREAM_TYPE_QNAV, file.Path().c_str(), MakeHostFileReport(OnFrame, OnSummary, &host)), 0);
    host.WaitForEnd();
    ASSERT_EQ(host.calls.size(), s.frames + 1) << "length " << s.length;
    EXPECT_EQ(host.calls.back().kind, Call::End);
    for (size_t i = 0; i < s.frames; ++i) EXPECT_EQ(host.calls[i].kind, Call::Frame);
  }
}

TEST(FileAnalyzer, AFileWithoutAnyMagicIsNotDetectedAndNotDetectedTwice) {
  CTempFile file(Bytes(3 * 1024 * 1024, 0xAB), "analyzernomagic");
  CFileAnalyzer analyzer;
  // Open succeeds although no type was found. The type stays 0 and the last error tells why, but
  // the refusal itself comes only from StartParse.
  ASSERT_EQ(analyzer.Open(0, file.Path().c_str()), 0);
  EXPECT_EQ(analyzer.GetStreamType(), 0u);
  EXPECT_EQ(analyzer.GetLastError(), static_cast<uint32_t>(ZM_ERR_UNKNOWN_TYPE));
  Host host;
  EXPECT_EQ(analyzer.StartParse(MakeHostFileReport(OnFrame, OnSummary, &host)), ZM_ERR_FILE_TYPE_UNSUPPORTED);
  uint32_t percent = 0;
  // With the parse refused, progress reads 100, and GetIndexCount reports a null parameter
  // although its pointer is valid. percent is just a spare output in that call.
  EXPECT_EQ(analyzer.GetProgress(&percent), 0);
  EXPECT_EQ(percent, 100u);
  EXPECT_EQ(analyzer.GetIndexCount(INDEX_MASK_ALL, &percent), ZM_ERR_NULL_PARAMETER);
  CFileAnalyzer missing;
  EXPECT_EQ(missing.Open(8, (file.Path() + ".absent").c_str()), ZM_ERR_FILE_OPEN);
}

// --- a parser that records what the analyzer hands it ------------------------

struct Handed {
  std::vector<uint32_t> keyTypes;
  std::vector<Bytes> keys;  // key bytes of each slot block, or the raw key
  int32_t option = 0;
};
// Global because the maker creates the parser for the analyzer and the test gets no pointer to it.
// Each test that uses it resets it first and reads it after WaitForEnd.
Handed g_handed;

// Its parse methods return 0 at once without reporting a frame, so what a run leaves behind is the
// arguments of SetDecryptKey and SetParam.
class CRecordingParser : public IFileAnalzyer {
 public:
  int ParseFile(CZMSmartPtr<IFileManipulate>* /*file*/, IIndexCallBack* /*sink*/) override { return 0; }
  int ParseSlice(CZMSmartPtr<IFileManipulate>* /*file*/, IIndexCallBack* /*sink*/, int64_t /*offset*/,
                 int64_t /*length*/) override {
    return 0;
  }
  int GetProcess(uint32_t* percent) override {
    *percent = 0;
    return 0;
  }
  int GetFrameByIndex(IndexInfo* /*entry*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override { return 0; }
  void Stop() override {}
  int GetOneIndex(uint32_t, IndexInfo*, FrameInfo*, FrameExtInfo*) override { return 0; }
  int GetIndexCount(uint32_t, uint32_t*) override { return 0; }
  int GetAllIndex(uint32_t, IndexInfo*, FrameInfo*, int32_t, uint32_t*) override { return 0; }
  int SetDecryptKey(uint32_t keyType, const void* key, uint32_t length) override {
    g_handed.keyTypes.push_back(keyType);
    // For types in this range key points to a KeyBlock, whose own keylen counts and not length;
    // for the others it points to raw bytes. Both are copied, so the test does not rely on the
    // caller's memory later.
    if (keyType >= KEY_TYPE_KEY_RING && keyType <= KEY_TYPE_SM4_OFB) {
      const auto* block = static_cast<const KeyBlock*>(key);
      g_handed.keys.emplace_back(block->key, block->key + (block->keylen > 0 ? block->keylen : 0));
    } else {
      const auto* bytes = static_cast<const uint8_t*>(key);
      // A null key gives an empty range whatever length says, which is how the call without a key
      // is recorded.
      g_handed.keys.emplace_back(bytes, bytes + (bytes != nullptr ? length : 0));
    }
    return 0;
  }
  int SetParam(int32_t option, int64_t, int64_t) override {
    g_handed.option = option;
    return 0;
  }
};

IFileAnalzyer* MakeRecordingParser(uint32_t /*type*/) { return new CRecordingParser(); }

TEST(FileAnalyzer, TenKeyBlocksAreHandedOverAndAnEleventhOverwritesTheFirst) {
  CTempFile file(Bytes(100, 1), "analyzerkeys");
  g_handed = {};
  CFileAnalyzer analyzer;
  analyzer.SetParserMaker(&MakeRecordingParser);
  ASSERT_EQ(analyzer.Open(STREAM_TYPE_QNAV, file.Path().c_str()), 0);
  for (uint8_t i = 0; i < 11; ++i) {
    // key and block end with each pass, while the parser is given them only after StartParse, so
    // the test can hold only if SetExtInfo copies the key bytes.
    const uint8_t key[4] = {i, i, i, i};
    KeyBlock block{};
    block.key = key;
    block.keylen = 4;
    ASSERT_EQ(analyzer.SetExtInfo(KEY_TYPE_KEY_RING, &block, 64), 0);
  }
  analyzer.SetParam(10);
  Host host;
  ASSERT_EQ(analyzer.StartParse(MakeHostFileReport(OnFrame, nullptr, &host)), 0);
  host.WaitForEnd();
  ASSERT_EQ(g_handed.keys.size(), 10u);
  // There are ten slots, so the eleventh block, with i = 10, lands in slot 0 and the others keep
  // their own bytes.
  EXPECT_EQ(g_handed.keys[0], Bytes(4, 10));
  for (uint8_t i = 1; i < 10; ++i) EXPECT_EQ(g_handed.keys[i], Bytes(4, i));
  for (uint32_t type : g_handed.keyTypes) EXPECT_EQ(type, KEY_TYPE_KEY_RING);
  EXPECT_EQ(g_handed.option, 10);
  // An analyzer runs one parse: a second start is refused even though the first has ended.
  EXPECT_EQ(analyzer.StartParse(MakeHostFileReport(OnFrame, nullptr, &host)), ZM_ERR_CREATE_THREAD);
}

TEST(FileAnalyzer, KeyArgumentsAreChecked) {
  struct KeyCase {
    uint32_t type;
    const void* key;
    uint32_t len;
    int expected;
  };
  const uint8_t raw[16] = {};
  // Each refusal comes back as ZM_ERR_NULL_PARAMETER, whether the pointer is null, the length is
  // zero or has its top bit set, or the type is the unaccepted 2.
  const KeyCase cases[] = {
      {KEY_TYPE_AES, raw, 16, 0},       {KEY_TYPE_AES, nullptr, 16, ZM_ERR_NULL_PARAMETER},
      {KEY_TYPE_AES, raw, 0, ZM_ERR_NULL_PARAMETER}, {KEY_TYPE_KEY_RECORDS, raw, 16, 0},
      {2, raw, 16, ZM_ERR_NULL_PARAMETER}, {KEY_TYPE_SM4_OFB, nullptr, 64, ZM_ERR_NULL_PARAMETER},
      // Lengths the stream side refuses are no key here either.
      {KEY_TYPE_AES, raw, 0x80000000u, ZM_ERR_NULL_PARAMETER},
      {KEY_TYPE_KEY_RECORDS, raw, 0xFFFFFFFFu, ZM_ERR_NULL_PARAMETER},
  };
  for (const KeyCase& c : cases) {
    CFileAnalyzer analyzer;
    EXPECT_EQ(analyzer.SetExtInfo(c.type, c.key, c.len), c.expected) << "type " << c.type;
  }
  // Without a key the parser still hears the key type -1.
  CTempFile file(Bytes(100, 1), "analyzernokey");
  g_handed = {};
  CFileAnalyzer analyzer;
  analyzer.SetParserMaker(&MakeRecordingParser);
  Host host;
  ASSERT_EQ(analyzer.OpenAndStart(STREAM_TYPE_QNAV, file.Path().c_str(), MakeHostFileReport(OnFrame, nullptr, &host)),
            0);
  host.WaitForEnd();
  ASSERT_EQ(g_handed.keyTypes.size(), 1u);
  // This is -1 as an unsigned number. The option is -1 as well, because SetParam was not called on
  // this analyzer.
  EXPECT_EQ(g_handed.keyTypes[0], 0xFFFFFFFFu);
  EXPECT_EQ(g_handed.option, -1);
}

// --- threads ------------------------------------------------------------------

std::atomic<bool> g_optionStored{false};

// Made once the host's other thread has stored the option. Relaxed: the two
// threads share no lock, as two host threads calling at once share none.
IFileAnalzyer* MakeAfterTheOption(uint32_t type) {
  while (!g_optionStored.load(std::memory_order_relaxed)) std::this_thread::yield();
  return MakeRecordingParser(type);
}

TEST(FileAnalyzerThreads, TheOptionSetOnAnotherThreadWhileTheParseStarts) {
  CTempFile file(Bytes(100, 1), "analyzeroption");
  g_handed = {};
  g_optionStored = false;
  CFileAnalyzer analyzer;
  analyzer.SetParserMaker(&MakeAfterTheOption);
  ASSERT_EQ(analyzer.Open(STREAM_TYPE_QNAV, file.Path().c_str()), 0);
  // Started after Open, so Open must not call the maker: it would spin forever on a flag that
  // nobody is there to set. As the relaxed flag orders no other memory, only the analyzer itself
  // can make the option arrive whole.
  std::thread other([&] {
    analyzer.SetParam(10);
    g_optionStored.store(true, std::memory_order_relaxed);
  });
  Host host;
  ASSERT_EQ(analyzer.StartParse(MakeHostFileReport(OnFrame, nullptr, &host)), 0);
  other.join();
  host.WaitForEnd();
  // Set while the parser was made: it has the option whole or not at all.
  EXPECT_TRUE(g_handed.option == 10 || g_handed.option == -1) << g_handed.option;
}

// Ring-encrypted P frames whose key records arrive in key frames spread over
// the file, so the parse adds keys while the host decrypts re-read frames.
Bytes RingRecording(uint32_t frames, const Bytes& key) {
  static const Id16 kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  static const Id16 kIv = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  std::array<uint8_t, 32> k{};
  std::memcpy(k.data(), key.data(), 32);
  const Bytes keyFrame = [&] {
    Frame f;
    f.type = kData;
    f.subtype = 22;
    f.payload = Payload::KeyData3(Payload::KeyRecord(kId, k));
    return f.Build();
  }();
  Bytes plain(2000);
  // Each byte is the low eight bits of its index, so a single byte can prove the decryption: byte
  // 1999 is 1999 - 7 * 256 = 207.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i);
  const Bytes encrypted = Crypt::AesOfb256(key, kIv, plain);
  Bytes out;
  for (uint32_t i = 0; i < frames; ++i) {
    if (i % 50 == 0) Append(out, keyFrame);
    Frame f;
    f.type = i % 50 == 0 ? kVideoI : kVideoP;
    f.seq = i;
    f.Tag(Tag::KeyB5(1, 0, static_cast<uint32_t>(plain.size()), kId, Crypt::KeyCheck(kId, key), kIv));
    f.payload = encrypted;
    Append(out, f.Build());
  }
  return out;
}

TEST(FileAnalyzerThreads, TheHostReadsFramesBackWhileTheWorkerParses) {
  Bytes key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x70 + i);
  CTempFile file(RingRecording(3000, key), "analyzerthreads");
  Host host;
  CFileAnalyzer analyzer;
  ASSERT_EQ(analyzer.OpenAndStart(STREAM_TYPE_QNAV, file.Path().c_str(), MakeHostFileReport(OnFrame, OnSummary, &host)),
            0);
  uint32_t reads = 0;
  bool done = false;
  while (!done) {
    {
      std::lock_guard<std::mutex> hold(host.lock);
      done = host.done;
    }
    uint32_t count = 0;
    ASSERT_EQ(analyzer.GetIndexCount(INDEX_MASK_ALL, &count), 0);
    if (count == 0) continue;
    IndexInfo index{};
    // The factor spreads the reads over what is indexed so far: with count 100 the first three ask
    // for frames 0, 19 and 38.
    index.fileindex = (reads * 7919) % count;
    FrameInfo frame{};
    ASSERT_EQ(analyzer.GetFrameByIndex(&index, &frame, nullptr), 0);
    // The key frames are in the index too and have no picture to decrypt, so only video frames are
    // checked.
    if (frame.frametype == FRAME_TYPE_VIDEO) {
      EXPECT_EQ(Val(frame.encrypttype), 0u);
      EXPECT_EQ(frame.framebody[1999], static_cast<uint8_t>(1999 % 256));
    }
    uint32_t percent = 0;
    EXPECT_EQ(analyzer.GetProgress(&percent), 0);
    ++reads;
  }
  EXPECT_GT(reads, 0u);
}

// Lets the watched parser's destructor report to the test. A promise can be fulfilled once, so it
// serves one parser.
std::promise<void>* g_parserGone = nullptr;

class CWatchedQNAVFile : public CQNAVFile {
 public:
  ~CWatchedQNAVFile() override {
    if (g_parserGone != nullptr) g_parserGone->set_value();
  }
};

IFileAnalzyer* MakeWatched(uint32_t /*type*/) { return new CWatchedQNAVFile(); }

std::atomic<int> g_callsAfterDestroy{0};
std::atomic<bool> g_destroyed{false};

int DestroyFromInside(void* object, ZM_FileFrameInfo* /*record*/, ::IndexInfo* /*entry*/, uint32_t /*percent*/,
                      void* /*user*/) {
  // exchange returns the old value, so the first call alone destroys the analyzer, and a later one
  // would only be counted.
  if (g_destroyed.exchange(true)) {
    ++g_callsAfterDestroy;
    return 0;
  }
  CFileAnalyzer::Destroy(static_cast<CFileAnalyzer*>(object));
  return 0;
}

TEST(FileAnalyzerThreads, DestroyedFromItsOwnCallbackTheObjectEndsWhenTheWorkerReturns) {
  CTempFile file(PlainVideoStream(4000, 4096), "analyzerselfdestroy");
  std::promise<void> gone;
  g_parserGone = &gone;
  g_destroyed = false;
  g_callsAfterDestroy = 0;
  auto* analyzer = new CFileAnalyzer();
  analyzer->SetParserMaker(&MakeWatched);
  // From here on the test must not use analyzer, since the first callback may already have
  // destroyed it on the worker's thread.
  ASSERT_EQ(analyzer->OpenAndStart(STREAM_TYPE_QNAV, file.Path().c_str(),
                                   MakeHostFileReport(DestroyFromInside, nullptr, nullptr)),
            0);
  std::future<void> ended = gone.get_future();
  // The time limit turns a parser that is not destroyed into a failure instead of a test that
  // hangs.
  ASSERT_EQ(ended.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_EQ(g_callsAfterDestroy.load(), 0);
  g_parserGone = nullptr;
  CFileAnalyzer::WaitForDeferredDestructions();
}

TEST(FileAnalyzerThreads, DestroyedFromAnotherThreadDuringTheParse) {
  CTempFile file(PlainVideoStream(20000, 4096), "analyzerdestroy");
  Host host;
  auto* analyzer = new CFileAnalyzer();
  ASSERT_EQ(analyzer->OpenAndStart(STREAM_TYPE_QNAV, file.Path().c_str(), MakeHostFileReport(OnFrame, nullptr, &host)),
            0);
  for (;;) {
    std::lock_guard<std::mutex> hold(host.lock);
    if (!host.calls.empty()) break;
  }
  std::thread other([analyzer] { CFileAnalyzer::Destroy(analyzer); });
  other.join();
  std::lock_guard<std::mutex> hold(host.lock);
  // All 20000 frames and the end call would make 20001, so fewer means that Destroy cut the parse
  // short. The end call must still have come last, and before Destroy returned.
  EXPECT_LT(host.calls.size(), 20001u);
  EXPECT_EQ(host.calls.back().kind, Call::End);
}

}  // namespace
}  // namespace ZolmarTest::QNAV
