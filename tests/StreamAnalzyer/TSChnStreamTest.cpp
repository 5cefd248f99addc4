/*
 * Feeds the packets of a single PID, taken from sample recordings or built by hand, into a
 * CTsChnStream and checks the frames it hands to a callback. A recording sink copies each frame
 * during the callback, so results can be compared after the stream is gone. Most expectations are
 * relative: one run over untouched packets gives the reference, and a second run over cut, altered
 * or regrouped packets is measured against it. SetStreamInfo has to come before the first packet,
 * and Flush comes last because the final frame has no following start to complete it.
 */
#include "StreamAnalzyer/MPEG-2/TsChnStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
namespace {

using Bytes = std::vector<uint8_t>;
using Packet = std::vector<uint8_t>;

struct Seen {
  FrameInfo info;
  Bytes body;
  std::vector<TsPacketRange> ranges;
};

class CRecordingSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo*) override {
    // The body is copied here, so later comparisons do not depend on how long the framebody
    // pointer stays valid.
    Seen s{*frame, Bytes(frame->framebody, frame->framebody + frame->framebodylen), {}};
    // The ranges are asked for inside the callback, while the stream still describes the frame
    // being delivered.
    if (stream != nullptr) s.ranges = stream->GetPacketRanges();
    frames.push_back(s);
    return 0;
  }
  // Not owned. Left null, the recorded ranges stay empty; tests that check ranges set it before
  // feeding.
  const CTsChnStream* stream = nullptr;
  std::vector<Seen> frames;
};

// The packets of one PID of a committed sample, in order.
std::vector<Packet> PacketsOf(const std::string& file, uint16_t pid) {
  const Bytes ts = ZolmarTest::ReadDataFile(file);
  std::vector<Packet> out;
  // Packets are taken at fixed steps of 188 from byte 0, and a partial packet at the end is left
  // out.
  for (size_t i = 0; i + 188 <= ts.size(); i += 188) {
    // The PID is 13 bits: the low five of byte 1, then byte 2. Bytes 0x41 0x00 give 0x100, as the
    // start flag is masked away.
    if ((((ts[i + 1] & 0x1F) << 8) | ts[i + 2]) == pid) out.emplace_back(ts.begin() + i, ts.begin() + i + 188);
  }
  return out;
}

bool StartsPes(const Packet& p) { return (p[1] & 0x40) != 0; }

// The packets from the n-th PES start on.
std::vector<Packet> FromPes(const std::vector<Packet>& packets, size_t n) {
  size_t seen = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    // The count moves only on PES starts, because && skips seen++ for other packets. n counts from
    // zero, so n = 1 drops the whole first PES; with too few starts the result is empty.
    if (StartsPes(packets[i]) && seen++ == n) return std::vector<Packet>(packets.begin() + i, packets.end());
  }
  return {};
}

// The stream and its calls both use PID 0x100, so callers with audio from PID 0x101 rewrite the
// packet headers first.
std::vector<Seen> FeedPid(uint32_t kind, uint32_t encodeType, const std::vector<Packet>& packets, bool flush) {
  CRecordingSink sink;
  CTsChnStream stream(1, 0x100, 0);
  stream.SetStreamInfo(kind, encodeType, &sink);
  const TimeInfo time{};
  for (const Packet& p : packets) EXPECT_EQ(stream.InputPacket(0x100, p.data(), 188, &time), 0);
  if (flush) stream.Flush();
  return sink.frames;
}

// EXPECT_EQ takes its arguments by reference, which packed fields and bit-fields cannot bind to; a
// copy works for any field.
template <typename T>
T Val(T value) {
  return value;
}

TEST(TsChnStream, VideoWaitsForTheFirstIPictureButFlushDeliversWhatIsHeld) {
  const std::vector<Packet> all = PacketsOf("ts/h264_aac.ts", 0x100);
  ASSERT_FALSE(all.empty());
  const std::vector<Packet> fromP = FromPes(all, 1);  // pictures 1 to 9 are P and B pictures
  const std::vector<Seen> full = FeedPid(FRAME_TYPE_VIDEO, ENCODE_TYPE_H264, all, true);
  const std::vector<Seen> cut = FeedPid(FRAME_TYPE_VIDEO, ENCODE_TYPE_H264, fromP, true);
  ASSERT_EQ(full.size(), 25u);
  ASSERT_EQ(cut.size(), 15u);  // from the I picture at 10 on
  EXPECT_EQ(Val(cut[0].info.framesubtype), FRAME_SUBTYPE_I);
  // Output 0 of the cut run is picture 10 of the full one: 25 - 10 leaves the 15 frames expected
  // above.
  EXPECT_EQ(cut[0].body, full[10].body);

  const std::vector<Packet> rest = FromPes(all, 3);
  ASSERT_FALSE(rest.empty());
  const std::vector<Packet> twoP(fromP.begin(), fromP.end() - static_cast<std::ptrdiff_t>(rest.size()));
  const std::vector<Seen> flushed = FeedPid(FRAME_TYPE_VIDEO, ENCODE_TYPE_H264, twoP, true);
  ASSERT_EQ(flushed.size(), 1u);  // only the flush, of the last picture
  EXPECT_EQ(flushed[0].body, full[2].body);
  EXPECT_EQ(Val(flushed[0].info.macurchannel), 0);
}

