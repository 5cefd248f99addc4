// The exported file-mode functions as a host uses them: a recorded file
// parsed on the library's thread, the index, frames read back, keys set
// between opening and parsing, argument checks, and destruction while the
// parse runs.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "fixtures/QNAVFiles.h"
#include "zolmar/zolmar.h"

namespace ZolmarTest::QNAV {
namespace {

// What one callback delivered, copied so that it outlasts the call. The bytes live in the frame
// member: the pointers inside the record are later used just for the distance between them, never
// to read.
struct Seen {
  IndexInfo entry{};
  ZM_FileFrameInfo record{};
  Bytes frame;
};

// Filled on the library's thread and read by the test, with the lock between them. Frames and
// summaries may be read without it once WaitForEnd has returned. It has to outlive the handle it
// was given to.
struct Host {
  std::mutex lock;
  std::condition_variable ended;
  std::vector<Seen> frames;
  std::vector<FileInfo> summaries;
  bool done = false;
  ZM_HANDLE destroyInCallback = 0;
  uint32_t destroyResult = 99;

  void WaitForEnd() {
    std::unique_lock<std::mutex> hold(lock);
    // The condition is checked before sleeping, so an end that came before this call is not
    // missed.
    ended.wait(hold, [this] { return done; });
  }
};

int ZM_CALL OnFrame(void* /*object*/, ZM_FileFrameInfo* record, IndexInfo* entry, uint32_t /*percent*/, void* user) {
  auto* host = static_cast<Host*>(user);
  std::lock_guard<std::mutex> hold(host->lock);
  // A null record is the end signal, so neither record nor entry may be used before this check.
  if (record == nullptr) {
    host->done = true;
    host->ended.notify_all();
    return 0;
  }
  Seen s;
  s.entry = *entry;
  s.record = *record;
  // Copies framedatalen bytes from the start of the frame, header included, not just its body.
  s.frame.assign(record->framedata, record->framedata + record->framedatalen);
  host->frames.push_back(s);
  return 0;
}

// Comes on the library's thread before the end signal, which is why the tests find the summary as
// soon as WaitForEnd returns.
int ZM_CALL OnSummary(void* /*object*/, FileInfo* info, void* user) {
  auto* host = static_cast<Host*>(user);
  std::lock_guard<std::mutex> hold(host->lock);
  host->summaries.push_back(*info);
  return 0;
}

class FileExports : public testing::Test {
 protected:
  void SetUp() override {
    // Starts the parse at once, so callbacks may already be running before the handle is stored.
    handle = ZM_CreateFileParserEx1(0, file.Path().c_str(), OnFrame, OnSummary, &host);
    ASSERT_NE(handle, 0);
    // Each test of this fixture begins with a finished parse and a complete index.
    host.WaitForEnd();
  }
  void TearDown() override {
    if (handle != 0) {
      // Destroys the handle while the members are still alive, since the library has pointers to
      // host.
      EXPECT_EQ(ZM_Destroy(handle), 0u);
    }
  }

