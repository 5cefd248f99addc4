#include "StreamAnalzyer/Company/FixedHeaderStreams.h"

#include <algorithm>
#include <cstring>

#include "BoundedReader.h"
#include "LogicData.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {
namespace {

constexpr CodePattern Exactly(uint32_t word) { return {0xFFFFFFFFu, word}; }

// The header window always holds the format's header bytes, so a text at a
// fixed offset inside them is compared in place.
bool TextAt(const CBoundedReader& header, uint32_t offset, const char* text, uint32_t length) {
  return header.Has(uint64_t{offset} + length) && std::memcmp(header.Data() + offset, text, length) == 0;
}

FixedFrame Damage() {
  FixedFrame f;
  f.outcome = FixedFrame::Outcome::Damage;
  return f;
}

// A frame of dataLength bytes, the first headerLength of them its header.
FixedFrame Frame(uint64_t headerLength, uint64_t dataLength) {
  FixedFrame f;
  f.headerLength = headerLength;
  f.dataLength = dataLength;
  return f;
}

}  // namespace

// 16 bytes: the body length at 4.
CDvrStream::CDvrStream()
    : CFixedHeaderStream({STREAM_TYPE_DVR, 16, 4, false}, {Exactly(0x10000902), Exactly(0x90000902)},
                         {Exactly(0x10000902), Exactly(0x90000902), Exactly(0x11000902), Exactly(0x11100902)}) {}

FixedFrame CDvrStream::ReadHeader(CBoundedReader header, uint32_t, FrameInfo*) {
  return Frame(16, uint64_t{header.PeekLE32(4)} + 16);
}

// H.264: 24 bytes, big-endian: kind at 14, time stamp in tens of
// milliseconds at 15, seconds since 1970 at 16, body length at 20.
// MPEG-4: 16 bytes: kind at 13, body length (16 bits) at 14.
CDaliStream::CDaliStream()
    : CFixedHeaderStream({STREAM_TYPE_DALI, 24, 4, false}, {Exactly(0x55AAAA55), Exactly(MakeFourCC("DALI"))},
                         {Exactly(0x55AAAA55)}) {}

FixedFrame CDaliStream::ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) {
  if (sync == MakeFourCC("DALI")) {
    if (TextAt(header, 0, "DALI264", 7)) m_nTagCodec = kFixedCodecH264;
    if (TextAt(header, 0, "DALIMP4", 7)) m_nTagCodec = kFixedCodecMPEG4;
    FixedFrame tag;
    tag.outcome = FixedFrame::Outcome::Skip;
    tag.dataLength = 7;
    return tag;
  }
  FixedFrame f;
  if (m_nTagCodec == kFixedCodecH264) {
    if (header.PeekU8(14) > 1) return Damage();
    SetFrameDateTime(frame, Time64ToTimeInfo(header.PeekBE32(16)));
    frame->timestamp = header.PeekU8(15) * 10u;
    f = Frame(24, uint64_t{header.PeekBE32(20)} + 24);
  } else {
    if (header.PeekU8(13) > 1) return Damage();
    f = Frame(16, uint64_t{header.PeekBE16(14)} + 16);
  }
  f.codec = m_nTagCodec;
  return f;
}

uint32_t CDaliStream::EndSearchHeaderLength() { return m_nTagCodec == kFixedCodecH264 ? 24 : 16; }

// 22 bytes: kind at 4 (1 or 2 video, 8 audio), L at 14; the frame is L + 18
// bytes. Stream header: 19 bytes, video frame rate at 10, audio sample rate
// at 12.
CHengYiStream::CHengYiStream()
    : CFixedHeaderStream({STREAM_TYPE_HENGYI, 22, 4, false}, {Exactly(0x000001C7)}, {Exactly(0x000001C7)},
                         {Exactly(0x000001C6), Exactly(0x000001C7)}) {}

int CHengYiStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return CFixedHeaderStream::ParseData(input, sink);
  if (!m_bStarted && !FindStreamHeader(input)) return 0;
  return CFixedHeaderStream::ParseData(input, sink);
}

CFixedHeaderStream::InnerEnd CHengYiStream::IsInnerEnd(uint32_t) { return InnerEnd::End; }

bool CHengYiStream::FindStreamHeader(CLogicData* input) {
  constexpr uint32_t kStreamHeaderSize = 19;
  const int64_t size = input->GetSize();
  InnerEnd kind = InnerEnd::None;
  const int64_t at = FindWord(input, 0, size, &kind);
  if (at < 0) {
    KeepTail(input, std::max<int64_t>(size - 3, 0));
    return false;
  }
  CSeamReader seam(input);
  const auto pos = static_cast<uint32_t>(at);
  if (seam.BE32(pos) == 0x000001C6) {
    if (!seam.Has(pos, kStreamHeaderSize)) {
      KeepTail(input, pos);
      return false;
    }
    m_nVideoRate = seam.LE16(pos + 10);
    m_nSampleRate = seam.LE16(pos + 12);
  }
  m_bStarted = true;
  return true;
}

