/*
 * Exercises CIndexList, which numbers frame records in the order AddIndex takes them and returns
 * them singly through GetIndex, in bulk through GetAllIndex or as a count through GetIndexCount.
 * The builders below make zeroed records with a few chosen fields, so the entry number a test
 * expects follows from the order of its additions. Many reads go into buffers filled with a
 * marker, which tells a field the list leaves alone from one it writes. The last test reads from
 * one thread while another adds.
 */
#include "FileAnalzyer/IndexList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "ErrorCode.h"

namespace Quenor::Zolmar {
namespace {

// The records are packed: the test macros take references, so fields are
// handed to them as values.
template <class T>
T V(T value) {
  return value;
}

FrameInfo Frame(uint32_t type, uint32_t subtype, uint32_t streamType = STREAM_TYPE_PS, uint32_t status = 0) {
  FrameInfo frame{};
  frame.frametype = type;
  frame.framesubtype = subtype;
  frame.streamtype = streamType;
  frame.valid = status;
  return frame;
}

// The delta is a fixed 77 rather than zero, so a lookup that clears it can be told from one that
// returns the record unchanged.
FrameExtInfo Ext(uint32_t seq, uint32_t subtype = 0) {
  FrameExtInfo ext{};
  ext.extseq = seq;
  ext.seqdelta = 77;
  ext.extsubtype = subtype;
  return ext;
}

// The entry number that AddIndex writes into the index is dropped here; tests that check it call
// AddIndex themselves. A null ext means the frame comes without an extension record.
int Add(CIndexList& list, FrameInfo frame, FrameExtInfo* ext = nullptr, int64_t offset = 0) {
  IndexInfo index{};
  index.fileoffset = offset;
  return list.AddIndex(&index, &frame, ext);
}

TEST(IndexList, LookupErrors) {
  CIndexList list;
  IndexInfo index{};
  FrameInfo frame{};
  // Both pointers are valid here, so the error comes from emptiness alone. Once one entry is in, 0
  // is the sole valid number, and 1 and -1 give the range error instead.
  EXPECT_EQ(list.GetIndex(0, &index, &frame, nullptr), ZM_ERR_LIST_EMPTY);
  ASSERT_EQ(Add(list, Frame(FRAME_TYPE_VIDEO, 0)), ZM_OK);
  struct Case {
    int64_t n;
    bool nullIndex;
    bool nullFrame;
    int result;
  } cases[] = {
      {0, false, false, ZM_OK},
      {1, false, false, ZM_ERR_OUT_OF_RANGE},
      {-1, false, false, ZM_ERR_OUT_OF_RANGE},
      {0, true, false, ZM_ERR_NULL_PARAMETER},
      {0, false, true, ZM_ERR_NULL_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.GetIndex(c.n, c.nullIndex ? nullptr : &index, c.nullFrame ? nullptr : &frame, nullptr), c.result)
        << c.n;
  }
  uint32_t count = 0;
  EXPECT_EQ(list.GetIndexCount(INDEX_MASK_ALL, nullptr), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(list.GetAllIndex(INDEX_MASK_ALL, &index, &frame, 1, nullptr), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(list.GetAllIndex(INDEX_MASK_ALL, &index, &frame, -1, &count), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(count, 0u);
}

TEST(IndexList, KeepsOnlyFramesOfKeptStatuses) {
  struct Case {
    uint32_t status;
    int result;
  } cases[] = {
      {PARSE_STATUS_OK, ZM_OK},
      {PARSE_STATUS_DATA_CHECK, ZM_OK},
      {PARSE_STATUS_ATTACH_CHECK, ZM_OK},
      {PARSE_STATUS_DECRYPT_FAILED, ZM_OK},
      {1, ZM_ERR_NULL_PARAMETER},
      {PARSE_STATUS_SEARCH_END, ZM_ERR_NULL_PARAMETER},
      {PARSE_STATUS_HEADER_CHECKSUM, ZM_ERR_NULL_PARAMETER},
      {PARSE_STATUS_UNKNOWN_SYNC, ZM_ERR_NULL_PARAMETER},
      {PARSE_STATUS_FRAMES_LOST, ZM_ERR_NULL_PARAMETER},
      {PARSE_STATUS_MPEG2_REFUSED, ZM_ERR_NULL_PARAMETER},
      {PARSE_STATUS_CUT_SHORT, ZM_ERR_NULL_PARAMETER},
      {PARSE_STATUS_BEYOND_EOF, ZM_ERR_NULL_PARAMETER},
  };
  // Each status gets a fresh list, so an accepted frame must become entry 0. The -5 and the 99 are
  // markers: after a refusal fileindex must still be -5 and count must have been overwritten with
  // 0, so a refused frame uses up no number.
  for (const Case& c : cases) {
    CIndexList list;
    IndexInfo index{};
    index.fileindex = -5;
    FrameInfo frame = Frame(FRAME_TYPE_VIDEO, 0, STREAM_TYPE_QNAV, c.status);
    FrameExtInfo ext = Ext(1);
    EXPECT_EQ(list.AddIndex(&index, &frame, &ext), c.result) << c.status;
    uint32_t count = 99;
    list.GetIndexCount(INDEX_MASK_ALL, &count);
    EXPECT_EQ(count, c.result == ZM_OK ? 1u : 0u) << c.status;
    EXPECT_EQ(V(index.fileindex), c.result == ZM_OK ? 0 : -5) << c.status;
  }
}

TEST(IndexList, GrowsWithoutLosingEntries) {
  CIndexList list;
  const int total = 4100;  // past the first and the second doubling
  for (int i = 0; i < total; ++i) {
    FrameInfo frame = Frame(FRAME_TYPE_VIDEO, i % 3);
    frame.frameseq = static_cast<uint32_t>(i * 7);
    IndexInfo index{};
    // The shift leaves the low 32 bits zero, so an offset cut to 32 bits would read back as 0;
    // entry 1 must give 8589934592.
    index.fileoffset = int64_t{i} << 33;
    ASSERT_EQ(list.AddIndex(&index, &frame, nullptr), ZM_OK);
    ASSERT_EQ(V(index.fileindex), i);
  }
  for (int i = 0; i < total; ++i) {
    IndexInfo index{};
    FrameInfo frame{};
    ASSERT_EQ(list.GetIndex(i, &index, &frame, nullptr), ZM_OK);
    EXPECT_EQ(V(index.fileindex), i);
    EXPECT_EQ(V(index.fileoffset), int64_t{i} << 33);
    EXPECT_EQ(V(frame.frameseq), static_cast<uint32_t>(i * 7));
  }
  // 4100 is 3 x 1366 + 2, so sub-types 0 and 1 occur 1367 times each and sub-type 2 occurs 1366
  // times.
  uint32_t count = 0;
  list.GetIndexCount(INDEX_MASK_P, &count);
  EXPECT_EQ(count, 1367u);
}

// Every byte of both records comes back as it went in, whatever a parser
// put there: fields most frames share taking new values now and then, old
// values coming back after others, across many entries.
TEST(IndexList, HandsBackEveryByteOfTheRecordsAdded) {
  std::mt19937 random(7);
  // Each byte takes the low byte of one draw. Pointer fields get random bits too, so these records
  // may be stored and compared but their pointers must not be followed.
  auto fill = [&random](void* record, size_t size) {
    auto* bytes = static_cast<uint8_t*>(record);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(random());
  };
  const uint32_t kept[] = {PARSE_STATUS_OK, PARSE_STATUS_DATA_CHECK, PARSE_STATUS_ATTACH_CHECK,
                           PARSE_STATUS_DECRYPT_FAILED};
  // A few sets of the rarely changing bytes, taken in turn and at random;
  // after the first each differs from it in one byte only, the first and
  // the last of each record among them.
  const size_t frameBytes[] = {offsetof(FrameInfo, encodetype), offsetof(FrameInfo, year),
                               offsetof(FrameInfo, matotalchannels), offsetof(FrameInfo, width),
                               sizeof(FrameInfo) - 1};
  const size_t reservedBytes[] = {offsetof(IndexInfo, reserved), sizeof(IndexInfo) - 1};
  // Eight sets: the base, five that differ in a frame byte and two that differ in a reserved byte.
  // For i = 1 to 5 the byte is frameBytes[i - 1], for i = 6 and 7 it is reservedBytes[i - 6]. Both
  // vectors are read with the same subscript, so their lengths must match.
  std::vector<FrameInfo> looks(1 + std::size(frameBytes) + std::size(reservedBytes));
  std::vector<IndexInfo> reserved(looks.size());
  fill(&looks[0], sizeof(FrameInfo));
  std::memset(&reserved[0], 0, sizeof(IndexInfo));
  for (size_t i = 1; i < looks.size(); ++i) {
    looks[i] = looks[0];
    reserved[i] = reserved[0];
    if (i <= std::size(frameBytes)) {
      reinterpret_cast<uint8_t*>(&looks[i])[frameBytes[i - 1]] ^= 1;
    } else {
      reinterpret_cast<uint8_t*>(&reserved[i])[reservedBytes[i - 1 - std::size(frameBytes)]] ^= 0x80;
    }
  }
  CIndexList list;
  std::vector<IndexInfo> indexes;
  std::vector<FrameInfo> frames;
  const int total = 20000;  // over more than one block of entries
  // Every record added so far, whole, both one by one and listed.
  auto expectAllBack = [&list, &indexes, &frames] {
    const int count = static_cast<int>(indexes.size());
    for (int i = 0; i < count; ++i) {
      IndexInfo index;
      FrameInfo frame;
      // The declarations leave both records uninitialised; the fill gives a byte that GetIndex
      // does not write a known value for the comparison.
      std::memset(&index, 0x5A, sizeof index);
      std::memset(&frame, 0x5A, sizeof frame);
      ASSERT_EQ(list.GetIndex(i, &index, &frame, nullptr), ZM_OK);
      ASSERT_EQ(std::memcmp(&index, &indexes[i], sizeof index), 0) << i;
      ASSERT_EQ(std::memcmp(&frame, &frames[i], sizeof frame), 0) << i;
    }
    std::vector<IndexInfo> listed(count);
    std::vector<FrameInfo> listedFrames(count);
    std::memset(listed.data(), 0x5A, count * sizeof(IndexInfo));
    uint32_t got = 0;
    ASSERT_EQ(list.GetAllIndex(INDEX_MASK_ALL, listed.data(), listedFrames.data(), count, &got), ZM_OK);
    ASSERT_EQ(got, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
      // GetAllIndex hands out frames without their buffer pointers, whereas GetIndex above returns
      // them as added. A copy is cleared for the comparison because the next call of this lambda
      // needs the stored frame whole.
      FrameInfo frame = frames[i];
      ClearBorrowedPointers(&frame, false);
      ASSERT_EQ(std::memcmp(&listed[i], &indexes[i], sizeof(IndexInfo)), 0) << i;
      ASSERT_EQ(std::memcmp(&listedFrames[i], &frame, sizeof(FrameInfo)), 0) << i;
    }
  };
  for (int i = 0; i < total; ++i) {
    // The first 10000 entries keep one set for 300 entries at a time, so set 6, the first with a
    // non-zero reserved byte, starts at entry 1800 and set 0 returns at 2400. Later entries draw
    // their set at random, so neighbours often differ.
    const size_t look = i < 10000 ? (i / 300) % looks.size() : random() % looks.size();
    FrameInfo frame = looks[look];
    IndexInfo index = reserved[look];
    // What changes from frame to frame in a real file: the kind, the place
    // in the parse buffers, the time and the sequence number.
    auto renew = [&fill, &frame](size_t from, size_t to) {
      fill(reinterpret_cast<uint8_t*>(&frame) + from, to - from);
    };
    // Bytes outside these three ranges stay as the chosen set has them. The last range stops
    // before valid, since a random status could make AddIndex refuse the frame; valid is drawn
    // from the four kept ones instead.
    renew(0, offsetof(FrameInfo, encodetype));
    renew(offsetof(FrameInfo, framebody), offsetof(FrameInfo, year));
    renew(offsetof(FrameInfo, millisecond), offsetof(FrameInfo, valid));
    frame.valid = kept[random() % 4];
    if (i % 97 == 0) frame.width = static_cast<uint32_t>(random());  // a value of one frame alone
    // The random bytes cover fileindex as well, and AddIndex must replace them with i. The
    // expected copies are stored after the call, because an index copied earlier would lack that
    // number.
    fill(&index, offsetof(IndexInfo, reserved));
    ASSERT_EQ(list.AddIndex(&index, &frame, nullptr), ZM_OK) << i;
    ASSERT_EQ(V(index.fileindex), i);
    indexes.push_back(index);
    frames.push_back(frame);
    // Before any entry has reserved bytes that are not zero, too.
    if (i == 299) {
      // At this point 300 entries are in, all from set 0. A fatal assertion inside the lambda
      // returns from the lambda alone, so the macro is needed to stop the test.
      ASSERT_NO_FATAL_FAILURE(expectAllBack());
    }
  }
  ASSERT_NO_FATAL_FAILURE(expectAllBack());
}

class IndexListMaskTest : public ::testing::Test {
 protected:
  // The position in this array is the entry number that the mask tests expect, so inserting a
  // frame shifts the numbers after it. Entries 5, 6 and 10 match no single mask bit.
  void SetUp() override {
    const FrameInfo frames[] = {
        Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_I),        // 0
        Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_P),        // 1
        Frame(FRAME_TYPE_AUDIO, 0),                      // 2
        Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_B),        // 3
        Frame(FRAME_TYPE_DATA, 5),                       // 4
        Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_KEY_8),    // 5
        Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_EXT_P_19), // 6
        Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_P),        // 7
        Frame(FRAME_TYPE_AUDIO, 0),                      // 8
        Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_I),        // 9
        Frame(FRAME_TYPE_NONE, 0),                       // 10
    };
    for (FrameInfo frame : frames) {
      // The lengths are not zero and the pointers not null, so a listing that clears them can be
      // told from one that copies them.
      uint8_t* body = m_body;
      frame.framebody = body;
      frame.framebodylen = 4;
      frame.framedata = body;
      frame.framedatalen = 8;
      frame.auxdata = body;
      frame.auxdatalen = 2;
      ASSERT_EQ(Add(m_list, frame), ZM_OK);
    }
  }

  uint8_t m_body[8] = {};
  CIndexList m_list;
};

