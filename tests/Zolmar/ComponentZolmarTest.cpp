// The stream-parser object of the component interface as a host uses it:
// found by name through the framework, fed data or packets, read back as
// component records or key maps, with its failures as the last error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ComponentObjects.h"
#include "ErrorCode.h"
#include "Osmelt/Component.h"
#include "Osmelt/ErrorReport.h"
#include "Zolmar/ComponentCodes.h"
#include "Zolmar/ZolmarImpl.h"
#include "Zolmar/ZolmarComponent.h"
#include "fixtures/QNAVBuilder.h"

namespace Quenor::Zolmar {
namespace {

namespace QNAV = ZolmarTest::QNAV;
using QNAV::Bytes;

// Planted with setLastError before a call, so that a number still standing afterwards proves the
// call set no error of its own. It has to differ from 0, which a successful put writes, and from
// the COMPONENT_ERR_ numbers the tests expect.
constexpr uint32_t kUntouched = 12345;

// Registers the factories before the lookup, so a test that runs alone finds them too. The cast
// gives null both for an unknown name and for a factory of another interface. The caller owns what
// the factory creates, unlike with Object, which destroys it at the end of the scope.
IZolmar::IFactory* StreamFactory() {
  initZolmarComponentLibrary();
  return dynamic_cast<IZolmar::IFactory*>(Component::findFactory("Zolmar"));
}

// Fixes the factory name, so a test gives just the format name. The pointer may be null when the
// creation fails, and operator-> does not check it.
struct Object : ZolmarTest::CMadeObject<IZolmar> {
  explicit Object(const char* name) : CMadeObject("Zolmar", name) {}
};

// One stream of three frames in the order video, audio, video, with bodies of 100, 160 and 50
// bytes. Audio counts its sequence on its own: the numbers run 1, 1, 2, and the tests expect the
// second video frame to be number 2. The last frame carries no tags at all.
Bytes ThreeFrames() {
  QNAV::Frame i;
  i.seq = 1;
  i.timestamp = 100;
  i.datetime = QNAV::PackDateTime(2023, 1, 2, 3, 4, 5);
  i.Tag(QNAV::Tag::Size82(0, 704, 576)).Tag(QNAV::Tag::Codec81(8, 25));
  i.payload = Bytes(100, 7);
  QNAV::Frame audio;
  audio.type = QNAV::kAudio;
  audio.seq = 1;
  audio.Tag(QNAV::Tag::Audio83(1, 14, 2));
  audio.payload = Bytes(160, 0xD5);
  QNAV::Frame p;
  p.type = QNAV::kVideoP;
  p.seq = 2;
  p.payload = Bytes(50, 9);
  return QNAV::Concat({i.Build(), audio.Build(), p.Build()});
}

// Four threads enter the initialization at once, and the lookups start after all are joined. The
// pointers found then are the reference for the later call.
TEST(ComponentLibrary, FactoriesAreRegisteredOnceByName) {
  std::vector<std::thread> hosts;
  for (int i = 0; i < 4; ++i) hosts.emplace_back([] { initZolmarComponentLibrary(); });
  for (std::thread& host : hosts) host.join();
  Component::IFactoryUnknown* stream = Component::findFactory("Zolmar");
  Component::IFactoryUnknown* file = Component::findFactory("FileParser");
  // One more initialization must find the work done: the same two factory objects have to come
  // back, since a host may still hold a pointer from an earlier lookup.
  initZolmarComponentLibrary();
  EXPECT_EQ(Component::findFactory("Zolmar"), stream);
  EXPECT_EQ(Component::findFactory("FileParser"), file);
  auto* streamFactory = dynamic_cast<IZolmar::IFactory*>(stream);
  auto* fileFactory = dynamic_cast<IFileParser::IFactory*>(file);
  ASSERT_NE(streamFactory, nullptr);
  ASSERT_NE(fileFactory, nullptr);
  EXPECT_EQ(streamFactory->location(), "Local");
  EXPECT_EQ(fileFactory->location(), "Local");
  // Names are matched with their case, so the lower-case spelling finds nothing.
  EXPECT_EQ(Component::findFactory("zolmar"), nullptr);
}

TEST(ComponentLibrary, ErrorTextsAndVersion) {
  initZolmarComponentLibrary();
  // The framework's text for a number has to be the one the component's own table gives, which
  // shows that the initialization registered the texts under the same numbers.
  for (uint32_t number = 0; number < 10; ++number) {
    EXPECT_EQ(getErrorMessage(number), ComponentErrorText(number)) << number;
  }
  EXPECT_EQ(getErrorMessage(10), "");
  EXPECT_STREQ(GetZolmarComponentLibraryVersion(), "1.3.44.47121");
  // The version belongs to the object but needs no data and no known format, so an object of the
  // undecided kind will do.
  Object object("UNKNOWN");
  const CVersion version = object->getVersion();
  EXPECT_EQ(version.name(), "Zolmar");
  EXPECT_EQ(version.text(), "1.3.44.47121");
  EXPECT_EQ(version.date(), "Sep  7 2020");
}

// One put queues all three frames, and each get takes the oldest. The records use the component's
// own numbering: the codec 8 written in the video tag comes out as encodetype 2.
TEST(ComponentZolmar, PutDataThenGetComponentRecords) {
  Object object("UNKNOWN");
  const Bytes stream = ThreeFrames();
  ASSERT_TRUE(object->put(stream.data(), static_cast<uint32_t>(stream.size())));
  EXPECT_EQ(getLastError(), 0u);
  std::deque<Memory::CPacket> packets;
  ComponentFrameInfo info{};
  ASSERT_TRUE(object->get(info, packets));
  EXPECT_EQ(info.frametype, 86u);
  EXPECT_EQ(info.framesubtype, 1u);
  EXPECT_EQ(info.encodetype, 2u);
  EXPECT_EQ(info.framebodylen, 100u);
  EXPECT_EQ(info.width, 704u);
  EXPECT_EQ(info.year, 2023u);
  EXPECT_EQ(info.timestamp, 100u);
  EXPECT_EQ(info.frameseq, 1u);
  EXPECT_EQ(info.filled, 1u);
  ASSERT_TRUE(object->get(info, packets));
  EXPECT_EQ(info.frametype, 65u);
  EXPECT_EQ(info.encodetype, 28u);
  EXPECT_EQ(info.samplespersec, 8000u);
  ASSERT_TRUE(object->get(info, packets));
  EXPECT_EQ(info.framesubtype, 2u);
  EXPECT_EQ(info.frameseq, 2u);
  EXPECT_TRUE(packets.empty()) << "frames of byte input carry no packets";

  // An empty queue leaves everything as it was.
  ComponentFrameInfo before;
  // A pattern that is not zero makes any write visible, even one that merely clears the record.
  // The comparison below covers the whole record, not single fields.
  std::memset(&before, 0xAB, sizeof before);
  info = before;
  // One packet is placed in the list beforehand, so that a get which empties the list before it
  // looks at the queue would show as size 0.
  packets.emplace_back(16);
  // Nothing to fetch is an ordinary answer: get returns false, yet the last error keeps the
  // planted number. A host therefore can't learn from the error number that the queue was empty.
  setLastError(kUntouched);
  EXPECT_FALSE(object->get(info, packets));
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  EXPECT_EQ(packets.size(), 1u);
  EXPECT_EQ(getLastError(), kUntouched);
}

// The key map holds the same values a component record has, and the data object adds the bytes:
// getBuffer spans the frame as it was on the wire, with header and tags, while getStreamBuffer
// spans the 64 payload bytes alone.
TEST(ComponentZolmar, GetKeyMapWithTheFrameBytes) {
  Object object("QNAV");
  QNAV::Frame f;
  f.seq = 9;
  f.Tag(QNAV::Tag::Size82(0, 352, 288)).Tag(QNAV::Tag::Codec81(12, 30));
  f.payload = Bytes(64, 0x42);
  const Bytes wire = f.Build();
  ASSERT_TRUE(object->put(wire.data(), static_cast<uint32_t>(wire.size())));
  ZolmarKeyMap map;
  TSharedPtr<IZolmarData> data;
  ASSERT_TRUE(object->get(map, data));
  EXPECT_EQ(map.at("frametype"), 86);
  EXPECT_EQ(map.at("encodetype"), 5);  // H.265
  EXPECT_EQ(map.at("width"), 352);
  EXPECT_EQ(map.at("rate"), 30);
  EXPECT_EQ(map.at("frameseq"), 9);
  ASSERT_TRUE(data);
  ASSERT_EQ(data->getLen(), wire.size());
  EXPECT_EQ(std::memcmp(data->getBuffer(), wire.data(), wire.size()), 0);
  ASSERT_EQ(data->getStreamLen(), 64u);
  EXPECT_EQ(Bytes(data->getStreamBuffer(), data->getStreamBuffer() + 64), f.payload);

  // The next frame replaces the holder; the old object lives while the host
  // keeps it.
  TSharedPtr<IZolmarData> kept = data;
  // The two references are the host's own, kept and data. The parser object holds none, otherwise
  // the count would be 3.
  EXPECT_EQ(kept.useCount(), 2u);
  ASSERT_TRUE(object->put(wire.data(), static_cast<uint32_t>(wire.size())));
  ASSERT_TRUE(object->get(map, data));
  // Since kept still holds the first object, its address can't be used again, and a different
  // pointer proves that a new object was made. The count of 1 shows that get dropped the reference
  // data had.
  EXPECT_NE(data.get(), kept.get());
  EXPECT_EQ(kept.useCount(), 1u);

  // With the queue empty, a failed get must leave both outputs alone: the map equals its copy, and
  // data still points to the object of the last frame.
  const ZolmarKeyMap before = map;
  IZolmarData* held = data.get();
  EXPECT_FALSE(object->get(map, data));
  EXPECT_EQ(map, before);
  EXPECT_EQ(data.get(), held);
}

// All the failing puts go to one object, and the good stream follows on the same object, so a
// failure must not spoil it for later input.
TEST(ComponentZolmar, FailedPutsSetTheirErrorNumbers) {
  Object object("UNKNOWN");
  const Bytes zeros(100, 0);
  struct Case {
    const char* name;
    const void* data;
    uint32_t len;
    uint32_t number;
  };
  // Null data with a length and real data without one are both bad arguments. The hundred zeros
  // are valid arguments, but no stream type can be judged from them, which is a different error.
  const Case cases[] = {
      {"null_data", nullptr, 10, COMPONENT_ERR_PARAMETER},
      {"no_bytes", zeros.data(), 0, COMPONENT_ERR_PARAMETER},
      {"type_not_known_yet", zeros.data(), 100, COMPONENT_ERR_STREAM_TYPE},
  };
  for (const Case& c : cases) {
    // Planted anew for each case: the first two expect the same number, so a number left by the
    // first would hide a second put that sets none.
    setLastError(kUntouched);
    EXPECT_FALSE(object->put(c.data, c.len)) << c.name;
    EXPECT_EQ(getLastError(), c.number) << c.name;
  }
  const Bytes stream = ThreeFrames();
  // The valid stream is still recognized after the hundred zeros, and success writes 0 over the
  // number of the last failure.
  EXPECT_TRUE(object->put(stream.data(), static_cast<uint32_t>(stream.size())));
  EXPECT_EQ(getLastError(), 0u);
}

// A known format name settles the types at creation, before any data. A name that isn't known
// still creates an object, which behaves like one made as "UNKNOWN".
TEST(ComponentZolmar, FormatNamesFixOrLeaveTheStreamType) {
  struct Case {
    const char* name;
    bool known;
    int parseType;
    int64_t streamType;
  };
  // RTP shows that the two answers are separate: its parse type is known as 1 while its stream
  // type stays 0. For the last two names both are 0, and just GetParseType treats that as a
  // failure.
  const Case cases[] = {{"PS", true, 3, 7},       {"QNAV", true, 3, 6},      {"RTP", true, 1, 0},
                        {"MP4", true, 2, 15},     {"UNKNOWN", false, 0, 0},  {"NOSUCH", false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object object(c.name);
    // Starting from -1 shows that GetParseType writes its output even when it returns false: the
    // last two names must leave 0 here.
    int parseType = -1;
    setLastError(kUntouched);
    EXPECT_EQ(object->GetParseType(&parseType), c.known);
    EXPECT_EQ(parseType, c.parseType);
    // Success leaves the last error alone instead of setting it to 0, as put does. Failure sets
    // the number for a type not yet known.
    EXPECT_EQ(getLastError(), c.known ? kUntouched : COMPONENT_ERR_TYPE_NOT_KNOWN);
    int64_t streamType = -1;
    // Unlike GetParseType, this query succeeds with no type known and answers 0.
    EXPECT_TRUE(object->getParam("streamtype", streamType));
    EXPECT_EQ(streamType, c.streamType);
  }
  // An object without a fixed type judges it from the data.
  Object object("NOSUCH");
  const Bytes stream = ThreeFrames();
  // Three frames are enough to judge by: afterwards the object answers 3 and 6, the same pair as
  // the one created as "QNAV".
  ASSERT_TRUE(object->put(stream.data(), static_cast<uint32_t>(stream.size())));
  int parseType = 0;
  EXPECT_TRUE(object->GetParseType(&parseType));
  EXPECT_EQ(parseType, 3);
  int64_t streamType = 0;
  EXPECT_TRUE(object->getParam("streamtype", streamType));
  EXPECT_EQ(streamType, 6);
  // The type is known by now, so the failure can come from the null pointer alone.
  setLastError(kUntouched);
  EXPECT_FALSE(object->GetParseType(nullptr));
  EXPECT_EQ(getLastError(), COMPONENT_ERR_PARAMETER);
}

// The frames are queued during put, so the get after the clearing would succeed if any of the
// three had been left.
TEST(ComponentZolmar, ClearBufferDropsTheQueue) {
  Object object("QNAV");
  const Bytes stream = ThreeFrames();
  ASSERT_TRUE(object->put(stream.data(), static_cast<uint32_t>(stream.size())));
  EXPECT_TRUE(object->clearBuffer());
  ComponentFrameInfo info{};
  std::deque<Memory::CPacket> packets;
  EXPECT_FALSE(object->get(info, packets));
}

// A parser that answers every put with one frame assembled from packets and
// keeps the parameters it is given.
struct FakeState {
  // Filled in the order of the calls, refused ones included, so that a test can compare the whole
  // list.
  std::vector<std::pair<std::string, int64_t>> params;
  // The memory both packets of each frame are cut from. Tests compare addresses with it to tell
  // sharing from copying.
  Memory::CPacket source;
  uint32_t packetMode = 0;
  uint32_t inputSize = 0;
};
// The parser maker is a plain function pointer and has no room for a context, so the parser
// reaches the state of the running test through this global. The fixture sets it and takes it
// back.
FakeState* g_fake = nullptr;

class CFakeParser : public IStreamAnalzyer {
 public:
  int ParseData(CLogicData* input, IFrameCallBack* sink) override {
    // Mode and size are recorded before the input is consumed, and each call writes over the
    // values of the one before.
    g_fake->packetMode = input->IsPacketMode();
    g_fake->inputSize = input->GetSize();
    // Takes the whole input, so no bytes are carried over into the next put.
    input->Consume(static_cast<int32_t>(input->GetSize()));
    FrameInfo frame{};
    frame.frametype = FRAME_TYPE_VIDEO;
    frame.streamtype = STREAM_TYPE_PS;
    // A fresh array for each frame. This parser never deletes it: the array goes on with the frame
    // to whoever takes the frame through the sink.
    frame.packetlist = new Memory::CPacket[2];
    // The two packets cover bytes 0 to 3 and 4 to 9 of the source, 4 + 6 = 10 bytes, which is the
    // body length given below.
    frame.packetlist[0] = Memory::CPacket(g_fake->source, 0, 4);
    frame.packetlist[1] = Memory::CPacket(g_fake->source, 4, 6);
    frame.packetcount = 2;
    frame.framebodylen = 10;
    return sink->OnFrame(&frame, nullptr);
  }
  uint32_t GetStreamType() override { return STREAM_TYPE_PS; }
  bool SetParam(const char* key, int64_t value) override {
    // Recorded before the key is judged, so a refused parameter still shows that it reached the
    // parser. A null key must not come this far: neither the string built here nor strcmp can take
    // one.
    g_fake->params.emplace_back(key, value);
    return std::strcmp(key, "refused") != 0;
  }
  bool GetParam(const char* key, int64_t* value) override {
    *value = 77;
    return std::strcmp(key, "refused") != 0;
  }
};

// Ignores the stream type it is asked for and hands out a new parser, which the caller then owns.
IStreamAnalzyer* MakeFake(uint32_t) { return new CFakeParser; }

class ComponentZolmarFake : public ::testing::Test {
 protected:
  // The implementation class is made directly because the parser maker is set on it, not through
  // the interface. With "PS" the stream type is fixed, so a put of a single byte already reaches
  // the parser.
  ComponentZolmarFake() : m_object(new CZolmarImpl("PS")) {
    // Has to be set before the first put or setParam, since the parser uses the pointer without a
    // check.
    g_fake = &m_state;
    m_state.source = Memory::CPacket(16);
    const Bytes bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Fills 10 of the 16 bytes, just what the two packets of a frame take up.
    m_state.source.putBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    m_object->SetParserMaker(&MakeFake);
  }
  ~ComponentZolmarFake() override {
    // The object goes first, while the state its parser points to is still there. It is ended by
    // destroy, not by delete.
    m_object->destroy();
    g_fake = nullptr;
  }

  FakeState m_state;
  CZolmarImpl* m_object;
};

TEST_F(ComponentZolmarFake, PacketsOfAFrameGoToTheBackOfTheQueue) {
  const uint8_t byte = 0;
  // The value of the byte has no effect: any put makes the fake answer with its one frame.
  ASSERT_TRUE(m_object->put(&byte, 1));
  std::deque<Memory::CPacket> packets;
  // A packet the host already has in the list. It must stay in front, so the count is 1 + 2 = 3
  // and the new ones stand at 1 and 2.
  packets.emplace_back(8);
  ComponentFrameInfo info{};
  ASSERT_TRUE(m_object->get(info, packets));
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[1].size(), 4u);
  EXPECT_EQ(packets[2].size(), 6u);
  EXPECT_EQ(packets[1].getBuffer(), m_state.source.getBuffer()) << "the packets share the frame's memory";
  // The second packet starts 4 bytes into the same memory, where the first one ends, so nothing
  // was copied on the way to the host.
  EXPECT_EQ(packets[2].getBuffer(), m_state.source.getBuffer() + 4);
  EXPECT_EQ(info.framebodylen, 10u);

  // A frame fetched as a key map gives its packet array back all the same
  // (the leak checker of the sanitizer run sees it otherwise).
  ASSERT_TRUE(m_object->put(&byte, 1));
  ZolmarKeyMap map;
  TSharedPtr<IZolmarData> data;
  ASSERT_TRUE(m_object->get(map, data));
  EXPECT_EQ(map.at("framebodylen"), 10);
}

TEST_F(ComponentZolmarFake, PutPacketHandsThePacketOn) {
  // Room for 32 bytes with 20 filled. The parser must see an input of 20, the filled part and not
  // the capacity.
  Memory::CPacket packet(32);
  const Bytes bytes(20, 3);
  ASSERT_TRUE(packet.putBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())));
  ASSERT_TRUE(m_object->put(packet));
  EXPECT_EQ(getLastError(), 0u);
  EXPECT_NE(m_state.packetMode, 0u);
  EXPECT_EQ(m_state.inputSize, 20u);
  std::deque<Memory::CPacket> packets;
  ComponentFrameInfo info{};
  EXPECT_TRUE(m_object->get(info, packets));
  // These are the two packets of the fake's frame. The packet that was put in is not among them.
  EXPECT_EQ(packets.size(), 2u);
}