FixedFrame CHengYiStream::ReadHeader(CBoundedReader header, uint32_t, FrameInfo* frame) {
  const uint8_t kind = header.PeekU8(4);
  if (kind != 1 && kind != 2 && kind != 8) return Damage();
  FixedFrame f = Frame(22, uint64_t{header.PeekLE32(14)} + 18);
  if (kind == 8) {
    f.frametype = FRAME_TYPE_AUDIO;
    f.audioCounter = true;
    frame->samplespersec = m_nSampleRate;
    frame->channels = 1;
    frame->bitspersample = 16;
  } else {
    f.rateBeforeKeyRule = m_nVideoRate;
  }
  return f;
}

// 44 bytes: L at 4 (the frame is L + 12 bytes), width, height and frame rate
// (16 bits) at 22, 24 and 28, time stamp at 36.
CHuangHeStream::CHuangHeStream()
    : CFixedHeaderStream({STREAM_TYPE_HUANGHE, 44, 4, false}, {Exactly(0x0000010B), Exactly(0x0000010E)},
                         {Exactly(0x0000010B), Exactly(0x0000010E)}) {}

FixedFrame CHuangHeStream::ReadHeader(CBoundedReader header, uint32_t, FrameInfo* frame) {
  FixedFrame f = Frame(44, uint64_t{header.PeekLE32(4)} + 12);
  frame->timestamp = header.PeekLE32(36);
  f.sizeFromHeader = true;
  f.width = header.PeekLE16(22);
  f.height = header.PeekLE16(24);
  f.rateBeforeKeyRule = header.PeekLE16(28);
  return f;
}

// 88 bytes: time stamp at 4, kind at 12 (16 audio), video length at 20,
// audio length at 24, "LAUNCHDIGITAL" at 28 when a 60-byte extension
// follows the 28 bytes, "H264" at 48, width and height at 56 and 58.
CLangChiStream::CLangChiStream()
    : CFixedHeaderStream({STREAM_TYPE_LANGCHI, 88, 4, false}, {Exactly(0x000001B3)}, {Exactly(0x000001B3)}) {}

FixedFrame CLangChiStream::ReadHeader(CBoundedReader header, uint32_t, FrameInfo* frame) {
  frame->timestamp = header.PeekLE32(4);
  if (header.PeekLE32(12) == 16) {
    FixedFrame f = Frame(28, uint64_t{header.PeekLE32(24)} + 28);
    f.frametype = FRAME_TYPE_AUDIO;
    f.audioCounter = true;
    return f;
  }
  const uint64_t headerLength = TextAt(header, 28, "LAUNCHDIGITAL", 13) ? 88 : 28;
  FixedFrame f = Frame(headerLength, uint64_t{header.PeekLE32(20)} + headerLength);
  if (TextAt(header, 48, "H264", 4)) f.codec = kFixedCodecH264;
  f.sizeFromHeader = true;
  f.width = header.PeekLE16(56);
  f.height = header.PeekLE16(58);
  return f;
}

// "00dc" and 16 bytes: chunk size S at 4 (the frame is S + 8 bytes), time
// stamp at 8, frame rate (16 bits) at 14.
CLvffStream::CLvffStream()
    : CFixedHeaderStream({STREAM_TYPE_LVFF, 16, 4, false}, {Exactly(MakeFourCC("00dc"))},
                         {Exactly(MakeFourCC("00dc"))}) {}

FixedFrame CLvffStream::ReadHeader(CBoundedReader header, uint32_t, FrameInfo* frame) {
  FixedFrame f = Frame(16, uint64_t{header.PeekLE32(4)} + 8);
  frame->timestamp = header.PeekLE32(8);
  // Every frame states its own rate: it holds over the key frame's.
  f.rateAfterKeyRule = header.PeekLE16(14);
  return f;
}

// "00dc" (I, 168-byte header) or "01dc" (P, 64-byte header), "H264" at 4;
// the frame ends at the next "00dc", "01dc" or "03wb".
CMdvrxStream::CMdvrxStream()
    : CFixedHeaderStream({STREAM_TYPE_MDVRX, 168, 4, false},
                         {Exactly(MakeFourCC("00dc")), Exactly(MakeFourCC("01dc"))},
                         {Exactly(MakeFourCC("00dc")), Exactly(MakeFourCC("01dc")), Exactly(MakeFourCC("03wb"))},
                         {Exactly(MakeFourCC("00dc")), Exactly(MakeFourCC("01dc")), Exactly(MakeFourCC("03wb"))}) {}

CFixedHeaderStream::InnerEnd CMdvrxStream::IsInnerEnd(uint32_t) { return InnerEnd::End; }