TEST(TsChnStream, PayloadBeforeTheFirstPesStartIsDropped) {
  std::vector<Packet> audio = PacketsOf("ts/h264_aac.ts", 0x101);
  ASSERT_GT(audio.size(), 3u);
  std::vector<Packet> lead = {audio[0]};
  // Clearing the payload start bit turns the copy of the first packet into a continuation.
  lead[0][1] &= ~0x40;  // a continuation: no PES has started
  lead.insert(lead.end(), audio.begin(), audio.end());
  // Byte 1 already holds the PID's high bits (0x01), so clearing byte 2 turns 0x101 into 0x100.
  for (Packet& p : lead) p[2] = 0x00;  // PID 0x100
  for (Packet& p : audio) p[2] = 0x00;
  const std::vector<Seen> with = FeedPid(FRAME_TYPE_AUDIO, ENCODE_TYPE_AAC, lead, true);
  const std::vector<Seen> without = FeedPid(FRAME_TYPE_AUDIO, ENCODE_TYPE_AAC, audio, true);
  ASSERT_EQ(with.size(), without.size());
  ASSERT_FALSE(with.empty());
  EXPECT_EQ(with[0].body, without[0].body);
}

TEST(TsChnStream, Mpeg2PesPacketsRepeatingThePtsDoNotCutAPicture) {
  std::vector<Packet> video = PacketsOf("ts/mpeg2.ts", 0x100);
  const std::vector<Seen> normal = FeedPid(FRAME_TYPE_VIDEO, ENCODE_TYPE_MPEG2, video, true);
  ASSERT_EQ(normal.size(), 25u);
  // Give the second PES the first one's time stamp.
  std::vector<size_t> starts;
  for (size_t i = 0; i < video.size(); ++i) {
    if (StartsPes(video[i])) starts.push_back(i);
  }
  ASSERT_GT(starts.size(), 2u);
  // Offset of the PES header: 4 header bytes, plus the adaptation field's length byte and its
  // content when flag 0x20 is set. An adaptation length of 7 gives 4 + 1 + 7 = 12.
  const size_t at = 4 + ((video[starts[0]][3] & 0x20) != 0 ? 1 + video[starts[0]][4] : 0);
  const size_t at1 = 4 + ((video[starts[1]][3] & 0x20) != 0 ? 1 + video[starts[1]][4] : 0);
  // Bit 0x80 of PES byte 7 says a PTS is present; without it, bytes 9 to 13 would not be a time
  // stamp and the copy below would damage other data.
  ASSERT_EQ(video[starts[0]][at + 7] & 0x80, 0x80);
  ASSERT_EQ(video[starts[1]][at1 + 7] & 0x80, 0x80);
  std::copy(video[starts[0]].begin() + at + 9, video[starts[0]].begin() + at + 14, video[starts[1]].begin() + at1 + 9);
  const std::vector<Seen> merged = FeedPid(FRAME_TYPE_VIDEO, ENCODE_TYPE_MPEG2, video, true);
  // The first two PES packets now share a time stamp and come out as one picture, so 25 becomes 24
  // and their sizes add up.
  ASSERT_EQ(merged.size(), 24u);
  EXPECT_EQ(merged[0].body.size(), normal[0].body.size() + normal[1].body.size());
}

