// What every fuzz target checks of a frame it is handed: each region the
// record names is read in full, so a stale pointer or a length past its
// storage shows up under the sanitizers; a region that reaches into the
// host's block lies inside it; and the body lies inside the frame's bytes
// wherever the format does not keep it apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FrameInfo.h"
#include "Osmelt/Packet.h"

namespace ZolmarFuzz {

using namespace Quenor::Zolmar;

inline volatile uint32_t g_nTouched = 0;

// Names the broken frame before the fuzzer records its input.
[[noreturn]] inline void Fault(const char* what, const FrameInfo& f) {
  std::fprintf(stderr, "frame of stream type %u, kind %u, encode type %u, status %u, data %u, body %u: %s\n",
               f.streamtype, f.frametype, f.encodetype, f.valid, f.framedatalen, f.framebodylen, what);
  std::abort();
}

// Records that name lengths without bytes on purpose: the record of a magic
// met out of place, which names the length of what it skips; a file's frame
// that reaches beyond the end of the file, whose bytes are not there to hand
// out; and Tdwy's 48-byte kind-0 record, which is reported by its lengths
// only and is no media frame.
inline bool LengthsOnly(const FrameInfo& f) {
  if (f.valid == PARSE_STATUS_UNKNOWN_SYNC || f.valid == PARSE_STATUS_BEYOND_EOF) return true;
  return f.streamtype == STREAM_TYPE_TDWY && f.frametype == FRAME_TYPE_NONE;
}

// A region of the frame f: read in full; one that reaches into the host's
// block lies inside it. A length without bytes is a fault, but for the
// records above and where the caller says the bytes are not handed out
// with the record (frames of packet input carry them as packets; an index
// entry read without its frame has none).
inline void CheckRegion(const FrameInfo& f, const char* name, const uint8_t* p, size_t n, const uint8_t* block,
                        size_t blockLen, bool bytesElsewhere = false) {
  if (p == nullptr) {
    if (n != 0 && !LengthsOnly(f) && !bytesElsewhere) Fault(name, f);
    return;
  }
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i];
  g_nTouched = g_nTouched + sum;
  if (n == 0 || block == nullptr) return;
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto from = reinterpret_cast<uintptr_t>(block);
  const bool overlaps = at < from + blockLen && at + n > from;
  if (overlaps && (at < from || at + n > from + blockLen)) Fault(name, f);
}

// Program and transport streams hand out the container bytes as the frame and
// the gathered elementary stream as the body; Kaer frames are the whole
// packets with the payloads gathered from them copied right behind, and the
// vendor's length-prefixed H.264 frames (from Star containers and ASF files)
// are followed by their units rebuilt in start-code form; AVI gives AAC its
// ADTS header in a copy of its own.
inline bool BodyKeptApart(const FrameInfo& f) {
  switch (f.streamtype) {
    case STREAM_TYPE_PS:
    case STREAM_TYPE_TS:
    case STREAM_TYPE_QNPS:
    case STREAM_TYPE_HIKPS:
      return true;
    case STREAM_TYPE_KAER:
    case STREAM_TYPE_LIYUAN:
    case STREAM_TYPE_ASF:
      return f.framebody == f.framedata + f.framedatalen;
    case STREAM_TYPE_AVI:
      return f.frametype == FRAME_TYPE_AUDIO && f.encodetype == ENCODE_TYPE_AAC;
    default:
      return false;
  }
}

inline void CheckFrame(const FrameInfo& f, const FrameExtInfo& e, const uint8_t* block, size_t blockLen,
                       bool bytesElsewhere = false) {
  CheckRegion(f, "framedata", f.framedata, f.framedatalen, block, blockLen, bytesElsewhere);
  CheckRegion(f, "framebody", f.framebody, f.framebodylen, block, blockLen, bytesElsewhere);
  CheckRegion(f, "auxdata", f.auxdata, f.auxdatalen, block, blockLen);
  for (uint32_t i = 0; f.packetlist != nullptr && i < f.packetcount; ++i) {
    CheckRegion(f, "packet", f.packetlist[i].getBuffer(), f.packetlist[i].size(), nullptr, 0);
  }
  if (f.framebodylen != 0 && f.framebody != nullptr && !BodyKeptApart(f)) {
    const auto body = reinterpret_cast<uintptr_t>(f.framebody);
    const auto data = reinterpret_cast<uintptr_t>(f.framedata);
    if (body < data || body + f.framebodylen > data + f.framedatalen) Fault("body outside the frame", f);
  }
  CheckRegion(f, "signature", e.digtalsignatureencdecptr, e.digtalsignatureencdeclen, block, blockLen);
  CheckRegion(f, "tag B0", e.tagb0data, e.tagb0len, block, blockLen);
  CheckRegion(f, "tag B1", e.tagb1data, e.tagb1len, block, blockLen);
}

}  // namespace ZolmarFuzz
