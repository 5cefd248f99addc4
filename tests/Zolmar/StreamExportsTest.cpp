/*
 * Calls the exported stream functions the way a host does and checks their result codes, the byte
 * layout of the frame record, the hand-over of parameters and the life of handles. The fixture
 * starts each test with a fresh script; a test fills it, gets a handle from CreateScriptedStream,
 * parses a few dummy bytes and then reads either the record or what the script noted. Tests that
 * need real parsing or no fixed format create their handles directly. Handle numbers are reused
 * and some tests expect handle 1, so every test has to destroy what it creates.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ErrorCode.h"
#include "FrameInfo.h"
#include "StreamHarness.h"
#include "fixtures/QNAVBuilder.h"
#include "zolmar/zolmar.h"

namespace Quenor::Zolmar::Test {
namespace {

using ZolmarTest::QNAV::Bytes;

// The pattern is not zero, so a byte the library cleared can be told from one it left alone.
constexpr uint8_t kHostFill = 0xAA;

// The bytes of the public record that belong to no field.
struct Span {
  // Counted in bytes from the start of the record.
  size_t offset;
  size_t size;
};
// Some of these gaps stand in front of an 8-byte pointer: 28 to 31 lies between the length at 24
// and the pointer at 32. The library must not write to any of them, so a new field placed here
// also needs its span removed.
constexpr Span kReserved[] = {{28, 4},  {96, 4},  {155, 1}, {212, 4}, {228, 4},
                              {247, 1}, {279, 1}, {324, 56}, {388, 4}};

// Spans are half open: {28, 4} covers 28 to 31, while 32 already belongs to a field.
bool IsReserved(size_t offset) {
  for (const Span& span : kReserved) {
    if (offset >= span.offset && offset < span.offset + span.size) return true;
  }
  return false;
}

// A record as the host hands it over: 412 bytes it filled itself.
struct HostRecord {
  // The record holds pointers at offsets such as 16 and 32, so the raw bytes need 8-byte alignment
  // before get() may present them as a ZM_FrameInfo.
  alignas(8) uint8_t bytes[sizeof(ZM_FrameInfo)];
  HostRecord() { std::memset(bytes, kHostFill, sizeof bytes); }
  ZM_FrameInfo* get() { return reinterpret_cast<ZM_FrameInfo*>(bytes); }
  // Copies width bytes, at most 8, into the low end of a zeroed value, so fields of 1, 2, 4 and 8
  // bytes compare in one table. This counts on a little-endian machine: the bytes 34 33 at offset
  // 138 read as 0x3334.
  uint64_t At(size_t offset, size_t width) const {
    uint64_t value = 0;
    std::memcpy(&value, bytes + offset, width);
    return value;
  }
};

// Gives each test a script of its own, so counters such as destroyed start from zero.
class StreamExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetScript(); }
  Script& script() { return CurrentScript(); }
};

// Each function that takes a handle must refuse a bad one before it looks at its other arguments:
// the type 10 call passes a null block and still has to report the handle.
TEST_F(StreamExportsTest, InvalidHandlesGiveOne) {
  ZM_HANDLE destroyed = ZM_CreateZolmar(1024);
  ASSERT_EQ(destroyed, 1);
  ASSERT_EQ(ZM_Destroy(destroyed), 0u);
  uint8_t data[4] = {1, 2, 3, 4};
  uint8_t key[16] = {};
  uint8_t block[64] = {};
  using Call = std::function<uint32_t(ZM_HANDLE)>;
  // The name only serves the failure message; the wrapper fixes all arguments except the handle.
  struct Function {
    const char* name;
    Call call;
  } functions[] = {
      {"ZM_ParseData", [&](ZM_HANDLE h) { return ZM_ParseData(h, data, sizeof data); }},
      {"ZM_GetOneFrame",
       [&](ZM_HANDLE h) {
         HostRecord record;
         return ZM_GetOneFrame(h, record.get());
       }},
      {"ZM_GetRemainData",
       [&](ZM_HANDLE h) {
         uint8_t* tail = nullptr;
         uint32_t len = 0;
         return ZM_GetRemainData(h, &tail, &len);
       }},
      {"ZM_FlushBuffer", [](ZM_HANDLE h) { return ZM_FlushBuffer(h); }},
      {"ZM_ClearBuffer", [](ZM_HANDLE h) { return ZM_ClearBuffer(h); }},
      {"ZM_GetStreamType",
       [](ZM_HANDLE h) {
         // Starts at 77 so that the check for 0 proves the output is cleared even though the call
         // fails.
         uint32_t type = 77;
         uint32_t rc = ZM_GetStreamType(h, &type);
         EXPECT_EQ(type, 0u);
         return rc;
       }},
      {"ZM_StreamEncryptKey", [&](ZM_HANDLE h) { return ZM_StreamEncryptKey(h, 1, key, sizeof key); }},
      {"ZM_SetParam", [&](ZM_HANDLE h) { return ZM_SetParam(h, ZM_PARAM_RTP, block, 48); }},
      {"ZM_SetParam type 10", [&](ZM_HANDLE h) { return ZM_SetParam(h, ZM_PARAM_FILE_OPTION, nullptr, 0); }},
      {"ZM_GetParam",
       [&](ZM_HANDLE h) {
         uint32_t size = 48;
         return ZM_GetParam(h, ZM_PARAM_RTP, block, &size);
       }},
      {"ZM_Destroy", [](ZM_HANDLE h) { return ZM_Destroy(h); }},
      {"ZM_GetLastError", [](ZM_HANDLE h) { return ZM_GetLastError(h); }},
  };
  // Covers zero, a negative number, numbers that were not handed out, and one that was valid until
  // it was destroyed.
  const ZM_HANDLE handles[] = {0, -1, 4096, destroyed, 17};
  for (const Function& f : functions) {
    for (ZM_HANDLE h : handles) EXPECT_EQ(f.call(h), ZM_ERR_INVALID_HANDLE) << f.name << " handle " << h;
  }
}

// Bad arguments on a live handle give the same code throughout, and an early return must still
// give back the reference the call took on the object.
TEST_F(StreamExportsTest, BadArgumentsGiveSixAndKeepNoReference) {
  ZM_HANDLE h = CreateScriptedStream();
  ASSERT_NE(h, 0);
  uint8_t data[4] = {1, 2, 3, 4};
  // Without this parse there would be no scripted parser, and the destroyed count at the end could
  // not rise.
  ASSERT_EQ(ZM_ParseData(h, data, sizeof data), 0u);  // the parser exists now
  uint8_t key[16] = {};
  uint8_t block[64] = {};
  uint8_t* tail = nullptr;
  uint32_t len = 0;
  uint32_t size = 48;
  const char* text = nullptr;
  // The last two entries take no handle but follow the same rule for a null output.
  struct Case {
    const char* name;
    std::function<uint32_t()> call;
  } cases[] = {
      {"parse null data", [&] { return ZM_ParseData(h, nullptr, 4); }},
      {"parse length 0", [&] { return ZM_ParseData(h, data, 0); }},
      {"frame into null", [&] { return ZM_GetOneFrame(h, nullptr); }},
      {"stream type into null", [&] { return ZM_GetStreamType(h, nullptr); }},
      {"remain data into null", [&] { return ZM_GetRemainData(h, nullptr, &len); }},
      {"remain length into null", [&] { return ZM_GetRemainData(h, &tail, nullptr); }},
      {"key null", [&] { return ZM_StreamEncryptKey(h, 1, nullptr, 16); }},
      {"key length 0", [&] { return ZM_StreamEncryptKey(h, 1, key, 0); }},
      {"key type unknown", [&] { return ZM_StreamEncryptKey(h, 5, key, 16); }},
      {"set param null block", [&] { return ZM_SetParam(h, ZM_PARAM_RTP, nullptr, 48); }},
      {"get param null block", [&] { return ZM_GetParam(h, ZM_PARAM_RTP, nullptr, &size); }},
      {"get param null size", [&] { return ZM_GetParam(h, ZM_PARAM_RTP, block, nullptr); }},
      {"error text into null", [&] { return ZM_ErrorToString(6, nullptr); }},
      {"parse type into null", [&] { return ZM_GetParseType(22, nullptr); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), ZM_ERR_NULL_PARAMETER) << c.name;
  (void)text;
  EXPECT_EQ(ZM_Destroy(h), 0u);
  // The parser dies with its stream object. Had one of the failing calls kept its reference,
  // ZM_Destroy would not have dropped the last one and the count would still be 0.
  EXPECT_EQ(script().destroyed, 1) << "an error path kept a reference";
}

// An empty queue still overwrites the host's record, so no field keeps a stale value.
TEST_F(StreamExportsTest, EmptyQueueWritesZeroesAndLeavesReservedBytes) {
  ZM_HANDLE h = ZM_CreateZolmar(1024);
  HostRecord record;
  EXPECT_EQ(ZM_GetOneFrame(h, record.get()), ZM_ERR_LIST_EMPTY);
  // Walks all bytes, not just the known fields: a field byte must be 0 and a reserved byte must
  // still be 0xAA.
  for (size_t i = 0; i < sizeof record.bytes; ++i) {
    EXPECT_EQ(record.bytes[i], IsReserved(i) ? kHostFill : 0) << "offset " << i;
  }
  EXPECT_EQ(ZM_Destroy(h), 0u);
}

// Builds a frame whose marker values let a swapped or shifted field show up in the offset table.
// The pointers are stored as given, so the buffers must outlive the frame; the lengths are markers
// too and do not match the one-byte arrays the tests pass.
FrameInfo FullFrame(uint8_t* body, uint8_t* whole, uint8_t* aux, uint8_t* svac) {
  FrameInfo f{};
  // These four constants appear in the record as 1, 0, 4 and 8 at offsets 0, 4, 8 and 12.
  f.frametype = FRAME_TYPE_VIDEO;
  f.framesubtype = FRAME_SUBTYPE_I;
  f.encodetype = ENCODE_TYPE_H264;
  f.streamtype = STREAM_TYPE_QNAV;
  f.framebody = body;
  f.framebodylen = 0x1111;
  f.framedata = whole;
  f.framedatalen = 0x2222;
  f.year = 2024, f.month = 5, f.day = 17, f.hour = 12, f.minute = 30, f.second = 45, f.millisecond = 678;
  f.timestamp = 0x3333;
  f.frameseq = 42;
  f.rate = 25, f.width = 1920, f.height = 1080, f.deinterlace = 2;
  f.samplespersec = 8000, f.bitspersample = 16, f.channels = 1;
  f.valid = 4;
  f.svcalllevels = 0x31, f.svclevelorder = 0x32;
  f.tpcompanytype = 0x3334, f.tpstreamheaderlen = 0x3536;
  f.matotalchannels = 0x37, f.macurchannel = 0x38;
  f.encrypttype = 0x39, f.encryptlen = 0x3A3B;
  f.ratevalue = 0x3C3D, f.ratedenominator = 0x3E3F;
  f.encryptoffset = 0x4041;
  f.picturestructure = 3;
  f.rotationangle = 0x42;
  f.bitspersec = 0x43444546;
  f.auxdata = aux;
  f.auxdatalen = 0x4748;
  f.videoattr = 0x49, f.taga1flag = 0x4A;
  f.programcount = 0x4B4C, f.programnumber = 0x4D4E;
  f.attachhead1 = 0x51, f.attachhead2 = 0x52, f.attachhead3 = 0x53;
  f.attachhead4 = 0x5455, f.attachhead5 = 0x5657;
  f.attachhead7 = 0x58, f.attachhead8 = 0x59;
  // The record has only two bytes for this value, at offset 286, so the test expects the low half,
  // 0x5678.
  f.keycheck = 0x12345678;
  // Gives 0x60 to 0x6F and 0x70 to 0x7F, so a mix-up of the two arrays or a shift by one byte is
  // visible.
  for (uint8_t i = 0; i < 16; ++i) {
    f.keyiv[i] = static_cast<uint8_t>(0x60 + i);
    f.keyid[i] = static_cast<uint8_t>(0x70 + i);
  }
  f.attachhead6 = 0x5A5B5C5D;
  f.bitdepth = 10, f.tagb8value = 0x61626364;
  f.svacext = svac, f.svacextcount = 3;
  f.codedwidth = 1920, f.codedheight = 1088;
  return f;
}

// The counterpart of FullFrame for the values that travel beside the frame. Its three pointers are
// stored as given as well.
FrameExtInfo FullExt(uint8_t* signature, uint8_t* b0, uint8_t* b1) {
  FrameExtInfo e{};
  e.extseq = 42;
  e.fogpresent = 0x101, e.fogthmode = 0x102, e.fogthintension = 0x103, e.fogairlightmode = 0x104;
  e.fogairlightintension = 0x105;
  e.customchangetype = 0x81, e.custonchangelen = 0x82, e.custonchangevalue = 0x83;
  e.n_slice = 0x201, e.m_slice = 0x202, e.width = 0x203, e.height = 0x204, e.blockdata_offset_ = 0x205;
  e.blockdatalen = 0x206;
  e.fisheyegain = 0x91, e.fisheyedenoiselevel = 0x92, e.fishinstallstyle = 0x93, e.fisheyecorrectmode = 0x94;
  e.fisheyecircle_x = 0x301, e.fisheyecircle_y = 0x302, e.fisheyeradius = 0x303;
  e.ratiowidth = 0xA1, e.ratioheigth = 0xA2, e.ratioencodewidth = 0xA3, e.ratioencodeheight = 0xA4;
  e.digtalsignaturesamplelen = 0x00BBCCDD, e.digtalsignatureencdeclen = 0x401;
  e.digtalsignaturedigestalgorithm = 0xB1, e.digtalsignatureencryptalogrithm = 0xB2;
  e.digtalsignatureencdecptr = signature;
  e.tagb0kind = 0xC1, e.tagb0len = 0x501, e.tagb0data = b0;
  e.tagb1len = 0xC2, e.tagb1data = b1;
  e.seqdelta = 0x601, e.tagb3value = 0x602, e.tagb3byte1 = 0xD1, e.tagb3byte2 = 0xD2;
  e.tagb4count1 = 0xD3, e.tagb4count2 = 0xD4, e.tagb4offset = 0x701, e.tagb4len = 0x702;
  e.extsubtype = 0;
  return e;
}

// Turns a pointer into a number, so pointer fields fit in the same table as the others.
uint64_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Pins the binary layout hosts rely on. The offsets are written out as numbers and not taken from
// the struct, so moving a field in ZM_FrameInfo fails here.
TEST_F(StreamExportsTest, EveryFieldLandsAtItsOffset) {
  // Separate arrays give separate addresses, so two swapped pointers cannot pass unnoticed.
  uint8_t body[1], whole[1], aux[1], svac[1], signature[1], b0[1], b1[1];
  script().frames.push_back({FullFrame(body, whole, aux, svac), FullExt(signature, b0, b1)});
  ZM_HANDLE h = CreateScriptedStream();
  // The content is irrelevant: the scripted parser reports its frames and consumes the input
  // without reading it.
  uint8_t data[4] = {};
  ASSERT_EQ(ZM_ParseData(h, data, sizeof data), 0u);
  HostRecord record;
  ASSERT_EQ(ZM_GetOneFrame(h, record.get()), 0u);
  // One entry reads as offset, width in bytes and expected value: {138, 2, 0x3334} is
  // tpcompanytype from FullFrame. A new field needs an entry here and a marker in one of the two
  // builders.
  struct Field {
    size_t offset;
    size_t width;
    uint64_t value;
  } fields[] = {
      {0, 4, 1}, {4, 4, 0}, {8, 4, 4}, {12, 4, 8}, {16, 8, Address(body)}, {24, 4, 0x1111},
      {32, 8, Address(whole)}, {40, 4, 0x2222}, {44, 4, 2024}, {48, 4, 5}, {52, 4, 17}, {56, 4, 12},
      {60, 4, 30}, {64, 4, 45}, {68, 4, 678}, {72, 4, 0x3333}, {76, 4, 42}, {80, 4, 25}, {84, 4, 1920},
      {88, 4, 1080}, {92, 4, 2}, {100, 4, 8000}, {104, 4, 16}, {108, 4, 1}, {112, 4, 4},
      {116, 4, 0x101}, {120, 4, 0x102}, {124, 4, 0x103}, {128, 4, 0x104}, {132, 4, 0x105},
      {136, 1, 0x31}, {137, 1, 0x32}, {138, 2, 0x3334}, {140, 2, 0x3536}, {142, 1, 0x37}, {143, 1, 0x38},
      {144, 4, 0x39}, {148, 4, 0x3A3B}, {152, 1, 0x81}, {153, 1, 0x82}, {154, 1, 0x83},
      {156, 2, 0x3C3D}, {158, 2, 0x3E3F}, {160, 2, 0x201}, {162, 2, 0x202}, {164, 2, 0x203},
      {166, 2, 0x204}, {168, 2, 0x205}, {170, 2, 0x206}, {172, 1, 0x91}, {173, 1, 0x92}, {174, 1, 0x93},
      {175, 1, 0x94}, {176, 2, 0x301}, {178, 2, 0x302}, {180, 2, 0x303}, {182, 2, 0x4041}, {184, 4, 3},
      {188, 1, 0xA1}, {189, 1, 0xA2}, {190, 1, 0xA3}, {191, 1, 0xA4}, {192, 4, 0x00BBCCDD},
      {196, 2, 0x401}, {198, 1, 0xB1}, {199, 1, 0xB2}, {200, 8, Address(signature)}, {208, 1, 0x42},
      {209, 1, 0xC1}, {210, 2, 0x501}, {216, 8, Address(b0)}, {224, 4, 0x43444546}, {232, 8, Address(aux)},
      {240, 4, 0x4748}, {244, 1, 0x49}, {245, 1, 0xC2}, {246, 1, 0x4A}, {248, 8, Address(b1)},
      {256, 4, 0x601}, {260, 4, 0x602}, {264, 1, 0xD1}, {265, 1, 0xD2}, {266, 2, 0x4B4C},
      {268, 2, 0x4D4E}, {270, 1, 0xD3}, {271, 1, 0xD4}, {272, 2, 0x701}, {274, 2, 0x702}, {276, 1, 0x51},
      {277, 1, 0x52}, {278, 1, 0x53}, {280, 2, 0x5455}, {282, 2, 0x5657}, {284, 1, 0x58}, {285, 1, 0x59},
      {286, 2, 0x5678}, {320, 4, 0x5A5B5C5D}, {380, 4, 10}, {384, 4, 0x61626364},
      {392, 8, Address(svac)}, {400, 4, 3}, {404, 4, 1920}, {408, 4, 1088},
  };
  for (const Field& f : fields) EXPECT_EQ(record.At(f.offset, f.width), f.value) << "offset " << f.offset;
  // The two 16-byte arrays fill 288 to 303 and 304 to 319, right up to the field at 320.
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(record.bytes[288 + i], 0x60 + i) << "key iv " << i;
    EXPECT_EQ(record.bytes[304 + i], 0x70 + i) << "key id " << i;
  }
  // A filled record must leave the gaps alone too, not only the cleared record of an empty queue.
  for (const Span& span : kReserved) {
    for (size_t i = span.offset; i < span.offset + span.size; ++i) EXPECT_EQ(record.bytes[i], kHostFill) << i;
  }
  EXPECT_EQ(ZM_Destroy(h), 0u);
}

// The frame's own stream type decides whether extension values are copied. The handle is still of
// the QNAV format and the extension is fully filled, yet with an H264 frame those fields must come
// out as 0.
TEST_F(StreamExportsTest, OtherFormatsCarryNoExtensionValues) {
  uint8_t body[1], signature[1], b0[1], b1[1];
  FrameInfo frame = FullFrame(body, body, body, body);
  frame.streamtype = STREAM_TYPE_H264;
  script().frames.push_back({frame, FullExt(signature, b0, b1)});
  ZM_HANDLE h = CreateScriptedStream();
  uint8_t data[4] = {};
  ASSERT_EQ(ZM_ParseData(h, data, sizeof data), 0u);
  HostRecord record;
  ASSERT_EQ(ZM_GetOneFrame(h, record.get()), 0u);
  // Only fields fed from FrameExtInfo are listed: {116, 20} is the five 4-byte fog values at 116
  // to 135. Neighbours that come from FrameInfo, such as offsets 182 and 208, are left out because
  // they keep their values.
  const Span extension[] = {{116, 20}, {152, 3}, {160, 12}, {172, 4}, {176, 6}, {188, 4}, {192, 16},
                            {209, 3},  {216, 8}, {245, 1},  {248, 8}, {256, 10}, {270, 6}};
  // The record was filled with 0xAA, so a 0 here was written by the library.
  for (const Span& span : extension) {
    for (size_t i = span.offset; i < span.offset + span.size; ++i) EXPECT_EQ(record.bytes[i], 0) << i;
  }
  // Shows that the record was filled from the frame and not merely cleared.
  EXPECT_EQ(record.At(12, 4), STREAM_TYPE_H264);
  EXPECT_EQ(ZM_Destroy(h), 0u);
}

// Frames not fetched before the next ZM_ParseData are lost, so a host has to drain the queue after
// each call. This runs the library's own parser on built frames, without the script.
TEST_F(StreamExportsTest, FramesOfAFirstCallAreGoneAfterASecond) {
  using namespace ZolmarTest::QNAV;
  Bytes first, second;
  for (uint32_t seq = 0; seq < 5; ++seq) {
    Frame f;
    f.type = seq == 0 ? kVideoI : kVideoP;
    f.seq = seq;
    f.payload = Bytes(100, static_cast<uint8_t>(seq));
    Append(seq < 3 ? first : second, f.Build());
  }
  ZM_HANDLE h = ZM_CreateZolmarEx(static_cast<int32_t>(STREAM_TYPE_QNAV), 4096);
  ASSERT_EQ(ZM_ParseData(h, first.data(), static_cast<uint32_t>(first.size())), 0u);
  // No frame is fetched between the two calls, which is the situation under test.
  ASSERT_EQ(ZM_ParseData(h, second.data(), static_cast<uint32_t>(second.size())), 0u);
  std::vector<uint32_t> seen;
  ZM_FrameInfo frame;
  while (ZM_GetOneFrame(h, &frame) == 0) seen.push_back(frame.frameseq);
  ASSERT_FALSE(seen.empty());
  for (uint32_t seq : seen) EXPECT_GE(seq, 3u) << "a frame of the first call";
  // The last frame must come out as well, although no further data follows it.
  EXPECT_EQ(seen.back(), 4u);
  EXPECT_EQ(ZM_Destroy(h), 0u);
}

// What waits is the end of the object, not the destroy call: that returns at once and invalidates
// the handle, while the running parse keeps the object alive until it returns.
TEST_F(StreamExportsTest, DestroyDuringALongParseWaitsForTheCall) {
  struct Case {
    const char* name;
    uint32_t (*destroy)(ZM_HANDLE);
  } cases[] = {
      {"destroy", [](ZM_HANDLE h) { return ZM_Destroy(h); }},
      {"release library", [](ZM_HANDLE) { return ZM_ReleaseLibrary(); }},
  };
  for (const Case& c : cases) {
    // Each pass needs new flags: with let still true from the pass before, the parser would not
    // wait.
    ResetScript();
    // Must be set before the thread starts, or the parse could run through before the destroy.
    script().hold = true;
    ZM_HANDLE h = CreateScriptedStream();
    ASSERT_EQ(h, 1) << c.name;
    uint8_t data[8] = {};
    // 99 is a start value that differs from the expected 0, so a result that was never stored
    // shows.
    uint32_t parseResult = 99;
    std::thread host([&] { parseResult = ZM_ParseData(h, data, sizeof data); });
    // Returns once the parser is inside ParseData, so the destroy below really overlaps the call.
    script().WaitInside();
    // Were this call to block until the parse ended, the test would hang, since Let() comes only
    // later.
    EXPECT_EQ(c.destroy(h), 0u) << c.name;
    EXPECT_EQ(ZM_Destroy(h), ZM_ERR_INVALID_HANDLE) << c.name << ": a second destroy took the call's reference";
    EXPECT_EQ(ZM_ParseData(h, data, sizeof data), ZM_ERR_INVALID_HANDLE) << c.name;
    {
      // The inner block gives the mutex back before Let(), which locks the same one and would
      // otherwise deadlock.
      std::lock_guard<std::mutex> lock(script().mutex);
      EXPECT_EQ(script().destroyed, 0) << c.name << ": destroyed under the running call";
    }
    script().Let();
    // The join comes before both checks: the thread writes parseResult, and its call drops the
    // last reference, which destroys the parser.
    host.join();
    EXPECT_EQ(parseResult, 0u) << c.name;
    EXPECT_EQ(script().destroyed, 1) << c.name;
  }
  EXPECT_EQ(ZM_CreateZolmar(1024), 1) << "the handle is free again";
  EXPECT_EQ(ZM_Destroy(1), 0u);
}

// Shows the order of checks in ZM_SetParam: block sizes are exact at the lower edge (47 fails and
// 48 passes, likewise 23 and 24, 63 and 64), keys are accepted before the format is known, RTP and
// raw audio settings are not, and parameter types 1, -1 and 11 are accepted without an error.
TEST_F(StreamExportsTest, SetParamResults) {
  ZM_RtpParam rtp{};
  ZM_RawAudioParam audio{};
  uint8_t key[16] = {1, 2, 3};
  uint8_t id[16] = {4, 5, 6};
  ZM_KeyBlock good{};
  good.key = key;
  good.keylen = sizeof key;
  good.block = id;
  good.blocklen = sizeof id;
  // Each bad block differs from the good one in a single member, so the refusal can only come from
  // that member.
  ZM_KeyBlock nullKey = good;
  nullKey.key = nullptr;
  ZM_KeyBlock emptyKey = good;
  emptyKey.keylen = 0;
  ZM_KeyBlock negativeKey = good;
  // The length is signed; read as unsigned, -5 would pass for a huge valid length.
  negativeKey.keylen = -5;
  // The kinds of stream a case can ask for: format fixed with a scripted parser, format still to
  // be judged, and a fixed format without a stream parser.
  enum Stream { kFixedMaker, kJudging, kNoStreamParser };
  struct Case {
    const char* name;
    Stream stream;
    int32_t type;
    void* block;
    uint32_t size;
    uint32_t expected;
  } cases[] = {
      {"rtp short", kFixedMaker, ZM_PARAM_RTP, &rtp, 47, ZM_ERR_NULL_PARAMETER},
      {"rtp", kFixedMaker, ZM_PARAM_RTP, &rtp, 48, 0},
      {"rtp before the type is known", kJudging, ZM_PARAM_RTP, &rtp, 48, ZM_ERR_UNKNOWN_TYPE},
      {"rtp without a stream parser", kNoStreamParser, ZM_PARAM_RTP, &rtp, 48, ZM_ERR_STREAM_TYPE_UNSUPPORTED},
      {"raw audio short", kFixedMaker, ZM_PARAM_RAW_AUDIO, &audio, 23, ZM_ERR_NULL_PARAMETER},
      {"raw audio", kFixedMaker, ZM_PARAM_RAW_AUDIO, &audio, 24, 0},
      {"raw audio before the type is known", kJudging, ZM_PARAM_RAW_AUDIO, &audio, 24, ZM_ERR_UNKNOWN_TYPE},
      {"aes key", kJudging, ZM_PARAM_AES_KEY, &good, 64, 0},
      {"aes key null", kJudging, ZM_PARAM_AES_KEY, &nullKey, 64, ZM_ERR_NULL_PARAMETER},
      {"aes key empty", kJudging, ZM_PARAM_AES_KEY, &emptyKey, 64, ZM_ERR_NULL_PARAMETER},
      {"aes key negative", kJudging, ZM_PARAM_AES_KEY, &negativeKey, 64, ZM_ERR_NULL_PARAMETER},
      {"key block short", kJudging, ZM_PARAM_KEY_ID, &good, 63, ZM_ERR_NULL_PARAMETER},
      {"key id", kJudging, ZM_PARAM_KEY_ID, &good, 64, 0},
      {"key ring", kFixedMaker, ZM_PARAM_KEY_RING, &good, 64, 0},
      {"type 1", kJudging, 1, &rtp, 48, 0},
      {"negative type", kJudging, -1, &rtp, 48, 0},
      {"type 11", kJudging, 11, &rtp, 48, 0},
  };
  // A new handle for each case keeps a parameter set by one from affecting the next.
  for (const Case& c : cases) {
    ZM_HANDLE h = c.stream == kFixedMaker ? CreateScriptedStream()
                  : c.stream == kJudging  ? ZM_CreateZolmar(1024)
                                          : ZM_CreateZolmarEx(static_cast<int32_t>(STREAM_TYPE_ASF), 1024);
    ASSERT_NE(h, 0) << c.name;
    EXPECT_EQ(ZM_SetParam(h, c.type, c.block, c.size), c.expected) << c.name;
    EXPECT_EQ(ZM_Destroy(h), 0u) << c.name;
  }
}

// Checks which keys a parameter block is split into, in which order they arrive, and how the
// answers are put back into a block.
TEST_F(StreamExportsTest, ParametersReachTheParserInOrder) {
  // The parser answers only these two keys; for the others it returns true without touching the
  // value.
  script().filledParams = {{"rtp_payload_type", 96}, {"rtp_channel_id", 3}};
  ZM_HANDLE h = CreateScriptedStream();
  ZM_RtpParam rtp{};
  uint32_t* words = reinterpret_cast<uint32_t*>(&rtp);
  // Word i sits at byte offset 4 * i; word 0 is reserved0 and stays 0. The top bit is set on
  // purpose: 0xF0000002 must arrive as a positive 64-bit number, and a sign extension would make
  // it negative.
  for (uint32_t i = 1; i < 12; ++i) words[i] = 0xF0000000u + i;
  ASSERT_EQ(ZM_SetParam(h, ZM_PARAM_RTP, &rtp, sizeof rtp), 0u);
  ZM_RawAudioParam audio{};
  audio.encodetype = 14, audio.samplerate = 8000, audio.bitspersample = 16, audio.channels = 2;
  ASSERT_EQ(ZM_SetParam(h, ZM_PARAM_RAW_AUDIO, &audio, sizeof audio), 0u);
  // The order is part of the check. It is not that of the struct: the payload type, word 2, is
  // sent before the encode type, word 1.
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"rtp_payload_type", 0xF0000002}, {"rtp_encode_type", 0xF0000001},  {"rtp_audio_sample", 0xF0000003},
      {"rtp_audio_channels", 0xF0000004}, {"rtp_channel_count", 0xF0000005}, {"rtp_channel_id", 0xF0000006},
      {"rtp_discard_flag", 0xF0000007}, {"rtp_audio_payload_type", 0xF0000008},
      {"rtp_audio_encode_type", 0xF0000009}, {"rtp_deinter_lace", 0xF000000A}, {"rtp_frame_rate", 0xF000000B},
      {"rawaudio_encodetype", 14}, {"rawaudio_sample_rate", 8000}, {"rawaudio_bitspersample", 16},
      {"rawaudio_channel", 2},
  };
  // Both calls append to the same list, so this compares the eleven RTP keys followed by the four
  // audio keys, with nothing extra in between.
  EXPECT_EQ(script().setParams, expected);

  // A key the parser does not fill keeps the value read before it.
  ZM_RtpParam read;
  std::memset(&read, 0xEE, sizeof read);
  // Larger than the block on purpose: the call must accept it and report the 48 bytes it used.
  uint32_t size = 50;
  ASSERT_EQ(ZM_GetParam(h, ZM_PARAM_RTP, &read, &size), 0u);
  EXPECT_EQ(size, 48u);
  // Word 0 belongs to no key, so the fill from above survives.
  EXPECT_EQ(read.reserved0, 0xEEEEEEEEu);
  EXPECT_EQ(read.payloadtype, 96u);
  // The payload type was answered with 96, and the unanswered keys after it repeat that value
  // until the channel id brings 3, which then carries on to the frame rate.
  EXPECT_EQ(read.encodetype, 96u);
  EXPECT_EQ(read.channelcount, 96u);
  EXPECT_EQ(read.channelid, 3u);
  EXPECT_EQ(read.framerate, 3u);
  size = 47;
  EXPECT_EQ(ZM_GetParam(h, ZM_PARAM_RTP, &read, &size), ZM_ERR_NULL_PARAMETER);
  size = 64;
  // Reading this type succeeds but hands back nothing, which the size of 0 tells the host.
  EXPECT_EQ(ZM_GetParam(h, ZM_PARAM_KEY_ID, &read, &size), 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(ZM_Destroy(h), 0u);
}

// Compares a stream of a fixed format with one that has to judge its format from the data.
TEST_F(StreamExportsTest, StreamTypeAndLastError) {
  ZM_HANDLE fixed = ZM_CreateZolmarEx(static_cast<int32_t>(STREAM_TYPE_QNAV), 1024);
  ZM_HANDLE judging = ZM_CreateZolmar(1024);
  uint32_t type = 77;
  EXPECT_EQ(ZM_GetStreamType(fixed, &type), 0u);
  EXPECT_EQ(type, STREAM_TYPE_QNAV);
  // type still holds the QNAV value from the call before, so the 0 below has to be written by this
  // one.
  EXPECT_EQ(ZM_GetStreamType(judging, &type), 0u);
  EXPECT_EQ(type, 0u);
  // The same code is returned by a flush and by a parse here, but only the parse stores it as the
  // last error.
  EXPECT_EQ(ZM_FlushBuffer(judging), ZM_ERR_UNKNOWN_TYPE);
  EXPECT_EQ(ZM_GetLastError(judging), 0u) << "a flush leaves the last error";
  // A thousand zero bytes match no format, so the stream stays undecided.
  std::vector<uint8_t> noise(1000, 0x00);
  EXPECT_EQ(ZM_ParseData(judging, noise.data(), static_cast<uint32_t>(noise.size())), ZM_ERR_UNKNOWN_TYPE);
  EXPECT_EQ(ZM_GetLastError(judging), ZM_ERR_UNKNOWN_TYPE);
  EXPECT_EQ(ZM_ClearBuffer(judging), 0u);
  EXPECT_EQ(ZM_Destroy(fixed), 0u);
  EXPECT_EQ(ZM_Destroy(judging), 0u);
}

// These functions need no handle.
TEST_F(StreamExportsTest, CommonQueries) {
  struct TextCase {
    uint32_t code;
    const char* text;
  } texts[] = {{0, "Success!"}, {6, "Null parameters"}, {17, "IVS parse type is not supported!"},
               {18, "Unknown error!"}, {0xFFFFFFFFu, "Unknown error!"}};
  // An unknown code is no failure of the call: 18 and 0xFFFFFFFF both return 0 and give the
  // fallback text.
  for (const TextCase& c : texts) {
    const char* text = nullptr;
    EXPECT_EQ(ZM_ErrorToString(c.code, &text), 0u);
    EXPECT_STREQ(text, c.text) << c.code;
  }
  struct ParseTypeCase {
    int32_t streamType;
    uint32_t parseType;
  } parseTypes[] = {{160, 0}, {22, 3}, {-1, 0}};
  for (const ParseTypeCase& c : parseTypes) {
    // Starts at 99 so that an expected 0 proves the output was written.
    uint32_t parseType = 99;
    EXPECT_EQ(ZM_GetParseType(c.streamType, &parseType), 0u);
    EXPECT_EQ(parseType, c.parseType) << c.streamType;
  }
  // Compared as exact text, so a change of version has to be made here too.
  EXPECT_STREQ(ZM_GetVersion(), "1.3.44.47121");
}

// One object has a parser and the other has none; both must go, and their handles with them.
TEST_F(StreamExportsTest, ReleaseLibraryDestroysEveryLiveObject) {
  ZM_HANDLE scripted = CreateScriptedStream();
  uint8_t data[4] = {};
  // Makes the parser exist, so that its end can be counted.
  ASSERT_EQ(ZM_ParseData(scripted, data, sizeof data), 0u);
  ZM_HANDLE other = ZM_CreateZolmar(1024);
  EXPECT_EQ(ZM_ReleaseLibrary(), 0u);
  EXPECT_EQ(script().destroyed, 1);
  EXPECT_EQ(ZM_Destroy(scripted), ZM_ERR_INVALID_HANDLE);
  EXPECT_EQ(ZM_Destroy(other), ZM_ERR_INVALID_HANDLE);
  // Creation works again after the release and starts from the first handle.
  EXPECT_EQ(ZM_CreateZolmar(1024), 1);
  EXPECT_EQ(ZM_Destroy(1), 0u);
}

}  // namespace
}  // namespace Quenor::Zolmar::Test