// Codec numbers are translated on the way: 2 becomes 4, 31 becomes 22, and 99, which has no
// counterpart, becomes 0 without failing the call. Other keys pass unchanged, as 96 does. The
// parser's refusal comes back as false, while a null key is stopped before the parser and so is
// absent from the list.
TEST_F(ComponentZolmarFake, ParametersReachTheParserInTheLibraryNumbering) {
  EXPECT_TRUE(m_object->setParam("rtp_encode_type", 2));
  EXPECT_TRUE(m_object->setParam("rtp_audio_encode_type", 31));
  EXPECT_TRUE(m_object->setParam("rtp_encode_type", 99));
  EXPECT_TRUE(m_object->setParam("rtp_payload_type", 96));
  EXPECT_FALSE(m_object->setParam("refused", 1));
  EXPECT_FALSE(m_object->setParam(nullptr, 1));
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"rtp_encode_type", 4}, {"rtp_audio_encode_type", 22}, {"rtp_encode_type", 0}, {"rtp_payload_type", 96},
      {"refused", 1}};
  EXPECT_EQ(m_state.params, expected);
  int64_t value = 0;
  // The answer is the parser's fixed 77 and not the 96 set above, so the object asks the parser
  // instead of remembering what it was given.
  EXPECT_TRUE(m_object->getParam("rtp_payload_type", value));
  EXPECT_EQ(value, 77);
  EXPECT_FALSE(m_object->getParam("refused", value));
  EXPECT_FALSE(m_object->getParam(nullptr, value));
}