FixedFrame CMdvrxStream::ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) {
  const bool key = sync == MakeFourCC("00dc");
  const uint64_t headerLength = key ? 168 : 64;
  FixedFrame f = Frame(headerLength, 0);
  frame->framesubtype = key ? FRAME_SUBTYPE_I : FRAME_SUBTYPE_P;
  // The end is searched behind the header, and never before offset 100.
  f.endSearchFrom = std::max<uint64_t>(100, headerLength);
  if (m_nCodec == kFixedCodecNone && TextAt(header, 4, "H264", 4)) f.codec = kFixedCodecH264;
  return f;
}

// 24 bytes: 1 at 0 and at 4, L at 16, kind at 21 (5, 23 or 8 video, 0
// audio).
CPu8000Stream::CPu8000Stream()
    : CFixedHeaderStream({STREAM_TYPE_PU8000, 24, 8, false}, {Exactly(0x01000000)}, {Exactly(0x01000000)}) {}

bool CPu8000Stream::FindFrameEnd(CLogicData*, uint32_t, FrameInfo*) { return true; }

// The header behind the frame must begin with 1 and 1, as the judge reads it.
bool CPu8000Stream::FollowedByFrame(CSeamReader& seam, uint32_t next) {
  return !seam.Has(next, 8) || (seam.LE32(next) == 1 && seam.LE32(next + 4) == 1);
}

FixedFrame CPu8000Stream::ReadHeader(CBoundedReader header, uint32_t, FrameInfo*) {
  if (header.PeekLE32(4) != 1) return Damage();
  FixedFrame f = Frame(24, uint64_t{header.PeekLE32(16)} + 24);
  switch (header.PeekU8(21)) {
    case 5: case 23: case 8: f.frametype = FRAME_TYPE_VIDEO; break;
    case 0: f.frametype = FRAME_TYPE_AUDIO; break;
    default: f.frametype = FRAME_TYPE_NONE; break;
  }
  return f;
}

// 32 bytes: L at 4, kind at 15 (1 video).
CSanliStream::CSanliStream()
    : CFixedHeaderStream({STREAM_TYPE_SANLI, 32, 4, false}, {Exactly(0x000D5354)}, {Exactly(0x000D5354)}) {}

FixedFrame CSanliStream::ReadHeader(CBoundedReader header, uint32_t, FrameInfo*) {
  if (header.PeekU8(15) != 1) return Damage();
  return Frame(32, uint64_t{header.PeekLE32(4)} + 32);
}

// 00 00 00 02: video, 32 bytes, sequence at 12, time stamp at 16, L at 20.
// 00 01 A0 00: 320 bytes of G.711 A-law. 00 01 16 00: a 48-byte record.
// A frame waits for the next word, so video and audio records need 4 bytes
// more than their length.
CTdwyStream::CTdwyStream()
    : CFixedHeaderStream({STREAM_TYPE_TDWY, 32, 4, true},
                         {Exactly(0x00000002), Exactly(0x00011600), Exactly(0x0001A000)},
                         {Exactly(0x00000002), Exactly(0x00011600), Exactly(0x0001A000),
                          Exactly(MakeFourCC("FEOF"))}) {}

FixedFrame CTdwyStream::ReadHeader(CBoundedReader header, uint32_t sync, FrameInfo* frame) {
  if (sync == 0x0001A000) {
    FixedFrame f = Frame(4, 324);
    f.needLength = 328;
    f.frametype = FRAME_TYPE_AUDIO;
    frame->encodetype = ENCODE_TYPE_G711A;
    frame->samplespersec = 8000;
    frame->bitspersample = 16;
    frame->channels = 1;
    return f;
  }
  if (sync == 0x00011600) {
    FixedFrame f = Frame(4, 48);
    f.frametype = FRAME_TYPE_NONE;
    f.noPointers = true;
    return f;
  }
  const uint32_t length = header.PeekLE32(20);
  FixedFrame f = Frame(32, uint64_t{length} + 32);
  f.needLength = uint64_t{length} + 36;
  frame->frameseq = header.PeekLE32(12);
  frame->timestamp = header.PeekLE32(16);
  f.seqFromHeader = true;
  return f;
}

// "JVS" and any byte, then 4 bytes: 8 bytes of header.
CZwsjStream::CZwsjStream()
    : CFixedHeaderStream({STREAM_TYPE_ZWSJ, 8, 4, false}, {{0xFFFFFF00u, 0x4A565300u}},
                         {{0xFFFFFF00u, 0x4A565300u}}, {{0xFFFFFF00u, 0x4A565300u}, Exactly(MakeFourCC("SKIP"))}) {}

CFixedHeaderStream::InnerEnd CZwsjStream::IsInnerEnd(uint32_t code) {
  return code == MakeFourCC("SKIP") ? InnerEnd::Damage : InnerEnd::End;
}

FixedFrame CZwsjStream::ReadHeader(CBoundedReader, uint32_t, FrameInfo*) {
  FixedFrame f = Frame(8, 0);
  f.endSearchFrom = 8;
  return f;
}

}  // namespace Quenor::Zolmar