TEST_F(IndexListMaskTest, CountsAndListsByMask) {
  struct Case {
    uint32_t mask;
    std::vector<int64_t> entries;
  } cases[] = {
      {INDEX_MASK_I, {0, 9}},
      {INDEX_MASK_P, {1, 7}},
      {INDEX_MASK_I | INDEX_MASK_P, {0, 1, 7, 9}},
      {INDEX_MASK_B, {3}},
      {INDEX_MASK_AUDIO, {2, 8}},
      {INDEX_MASK_DATA, {4}},
      {INDEX_MASK_AUDIO | INDEX_MASK_DATA | INDEX_MASK_B, {2, 3, 4, 8}},
      {0x1F, {0, 1, 2, 3, 4, 7, 8, 9}},
      {0xFFFFFFE0u, {}},  // bits that mean nothing
      {0xFFFFFFFEu, {1, 2, 3, 4, 7, 8}},
      {0, {}},
      {INDEX_MASK_ALL, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    uint32_t count = 99;
    ASSERT_EQ(m_list.GetIndexCount(c.mask, &count), ZM_OK);
    EXPECT_EQ(count, c.entries.size()) << std::hex << c.mask;
    IndexInfo indexes[16];
    FrameInfo frames[16];
    uint32_t got = 99;
    ASSERT_EQ(m_list.GetAllIndex(c.mask, indexes, frames, 16, &got), ZM_OK);
    ASSERT_EQ(got, c.entries.size()) << std::hex << c.mask;
    for (size_t i = 0; i < got; ++i) {
      EXPECT_EQ(V(indexes[i].fileindex), c.entries[i]) << std::hex << c.mask << " #" << i;
      EXPECT_EQ(V(frames[i].framebody), nullptr);
      EXPECT_EQ(V(frames[i].framebodylen), 0u);
      EXPECT_EQ(V(frames[i].framedata), nullptr);
      EXPECT_EQ(V(frames[i].framedatalen), 0u);
      EXPECT_EQ(V(frames[i].auxdata), nullptr);
      EXPECT_EQ(V(frames[i].auxdatalen), 0u);
    }
  }
}

TEST_F(IndexListMaskTest, ListsAtMostMaxInIndexOrder) {
  struct Case {
    uint32_t mask;
    int32_t max;
    bool withIndexes;
    bool withFrames;
    std::vector<int64_t> entries;
  } cases[] = {
      {INDEX_MASK_I | INDEX_MASK_P, 5, true, true, {0, 1, 7, 9}},
      {INDEX_MASK_I | INDEX_MASK_P, 2, true, true, {0, 1}},
      {INDEX_MASK_ALL, 3, true, false, {0, 1, 2}},
      {INDEX_MASK_AUDIO, 1, false, true, {2}},
      {INDEX_MASK_AUDIO, 0, true, true, {}},
      {INDEX_MASK_AUDIO, 4, false, false, {2, 8}},
  };
  for (const Case& c : cases) {
    IndexInfo indexes[8];
    FrameInfo frames[8];
    // The marker shows whether the record just past got was written, for example indexes[2] when
    // max is 2 and four entries match. got does not depend on having an array to fill: with both
    // arrays null and a max of 4 it is still 2.
    std::memset(indexes, 0xAA, sizeof indexes);
    std::memset(frames, 0xAA, sizeof frames);
    uint32_t got = 99;
    ASSERT_EQ(m_list.GetAllIndex(c.mask, c.withIndexes ? indexes : nullptr, c.withFrames ? frames : nullptr, c.max,
                                 &got),
              ZM_OK);
    ASSERT_EQ(got, c.entries.size());
    for (size_t i = 0; i < got; ++i) {
      if (c.withIndexes) {
        EXPECT_EQ(V(indexes[i].fileindex), c.entries[i]);
      }
      if (c.withFrames && c.mask == INDEX_MASK_AUDIO) {
        EXPECT_EQ(V(frames[i].frametype), FRAME_TYPE_AUDIO);
      }
    }
    if (got < 8) {
      uint8_t untouched[sizeof(IndexInfo)];
      std::memset(untouched, 0xAA, sizeof untouched);
      EXPECT_EQ(std::memcmp(&indexes[got], untouched, sizeof untouched), 0);
    }
  }
  // The entries keep what the parser gave, for the parser's own rereads.
  IndexInfo index{};
  FrameInfo frame{};
  ASSERT_EQ(m_list.GetIndex(3, &index, &frame, nullptr), ZM_OK);
  EXPECT_EQ(V(frame.framedata), m_body);
  EXPECT_EQ(V(frame.framedatalen), 8u);
}

TEST(IndexList, KeyFrameExtensionsOfTheMakersFormat) {
  CIndexList list;
  // 0-9 audio; 10 I with a record; 11, 12 P; 13 key frame without a record;
  // 14 P; 20 sub-type 19 with a record; 21 P; 22 transport-stream I with a
  // record; 23 transport-stream P.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Add(list, Frame(FRAME_TYPE_AUDIO, 0, STREAM_TYPE_QNAV)), ZM_OK);
  FrameExtInfo keyExt = Ext(10);
  ASSERT_EQ(Add(list, Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_I, STREAM_TYPE_QNAV), &keyExt), ZM_OK);
  // This record comes with a P frame and must have no effect: entry 11 has to return 10, not 999.
  FrameExtInfo ignored = Ext(999);
  ASSERT_EQ(Add(list, Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_P, STREAM_TYPE_QNAV), &ignored), ZM_OK);
  ASSERT_EQ(Add(list, Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_P, STREAM_TYPE_SVC)), ZM_OK);
  ASSERT_EQ(Add(list, Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_KEY_18, STREAM_TYPE_QNAV)), ZM_OK);
  ASSERT_EQ(Add(list, Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_P, STREAM_TYPE_QNAV)), ZM_OK);
  for (int i = 15; i < 20; ++i) ASSERT_EQ(Add(list, Frame(FRAME_TYPE_AUDIO, 0, STREAM_TYPE_QNAV)), ZM_OK);
  FrameExtInfo ext19 = Ext(20, FRAME_SUBTYPE_EXT_P_19);
  ASSERT_EQ(Add(list, Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_EXT_P_19, STREAM_TYPE_QNAV), &ext19), ZM_OK);
  ASSERT_EQ(Add(list, Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_P, STREAM_TYPE_QNAV)), ZM_OK);
  FrameExtInfo tsExt = Ext(22);
  ASSERT_EQ(Add(list, Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_I, STREAM_TYPE_TS), &tsExt), ZM_OK);
  ASSERT_EQ(Add(list, Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_P, STREAM_TYPE_TS)), ZM_OK);

  struct Case {
    int64_t n;
    bool filled;
    uint32_t extseq;
    uint32_t seqdelta;
  } cases[] = {
      {5, false, 0, 0},    // audio
      {10, true, 10, 77},  // its own record
      {11, true, 10, 77},  // the record of the key frame before it
      {12, true, 10, 77},  // scalable variant of the format
      {13, false, 0, 0},   // a key frame without a record of its own
      {14, true, 10, 77},  // nearest earlier record
      {20, true, 20, 77},  // sub-type 19: its record unchanged
      {21, true, 20, 0},   // after sub-type 19: the delta is that frame's only
      {22, false, 0, 0},   // other formats carry no records
      {23, false, 0, 0},
  };
  // Each extseq equals an entry number, so the result names the entry the record came from. Entry
  // 14 passes over key frame 13, which has no record, and reaches 10, although a lookup of 13
  // itself does not fall back. Entry 22 was added with a record, yet its stream type keeps it from
  // being returned.
  for (const Case& c : cases) {
    IndexInfo index{};
    FrameInfo frame{};
    FrameExtInfo ext;
    std::memset(&ext, 0xAA, sizeof ext);
    ASSERT_EQ(list.GetIndex(c.n, &index, &frame, &ext), ZM_OK) << c.n;
    if (c.filled) {
      EXPECT_EQ(V(ext.extseq), c.extseq) << c.n;
      EXPECT_EQ(V(ext.seqdelta), c.seqdelta) << c.n;
    } else {
      EXPECT_EQ(V(ext.extseq), 0xAAAAAAAAu) << c.n;
    }
  }
  // Before any recorded key frame the record is left as it was.
  CIndexList early;
  // The recorded key frame comes second, so a search that ran forward from entry 0 would return 1
  // here.
  ASSERT_EQ(Add(early, Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_P, STREAM_TYPE_QNAV)), ZM_OK);
  FrameExtInfo first = Ext(1);
  ASSERT_EQ(Add(early, Frame(FRAME_TYPE_VIDEO, FRAME_SUBTYPE_I, STREAM_TYPE_QNAV), &first), ZM_OK);
  IndexInfo index{};
  FrameInfo frame{};
  FrameExtInfo ext;
  std::memset(&ext, 0xAA, sizeof ext);
  ASSERT_EQ(early.GetIndex(0, &index, &frame, &ext), ZM_OK);
  EXPECT_EQ(V(ext.extseq), 0xAAAAAAAAu);
}