TEST(TsChnStream, FileModeReportsThePacketsThatCarriedAFrame) {
  std::vector<Packet> audio = PacketsOf("ts/h264_aac.ts", 0x101);
  ASSERT_GT(audio.size(), 2u);
  for (Packet& p : audio) p[2] = 0x00;
  // A PES start, three continuations, a new PES start.
  Packet start = audio[0];
  Packet more = audio[0];
  more[1] &= ~0x40;
  // This also clears the adaptation flag, so all 184 bytes after the header count as payload.
  more[3] = 0x10;  // payload only
  // Numbers around 4 GiB, where recordings pass 32 bits.
  constexpr int64_t kBase = (int64_t{1} << 32) - 11;
  const struct {
    const Packet* packet;
    int64_t number;
  } feed[] = {{&start, kBase + 10}, {&more, kBase + 11}, {&more, kBase + 12}, {&more, kBase + 15}, {&start, kBase + 16}};
  CRecordingSink sink;
  CTsChnStream stream(1, 0x100, 0);
  sink.stream = &stream;
  stream.SetStreamInfo(FRAME_TYPE_AUDIO, ENCODE_TYPE_AAC, &sink);
  const TimeInfo time{};
  for (const auto& f : feed) {
    EXPECT_EQ(stream.InputPacketWithIndex(0x100, f.packet->data(), 188, &time, f.number, f.number), 0);
  }
  // Only the second start completes a frame; that start's own packet, number 16, belongs to the
  // next one.
  ASSERT_EQ(sink.frames.size(), 1u);
  const std::vector<TsPacketRange>& r = sink.frames[0].ranges;
  // Numbers 10, 11 and 12 follow on and merge into one range; the gap before 15 opens a second.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].first, kBase + 10);
  EXPECT_EQ(r[0].last, kBase + 12);
  EXPECT_EQ(r[1].first, kBase + 15);
  EXPECT_EQ(r[1].last, kBase + 15);
  stream.Flush();
  ASSERT_EQ(sink.frames.size(), 2u);
  ASSERT_EQ(sink.frames[1].ranges.size(), 1u);
  EXPECT_EQ(sink.frames[1].ranges[0].first, kBase + 16);
}

// The file walk hands over runs of packets lying one after the other: any
// split into runs (also runs holding PES starts, which the walk itself
// never makes, and a packet whose PES header is damaged) gives the frames
// and packet ranges of the packets taken one by one.
TEST(TsChnStream, RunsOfPacketsGiveWhatSinglePacketsGive) {
  struct Case {
    uint32_t kind;
    uint32_t encodeType;
    uint16_t pid;
  };
  const Case cases[] = {{FRAME_TYPE_VIDEO, ENCODE_TYPE_H264, 0x100}, {FRAME_TYPE_AUDIO, ENCODE_TYPE_AAC, 0x101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pid);
    const std::vector<Packet> packets = PacketsOf("ts/h264_aac.ts", c.pid);
    ASSERT_GT(packets.size(), 10u);
    Bytes laid;
    // A run is read from one pointer, so the packets must lie in a single buffer without gaps.
    for (const Packet& p : packets) laid.insert(laid.end(), p.begin(), p.end());
    // A PES start whose header cannot be read.
    laid[5 * 188 + 1] |= 0x40;
    // Byte 4 is either the first byte of the PES start code or the adaptation length; 0xFF spoils
    // both, as neither a start code nor a 188-byte packet allows it.
    laid[5 * 188 + 4] = 0xFF;
    const auto count = static_cast<uint32_t>(packets.size());
    // run 0: one packet a call, each placed by the caller.
    const auto feed = [&](uint32_t run) {
      CRecordingSink sink;
      CTsChnStream stream(1, c.pid, 0);
      sink.stream = &stream;
      stream.SetStreamInfo(c.kind, c.encodeType, &sink);
      const TimeInfo time{};
      // Run 0 still has to advance by one packet, hence the max.
      for (uint32_t k = 0; k < count; k += std::max(run, 1u)) {
        const uint8_t* at = laid.data() + size_t{k} * 188;
        // Positions are byte offsets above 4 GiB. A single packet covers first to first + 187,
        // while a run passes only its first position and the stream must derive the others in
        // steps of 188.
        const int64_t first = int64_t{k} * 188 + (int64_t{1} << 32);
        if (run == 0) {
          EXPECT_EQ(stream.InputPacketWithIndex(c.pid, at, 188, &time, first, first + 187), 0);
        } else {
          // The last run may be short: 16 packets in runs of 7 go in as 7, 7 and 2.
          EXPECT_EQ(stream.InputRunWithIndex(c.pid, at, std::min(run, count - k), &time, first), 0);
        }
      }
      stream.Flush();
      return sink.frames;
    };
    const std::vector<Seen> single = feed(0);
    ASSERT_GT(single.size(), 2u);
    // Run 1 sends single packets through the run call, and count sends everything in one call.
    for (const uint32_t run : {1u, 2u, 7u, 64u, count}) {
      SCOPED_TRACE(run);
      const std::vector<Seen> runs = feed(run);
      ASSERT_EQ(runs.size(), single.size());
      for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].body, single[i].body);
        EXPECT_EQ(Val(runs[i].info.framesubtype), Val(single[i].info.framesubtype));
        EXPECT_EQ(Val(runs[i].info.timestamp), Val(single[i].info.timestamp));
        ASSERT_EQ(runs[i].ranges.size(), single[i].ranges.size());
        for (size_t r = 0; r < runs[i].ranges.size(); ++r) {
          EXPECT_EQ(runs[i].ranges[r].first, single[i].ranges[r].first);
          EXPECT_EQ(runs[i].ranges[r].last, single[i].ranges[r].last);
        }
      }
    }
  }
}