  Recording recording = MixedRecording(80);
  // Built from recording.bytes, so it has to be declared after the recording.
  CTempFile file{recording.bytes, "exports"};
  Host host;
  ZM_HANDLE handle = 0;
};

// Two ways to the same frame are compared: what the callback got during the parse, and what is
// read from the file again by its index.
TEST_F(FileExports, EveryFrameReadByIndexIsTheFrameTheCallbackGot) {
  ASSERT_EQ(host.frames.size(), recording.starts.size());
  ASSERT_EQ(host.summaries.size(), 1u);
  EXPECT_EQ(host.summaries[0].framecount, recording.starts.size());
  uint32_t type = 0;
  EXPECT_EQ(ZM_GetFileStreamType(handle, &type), 0u);
  EXPECT_EQ(type, 8u);
  for (const Seen& s : host.frames) {
    IndexInfo entry{};
    // Only the index is filled in. The call looks up the frame and completes the entry, as the
    // file offset checked below shows.
    entry.fileindex = s.entry.fileindex;
    ZM_FrameInfo frame;
    std::memset(&frame, 0, sizeof frame);
    ASSERT_EQ(ZM_GetFrameByIndex(handle, &entry, &frame), 0u);
    EXPECT_EQ(Bytes(frame.framedata, frame.framedata + frame.framedatalen), s.frame);
    // The two records point into different buffers, so the distance from frame to body is compared
    // and not the pointers.
    EXPECT_EQ(frame.framebody - frame.framedata, s.record.framebody - s.record.framedata);
    EXPECT_EQ(frame.frameseq, s.record.frameseq);
    EXPECT_EQ(frame.frametype, s.record.frametype);
    EXPECT_EQ(frame.timestamp, s.record.timestamp);
    EXPECT_EQ(frame.width, s.record.width);
    EXPECT_EQ(entry.fileoffset, s.entry.fileoffset);
    IndexInfo one{};
    ASSERT_EQ(ZM_GetOneIndex(handle, static_cast<uint32_t>(s.entry.fileindex), &one), 0u);
    EXPECT_EQ(one.fileoffset, s.entry.fileoffset);
    EXPECT_EQ(one.payloadoffset, s.entry.payloadoffset);
  }
  uint32_t percent = 0;
  EXPECT_EQ(ZM_GetProcess(handle, &percent), 0u);
  // The callback's own percentages stay below this. The full 100 is there once the parse has
  // ended.
  EXPECT_EQ(percent, 100u);
  EXPECT_EQ(ZM_GetLastError(handle), 0u);
}

TEST_F(FileExports, AllIndexCopiesNoMoreThanMax) {
  const uint32_t total = static_cast<uint32_t>(recording.starts.size());
  struct MaxCase {
    int32_t max;
    uint32_t got;
  };
  // Fewer than there are, none, and more than there are: 5 gives 5, 0 gives 0, and ten above the
  // total gives the total.
  for (const MaxCase& c : {MaxCase{5, 5}, MaxCase{0, 0}, MaxCase{static_cast<int32_t>(total) + 10, total}}) {
    // One element more than max, so the list has a place to watch even when max is 0.
    std::vector<IndexInfo> list(static_cast<size_t>(c.max) + 1);
    list.back().fileindex = -7;  // the one past max must stay as it was
    uint32_t got = 99;
    // With all bits set the mask selects frames of every type. The count call below passes 8 and
    // gets the audio frames alone.
    ASSERT_EQ(ZM_GetAllIndex(handle, 0xFFFFFFFFu, list.data(), nullptr, c.max, &got), 0u);
    EXPECT_EQ(got, c.got);
    for (uint32_t i = 0; i < got; ++i) EXPECT_EQ(list[i].fileindex, static_cast<int64_t>(i));
    // In the last case the index runs out before max is reached, so the end of the list says
    // nothing there.
    if (c.got == static_cast<uint32_t>(c.max)) {
      EXPECT_EQ(list.back().fileindex, -7);
    }
  }
  uint32_t count = 0;
  EXPECT_EQ(ZM_GetIndexCount(handle, 8, &count), 0u);
  EXPECT_EQ(count, recording.audio);
}

TEST_F(FileExports, NullRecordsAndWrongHandlesAreRefused) {
  IndexInfo entry{};
  ZM_FrameInfo frame;
  // With each byte at 0xCD, a field reads 0xCDCDCDCD as long as nothing has written to it.
  std::memset(&frame, 0xCD, sizeof frame);
  EXPECT_EQ(ZM_GetFrameByIndex(handle, nullptr, &frame), 6u);
  EXPECT_EQ(ZM_GetFrameByIndex(handle, &entry, nullptr), 6u);
  EXPECT_EQ(ZM_GetOneIndex(handle, 0, nullptr), 6u);
  EXPECT_EQ(ZM_GetProcess(handle, nullptr), 6u);
  // An invalid handle leaves the record as it was.
  EXPECT_EQ(ZM_GetFrameByIndex(4000, &entry, &frame), 1u);
  EXPECT_EQ(frame.frametype, 0xCDCDCDCDu);
  uint32_t type = 5;
  EXPECT_EQ(ZM_GetFileStreamType(4000, &type), 1u);
  // Here the output is written even though the handle is wrong: the 5 becomes 0, unlike the frame
  // record above, which is left alone.
  EXPECT_EQ(type, 0u);
  // Stream and file handles do not stand in for one another.
  const ZM_HANDLE stream = ZM_CreateZolmar(4096);
  ASSERT_NE(stream, 0);
  uint32_t percent = 0;
  // Both kinds come from functions of the same library, yet each function accepts its own kind
  // alone and answers 1 for the other. The parameter call at the end takes the file handle and
  // refuses the stream handle.
  EXPECT_EQ(ZM_GetProcess(stream, &percent), 1u);
  const uint8_t byte = 0;
  EXPECT_EQ(ZM_ParseData(handle, &byte, 1), 1u);
  EXPECT_EQ(ZM_SetParam(stream, 10, nullptr, 0), 1u);
  EXPECT_EQ(ZM_SetParam(handle, 10, nullptr, 0), 0u);
  EXPECT_EQ(ZM_Destroy(stream), 0u);
  EXPECT_EQ(ZM_Destroy(stream), 1u);
}

TEST(FileExportsOpen, KeysSetBetweenOpeningAndParsingDecrypt) {
  const Bytes key = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Bytes plain(160);
  // The cast keeps the low byte, so the pattern wraps: position 86 gives 258, stored as 2. The
  // length of 160 is ten whole AES blocks.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 3);
  Frame f;
  f.type = kVideoI;
  f.Tag(Tag::Aes89(0));
  f.payload = Crypt::AesEcb(key, plain);
  CTempFile file(f.Build(), "exportskey");
  struct KeyCase {
    bool setKey;
    uint32_t encrypttype;
  };
  // With the key the frame comes out plain and marked 0. Without it the parse still succeeds, and
  // the frame keeps its encrypted bytes and the mark 1.
  for (const KeyCase& c : {KeyCase{true, 0}, KeyCase{false, 1}}) {
    // Opens the file without parsing it. The stream type can be asked for already, and this is the
    // moment to set keys: the frames of a running parse may be past before a later key arrives.
    const ZM_HANDLE handle = ZM_CreateFileHandle(0, file.Path().c_str());
    ASSERT_NE(handle, 0);
    uint32_t type = 0;
    EXPECT_EQ(ZM_GetFileStreamType(handle, &type), 0u);
    EXPECT_EQ(type, 8u);
    if (c.setKey) {
      EXPECT_EQ(ZM_FileEncryptKey(handle, 1, key.data(), 16), 0u);
    }
    Host host;
    ASSERT_EQ(ZM_FileParser(handle, OnFrame, OnSummary, &host), 0u);
    host.WaitForEnd();
    ASSERT_EQ(host.frames.size(), 1u);
    EXPECT_EQ(host.frames[0].record.encrypttype, c.encrypttype);
    IndexInfo entry{};
    ZM_FrameInfo frame;
    std::memset(&frame, 0, sizeof frame);
    ASSERT_EQ(ZM_GetFrameByIndex(handle, &entry, &frame), 0u);
    EXPECT_EQ(frame.encrypttype, c.encrypttype);
    // Checks both directions: the body must equal the plain bytes with the key and must differ
    // from them without it.
    EXPECT_EQ(Bytes(frame.framebody, frame.framebody + frame.framebodylen) == plain, c.setKey);
    // A handle parses once. The second start is refused with 4, although the first parse has
    // ended.
    EXPECT_EQ(ZM_FileParser(handle, OnFrame, OnSummary, &host), 4u);
    EXPECT_EQ(ZM_Destroy(handle), 0u);
  }
  EXPECT_EQ(ZM_CreateFileHandle(0, (file.Path() + ".absent").c_str()), 0);
  EXPECT_EQ(ZM_CreateFileParser((file.Path() + ".absent").c_str(), OnFrame, nullptr), 0);
}

TEST(FileExportsOpen, ASliceReportsItsFramesAndNoSummary) {
  const Recording recording = MixedRecording(30);
  CTempFile file(recording.bytes, "exportsslice");
  Host host;
  const int64_t start = static_cast<int64_t>(recording.starts[3]);
  // The slice runs from the start of frame 3 up to the start of frame 10, so it holds the frames 3
  // to 9, which makes 7.
  const ZM_HANDLE handle = ZM_CreateSliceParser(file.Path().c_str(), OnFrame, &host, start,
                                                static_cast<int64_t>(recording.starts[10]) - start);
  ASSERT_NE(handle, 0);
  host.WaitForEnd();
  EXPECT_EQ(host.frames.size(), 7u);
  EXPECT_TRUE(host.summaries.empty());
  // Offsets count from the beginning of the file, not of the slice; otherwise the first would be
  // 0.
  EXPECT_EQ(host.frames[0].entry.fileoffset, start);
  EXPECT_EQ(ZM_Destroy(handle), 0u);
}

TEST(FileExportsOpen, ASliceThatCannotBeParsedFailsWithSix) {
  const Recording recording = MixedRecording(30);
  CTempFile file(recording.bytes, "exportsbadslice");
  const int64_t size = static_cast<int64_t>(recording.bytes.size());
  struct SliceCase {
    int64_t start, length;
  };
  // Negative starts and lengths, starts so large that adding the length would overflow 64 bits,
  // and a start just past the end of the file.
  const SliceCase cases[] = {{-1, 100}, {0, -1}, {-5, -5}, {INT64_MAX, 100}, {INT64_MAX, INT64_MAX}, {size + 1, 10}};
  for (const SliceCase& c : cases) {
    Host host;
    const ZM_HANDLE handle = ZM_CreateSliceParser(file.Path().c_str(), OnFrame, &host, c.start, c.length);
    // Creation succeeds for a bad slice. The failure arrives later, as an end signal without
    // frames and as the handle's last error, so a host has to ask for that error.
    ASSERT_NE(handle, 0);
    host.WaitForEnd();
    EXPECT_TRUE(host.frames.empty()) << c.start << ", " << c.length;
    EXPECT_EQ(ZM_GetLastError(handle), 6u) << c.start << ", " << c.length;
    EXPECT_EQ(ZM_Destroy(handle), 0u);
  }
}

// A pipe or a device may never end: only plain files are recordings.
TEST(FileExportsOpen, WhatIsNotAPlainFileIsRefusedAtCreation) {
  // A directory exists and has a path like a file, but it can't be parsed.
  std::vector<std::string> paths = {std::filesystem::temp_directory_path().string()};
#ifndef _WIN32
  paths.push_back("/dev/zero");
  // Opening a pipe for reading normally blocks until someone writes to it, and nobody does here. A
  // creation that tried would hang the test.
  const std::string fifo = (std::filesystem::temp_directory_path() / "zolmar-exports-fifo").string();
  // A pipe left by a broken-off run would make mkfifo fail. Removing a path that doesn't exist is
  // no error.
  std::filesystem::remove(fifo);
  ASSERT_EQ(std::system(("mkfifo " + fifo).c_str()), 0);
  paths.push_back(fifo);
#endif
  for (const std::string& path : paths) {
    Host host;
    // Refused at creation, so there is no handle to destroy and no end signal to wait for.
    EXPECT_EQ(ZM_CreateFileParserEx(0, path.c_str(), OnFrame, &host), 0) << path;
    EXPECT_EQ(ZM_CreateFileParserEx(8, path.c_str(), OnFrame, &host), 0) << path;
    EXPECT_EQ(ZM_CreateFileHandle(0, path.c_str()), 0) << path;
  }
#ifndef _WIN32
  std::filesystem::remove(fifo);
#endif
}

// The file changes under the parse as the first frame arrives, after the
// first block was read: cut short, the parse is an error and the summary
// tells what was read; grown, the progress still never passes 100.
struct ChangingHost : Host {
  // Called once, on the library's thread, while the parse stands still in its first callback.
  std::function<void()> change;
  // One value for each frame. The end signal adds none.
  std::vector<uint32_t> percents;
};

int ZM_CALL OnFrameChanging(void* object, ZM_FileFrameInfo* record, IndexInfo* entry, uint32_t percent,
                            void* user) {
  auto* host = static_cast<ChangingHost*>(user);
  if (record != nullptr) {
    // The lock ends with this block, because OnFrame takes the same mutex below and would wait
    // forever if it were still held.
    std::lock_guard<std::mutex> hold(host->lock);
    // An empty list marks the first frame. The change has to run before the value is added.
    if (host->percents.empty()) host->change();
    host->percents.push_back(percent);
  }
  return OnFrame(object, record, entry, percent, user);
}

TEST(FileExportsOpen, AFileCutOrGrownDuringTheParse) {
  constexpr uint64_t kMiB = 1024 * 1024;
  // The bodies alone make 600 * 4096 = 2457600 bytes, above the 2 MiB needed: the cut at 1.5 MiB
  // then falls well behind the first block.
  const Bytes stream = PlainVideoStream(600, 4096);
  ASSERT_GT(stream.size(), 2 * kMiB);
  // Cut to 1.5 MiB, the parse ends with error 10. Grown by 1 MiB, it ends without an error.
  struct ChangeCase {
    const char* name;
    uint64_t finalSize;
    uint32_t lastError;
  } cases[] = {{"cut", kMiB + kMiB / 2, 10}, {"grown", stream.size() + kMiB, 0}};
  for (const ChangeCase& c : cases) {
    CTempFile file(stream, "exportschanging");
    ChangingHost host;
    host.change = [&] {
      // The target size decides the direction: smaller than the stream means cutting, anything
      // else means adding.
      if (c.finalSize < stream.size()) {
        file.Truncate(c.finalSize);
        return;
      }
      // Adds the first MiB of the same stream again. The file is closed as the lambda returns, so
      // the bytes are written out before the parse goes on.
      std::ofstream out(file.Path(), std::ios::binary | std::ios::app);
      out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(kMiB));
    };
    const ZM_HANDLE handle = ZM_CreateFileParserEx1(8, file.Path().c_str(), OnFrameChanging, OnSummary, &host);
    ASSERT_NE(handle, 0) << c.name;
    host.WaitForEnd();
    EXPECT_EQ(ZM_GetLastError(handle), c.lastError) << c.name;
    ASSERT_EQ(host.summaries.size(), 1u) << c.name;
    // The length is the one after the change. In the grown case the added bytes were read as well.
    EXPECT_EQ(host.summaries[0].filelength, c.finalSize) << c.name;
    for (uint32_t percent : host.percents) ASSERT_LE(percent, 99u) << c.name;
    uint32_t percent = 0;
    EXPECT_EQ(ZM_GetProcess(handle, &percent), 0u);
    // The progress ends at 100 for the broken-off parse too, so it tells that the parse is over
    // and not that it succeeded.
    EXPECT_EQ(percent, 100u) << c.name;
    EXPECT_EQ(ZM_Destroy(handle), 0u);
  }
}

TEST(FileExportsThreads, DestroyFromAnotherThreadWhileALargeFileParses) {
  // About 62 MiB, so the worker is likely to be busy still during the reads and the destruction.
  CTempFile file(PlainVideoStream(16000, 4096), "exportsdestroy");
  Host host;
  const ZM_HANDLE handle = ZM_CreateFileParserEx(8, file.Path().c_str(), OnFrame, &host);
  ASSERT_NE(handle, 0);
  // Read back by index from here while the worker still adds to the index.
  for (uint32_t reads = 0; reads < 200; ++reads) {
    uint32_t count = 0;
    ASSERT_EQ(ZM_GetIndexCount(handle, 0xFFFFFFFFu, &count), 0u);
    // Nothing may be indexed yet. Such a round is used up without a read.
    if (count == 0) continue;
    IndexInfo entry{};
    // The remainder keeps the number below the count just read, and it stays valid while the index
    // grows.
    entry.fileindex = reads % count;
    ZM_FrameInfo frame;
    std::memset(&frame, 0, sizeof frame);
    ASSERT_EQ(ZM_GetFrameByIndex(handle, &entry, &frame), 0u);
    // 4096 + 24 + 8 = 4128 bytes for a frame, and 8 + 4 more, 4140, for one of subtype 0. A torn
    // or mixed-up index entry would give another length.
    EXPECT_EQ(frame.framedatalen, 4096u + 24 + 8 + (frame.framesubtype == 0 ? 8u + 4u : 0u));
  }
  uint32_t destroyed = 99;
  // The result is written in the other thread and read after the join, which is all the ordering
  // it needs.
  std::thread other([&] { destroyed = ZM_Destroy(handle); });
  other.join();
  EXPECT_EQ(destroyed, 0u);
  // The worker has been waited for: its last call has been made.
  std::lock_guard<std::mutex> hold(host.lock);
  // Checked without waiting: the end signal must have been given before the destruction returned.
  EXPECT_TRUE(host.done);
  EXPECT_EQ(ZM_Destroy(handle), 1u);
}

struct SelfDestroy {
  ZM_HANDLE handle = 0;
  std::atomic<int> calls{0};
  // Starts at 99, which neither destroy call is expected to return, so a callback that never ran
  // can't look like success.
  std::atomic<uint32_t> first{99};
  std::atomic<uint32_t> second{99};
  std::mutex lock;
  std::condition_variable destroyed;
  bool done = false;
};

int ZM_CALL DestroyOwnHandle(void* /*object*/, ZM_FileFrameInfo* /*record*/, IndexInfo* /*entry*/,
                             uint32_t /*percent*/, void* user) {
  auto* state = static_cast<SelfDestroy*>(user);
  // fetch_add returns the value before the addition, so just the first call goes on. Later ones,
  // the end signal included, leave at once.
  if (state->calls.fetch_add(1) != 0) return 0;
  // Waiting for the worker here would be waiting for the thread that makes this call. The handle
  // is invalid as soon as the first call returns, so the second gets 1.
  state->first = ZM_Destroy(state->handle);
  state->second = ZM_Destroy(state->handle);
  std::lock_guard<std::mutex> hold(state->lock);
  // Set after both results are stored, so the test that wakes up reads final values.
  state->done = true;
  state->destroyed.notify_all();
  return 0;
}

TEST(FileExportsThreads, DestroyFromInsideTheHandlesOwnCallbackReturnsAtOnce) {
  CTempFile file(PlainVideoStream(4000, 4096), "exportsselfdestroy");
  static SelfDestroy state;  // outlives the test: the object ends on its own
  // A static object keeps its values when the test is repeated in one process, so the counter and
  // the flag are set back.
  state.calls = 0;
  state.done = false;
  // Opening and parsing are separate steps here because the callback needs the handle: it has to
  // be stored before the first callback can run.
  state.handle = ZM_CreateFileHandle(8, file.Path().c_str());
  ASSERT_NE(state.handle, 0);
  ASSERT_EQ(ZM_FileParser(state.handle, DestroyOwnHandle, nullptr, &state), 0u);
  std::unique_lock<std::mutex> hold(state.lock);
  state.destroyed.wait(hold, [] { return state.done; });
  EXPECT_EQ(state.first.load(), 0u);
  EXPECT_EQ(state.second.load(), 1u);
  uint32_t percent = 0;
  // The number is refused already, even if the object behind it is still finishing on its own
  // thread.
  EXPECT_EQ(ZM_GetProcess(state.handle, &percent), 1u);
  // As a host does before unloading: the object's own end is waited for.
  EXPECT_EQ(ZM_ReleaseLibrary(), 0u);
}

// A host thread still calling with the number of a handle it destroyed
// while another thread creates objects that fail to start: the new object
// takes that number while it opens, and the stale calls reach it. A failed
// creation must leave the object to them until they return.
TEST(FileExportsThreads, StaleHandleCallsWhileCreationsFail) {
  // One MiB of zeros holds no frame to recognize, so each creation opens the file, searches it and
  // fails.
  CTempFile file(Bytes(1u << 20, 0), "exportsnomagic");
  const ZM_HANDLE stale = ZM_CreateZolmar(1024);
  ASSERT_NE(stale, 0);
  // Gives the number back, so that the creations below can be handed the same one.
  ASSERT_EQ(ZM_Destroy(stale), 0u);
  std::atomic<bool> creating{true};
  std::thread host([&] {
    while (creating.load()) {
      uint32_t type = 0;
      // The results are not checked, since a call may find no object or one that is just opening.
      // What counts is that it returns.
      ZM_GetFileStreamType(stale, &type);
      uint32_t percent = 0;
      ZM_GetProcess(stale, &percent);
    }
  });
  // A failed expectation does not leave the test, so the flag is always cleared and the thread
  // joined. A thread object destroyed while joinable would end the program.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ZM_CreateFileParser(file.Path().c_str(), OnFrame, nullptr), 0);
  creating = false;
  host.join();
}

}  // namespace
}  // namespace ZolmarTest::QNAV