// One writer and readers at once, as the parse thread and the host do.
TEST(IndexList, ReadersMeetWholeEntriesWhileTheWriterAdds) {
  CIndexList list;
  const int total = 30000;
  std::atomic<bool> done{false};
  // Offset and sequence number both follow from i, so the reader can check an entry from its
  // number alone. Of k entries, k / 2 rounded down are audio.
  std::thread writer([&] {
    for (int i = 0; i < total; ++i) {
      FrameInfo frame = Frame(i % 2 == 0 ? FRAME_TYPE_VIDEO : FRAME_TYPE_AUDIO, 0);
      frame.frameseq = static_cast<uint32_t>(i);
      IndexInfo index{};
      index.fileoffset = i * 3;
      ASSERT_EQ(list.AddIndex(&index, &frame, nullptr), ZM_OK);
    }
    done = true;
  });
  // The reader must not leave early with the writer still running, so each
  // check records its failure and ends the loop.
  uint32_t last = 0;
  bool finished = false;
  while (!finished) {
    // Must be read before the counts: the pass that sees true then still fetches the full total.
    // Read afterwards, it could end the loop on an older count.
    finished = done.load();
    uint32_t audio = 0;
    uint32_t count = 0;
    // The audio count must be read first, so that growth between the calls only makes count
    // larger. The other way round, a count of 9 followed by an audio count taken at 10 entries
    // would give 5 against a limit of 4.
    list.GetIndexCount(INDEX_MASK_AUDIO, &audio);
    list.GetIndexCount(INDEX_MASK_ALL, &count);
    if (count < last || audio > count / 2) {
      ADD_FAILURE() << "counts went back: " << last << " then " << count << ", audio " << audio;
      break;
    }
    last = count;
    // An unsigned 0 minus 1 would wrap to 4294967295. With entries present, the newest one is
    // read, the closest to what the writer is doing.
    if (count == 0) continue;
    IndexInfo index{};
    FrameInfo frame{};
    int64_t n = count - 1;
    if (list.GetIndex(n, &index, &frame, nullptr) != ZM_OK || index.fileindex != n || index.fileoffset != n * 3 ||
        frame.frameseq != static_cast<uint32_t>(n)) {
      ADD_FAILURE() << "entry " << n << " read torn";
      break;
    }
  }
  writer.join();
  EXPECT_EQ(last, static_cast<uint32_t>(total));
}

}  // namespace
}  // namespace Quenor::Zolmar