TEST(TsChnStream, RefusesPacketsThatAreNotItsOwn) {
  CRecordingSink sink;
  CTsChnStream stream(1, 0x100, 0);
  stream.SetStreamInfo(FRAME_TYPE_AUDIO, ENCODE_TYPE_AAC, &sink);
  // A bare header for PID 0x100 with neither the payload nor the adaptation flag set; it is
  // accepted with result 0, even with a null time.
  Packet p(188, 0);
  p[0] = 0x47;
  p[1] = 0x01;
  struct Case {
    uint16_t pid;
    const uint8_t* data;
    int32_t len;
    int result;
  };
  // A foreign PID, null data and any tested length other than 188 are each refused with 6,
  // including 204, the size of packets with parity bytes.
  const Case cases[] = {{0x100, p.data(), 188, 0}, {0x101, p.data(), 188, 6}, {0x100, nullptr, 188, 6},
                        {0x100, p.data(), 187, 6}, {0x100, p.data(), 204, 6}};
  for (const Case& c : cases) EXPECT_EQ(stream.InputPacket(c.pid, c.data, c.len, nullptr), c.result);
}

TEST(TsChnStream, UpdateChangesCodecAndDropsWhatWasGathered) {
  const std::vector<Packet> all = PacketsOf("ts/h264_aac.ts", 0x100);
  struct Case {
    const char* name;
    uint32_t kind;
    int32_t encodeType;
    size_t flushed;  // frames at the flush after the update
  };
  const Case cases[] = {
      {"same codec keeps the picture", FRAME_TYPE_VIDEO, ENCODE_TYPE_H264, 1},
      {"another codec drops it", FRAME_TYPE_VIDEO, ENCODE_TYPE_H265, 0},
      {"another kind drops it", FRAME_TYPE_AUDIO, ENCODE_TYPE_AAC, 0},
      {"an unknown kind drops it", 7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingSink sink;
    CTsChnStream stream(1, 0x100, 0);
    stream.SetStreamInfo(FRAME_TYPE_VIDEO, ENCODE_TYPE_H264, &sink);
    const TimeInfo time{};
    // One packet completes no picture, so a frame in the sink can only come from the flush and
    // shows whether Update kept the gathered data.
    stream.InputPacket(0x100, all[0].data(), 188, &time);
    stream.Update(c.kind, c.encodeType);
    stream.Flush();
    EXPECT_EQ(sink.frames.size(), c.flushed);
  }
}

}  // namespace
}  // namespace Quenor::Zolmar

namespace Quenor::Zolmar {
namespace {

// PES packets of bytes that never start a picture, then real pictures: the
// first real picture is found within what was gathered (the test for a
// picture start looks only at new bytes each time) and the rest follow.
TEST(TsChnStream, PicturesAfterDataThatNeverStartsOneAreFound) {
  const std::vector<Packet> clean = PacketsOf("ts/h264_aac.ts", 0x100);
  ASSERT_FALSE(clean.empty());
  const std::vector<Seen> expected = FeedPid(FRAME_TYPE_VIDEO, ENCODE_TYPE_H264, clean, true);
  std::vector<Packet> packets;
  for (uint32_t i = 0; i < 3000; ++i) {
    Packet p(188, 0x5A);
    // A payload-only video PES start on PID 0x100 with a wrapping continuity counter, length 0
    // (unbounded) and no PTS. These 13 bytes leave 175 of 0x5A, which cannot form a 00 00 01 start
    // code.
    const uint8_t head[] = {0x47, 0x41, 0x00, static_cast<uint8_t>(0x10 | (i & 15)), 0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0};
    std::copy(head, head + sizeof head, p.begin());
    packets.push_back(p);
  }
  packets.insert(packets.end(), clean.begin(), clean.end());
  const std::vector<Seen> got = FeedPid(FRAME_TYPE_VIDEO, ENCODE_TYPE_H264, packets, true);
  ASSERT_EQ(got.size(), expected.size());
  const Bytes& first = got[0].body;
  // The filler may be delivered in front of the first picture, so its body can be longer than
  // expected and only its tail is compared.
  ASSERT_GE(first.size(), expected[0].body.size());
  EXPECT_TRUE(std::equal(expected[0].body.begin(), expected[0].body.end(),
                         first.end() - static_cast<std::ptrdiff_t>(expected[0].body.size())));
  // From the second picture on no filler remains, so the bodies must match exactly.
  for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i].body, expected[i].body) << i;
}

}  // namespace
}  // namespace Quenor::Zolmar