TEST(ComponentZolmar, DecryptionKeysByName) {
  const Bytes key = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Object object("QNAV");
  // The key is set before the data arrives, because put already parses and queues the frames.
  ASSERT_TRUE(object->setExtInfo("encryptkey_aes", key.data(), static_cast<uint32_t>(key.size())));
  EXPECT_EQ(getLastError(), 0u);
  QNAV::Frame i;
  i.Tag(QNAV::Tag::Size82(0, 704, 576)).Tag(QNAV::Tag::Codec81(8, 25));
  i.payload = Bytes(32, 1);
  QNAV::Frame p;
  p.type = QNAV::kVideoP;
  p.seq = 1;
  // The tag marks this frame alone as encrypted. The first frame has none and goes in as plain
  // bytes.
  p.Tag(QNAV::Tag::Aes89(0));
  const Bytes plain(64, 9);
  p.payload = QNAV::Crypt::AesEcb(key, plain);
  const Bytes stream = QNAV::Concat({i.Build(), p.Build()});
  ASSERT_TRUE(object->put(stream.data(), static_cast<uint32_t>(stream.size())));
  ZolmarKeyMap map;
  TSharedPtr<IZolmarData> data;
  ASSERT_TRUE(object->get(map, data));
  // The second get replaces the map and the data of the first frame, so the checks below look at
  // the encrypted one. Its 64 bytes are four whole AES blocks, and the length stays 64 after
  // decryption.
  ASSERT_TRUE(object->get(map, data));
  ASSERT_EQ(data->getStreamLen(), 64u);
  EXPECT_EQ(Bytes(data->getStreamBuffer(), data->getStreamBuffer() + 64), plain);
}

TEST(ComponentZolmar, SetExtInfoRefusesWhatItCannotUse) {
  Object object("QNAV");
  const Bytes key(16, 1);
  const Bytes id(16, 2);
  // The record holds pointers to key and id, so both have to live at least as long as the calls.
  // Fields not named here are zero.
  ZM_KeyBlock block{};
  block.key = key.data();
  block.keylen = 16;
  block.block = id.data();
  block.blocklen = 16;
  // The same block passes at its full size and is refused at 32 bytes, so the length given is
  // checked as well as the contents. The 16-byte key accepted under "encryptkey_aes256" shows that
  // this name does not insist on 32 bytes.
  ZolmarTest::ExpectExtInfoAnswers(object, {
      {"unknown_key", "encryptkey_des", key.data(), 16, false},
      {"null_key", nullptr, key.data(), 16, false},
      {"null_data", "encryptkey_aes", nullptr, 16, false},
      {"empty_aes_key", "encryptkey_aes", key.data(), 0, false},
      {"key_records", "encryptkey_aes256", key.data(), 16, true},
      {"sm4_block", "encrypttype_gm_sm4_ofb", &block, sizeof block, true},
      {"sm1_block", "encrypttype_gm_sm1_ecb", &block, sizeof block, true},
      {"block_cut_short", "encrypttype_gm_sm4_ecb", &block, 32, false},
      {"key_ring_block", "encrypttype_aes256_gdpr2", &block, sizeof block, true},
  });
  // The size is right here, but the key pointer is null, and that alone is reason to refuse.
  ZM_KeyBlock noKey{};
  EXPECT_FALSE(object->setExtInfo("encrypttype_gm_sm1_ofb", &noKey, sizeof noKey));
  setLastError(kUntouched);
  EXPECT_FALSE(object->setExtInfo("encryptkey_aes", key.data(), 0));
  EXPECT_EQ(getLastError(), COMPONENT_ERR_PARAMETER);
}

// An object of the host's own that fills only what the interface requires.
class CBareZolmar : public IZolmar {
 public:
  // Ends the object itself, so it must be made with new and not be touched after this call.
  void destroy() override { delete this; }
  CVersion getVersion() override { return CVersion(); }
};

TEST(ComponentZolmar, ReservedAndUnfilledSlotsFail) {
  Object object("UNKNOWN");
  CZolmarDataImpl data;
  CBareZolmar* bare = new CBareZolmar;
  std::deque<Memory::CPacket> packets;
  ComponentFrameInfo info{};
  const uint8_t byte = 0;
  using Call = bool (*)(IZolmar*, IZolmarData*, IZolmar*);
  // The lambdas capture nothing and thus convert to one function type. Each takes all three
  // objects and uses one of them, which lets a single loop cover the parser, its data object and
  // the bare object.
  const std::pair<const char*, Call> calls[] = {
      {"rev_func1", [](IZolmar* z, IZolmarData*, IZolmar*) { return z->rev_func1(); }},
      {"rev_func22", [](IZolmar* z, IZolmarData*, IZolmar*) { return z->rev_func22(); }},
      {"data_rev_func1", [](IZolmar*, IZolmarData* d, IZolmar*) { return d->rev_func1(); }},
      {"data_rev_func6", [](IZolmar*, IZolmarData* d, IZolmar*) { return d->rev_func6(); }},
      {"bare_clear", [](IZolmar*, IZolmarData*, IZolmar* b) { return b->clearBuffer(); }},
  };
  for (const auto& [name, call] : calls) {
    setLastError(kUntouched);
    EXPECT_FALSE(call(object.p, &data, bare)) << name;
    EXPECT_EQ(getLastError(), COMPONENT_ERR_RESERVED_SLOT) << name;
  }
  setLastError(kUntouched);
  // These two take arguments and so stand outside the table. On the bare object they end up in the
  // interface's default bodies.
  EXPECT_FALSE(bare->put(&byte, 1));
  EXPECT_FALSE(bare->get(info, packets));
  EXPECT_EQ(getLastError(), COMPONENT_ERR_RESERVED_SLOT);
  bare->destroy();
}

TEST(ComponentZolmar, LastReleaseDestroysTheObject) {
  // Made through the factory and kept as a plain pointer: Object would call destroy on it once
  // more after the last release.
  IZolmar* object = StreamFactory()->create("QNAV");
  ASSERT_NE(object, nullptr);
  // A new object starts with one reference, so the counts run 2, 1, 0. The put between the two
  // releases shows it is still usable at 1. After 0 the pointer is dead.
  EXPECT_EQ(object->addRef(), 2);
  EXPECT_EQ(object->release(), 1);
  const Bytes stream = ThreeFrames();
  EXPECT_TRUE(object->put(stream.data(), static_cast<uint32_t>(stream.size())));
  EXPECT_EQ(object->release(), 0);
}

}  // namespace
}  // namespace Quenor::Zolmar
