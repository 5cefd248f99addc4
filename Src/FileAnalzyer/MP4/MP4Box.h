// What every MP4 reader shares: the box header and the search for a box by
// its type, the descriptor lengths of an esds box, the codec tables from
// container codes to encode types, and the turn of length-prefixed NAL
// units into start-code form. Fixed fields are read with the Load* forms of
// the bounded reader family once their box is known to hold them; walks over
// variable records go through a CBoundedReader.
//
// The readers locate a child with FindBox (a byte search for its type inside
// the parent's bytes) and use a box's own size only to limit how far they
// read and how far the caller moves on; every such size is checked against
// the bytes of the parent before it is used.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "BoundedReader.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

constexpr uint32_t kBoxHeaderSize = 8;

// Offset of the size field of the first box of the given type inside buf:
// the first 4-byte window equal to the type, minus 4. -1 when len is below
// 4, when no window matches, or when the first match starts before offset 4.
int32_t FindBox(uint32_t type, const uint8_t* buf, int32_t len);

// The MPEG-4 descriptor size at the reader's position: up to 4 bytes of 7
// bits each, continuing while the top bit is set. The reader moves by one per
// byte; at its end the value read so far is the answer.
uint32_t ReadDescriptorLength(CBoundedReader* reader);

// Container codes to encode types; 0 for a code not listed.
uint32_t VideoFourCCToEncodeType(uint32_t fourcc);
uint32_t AudioFourCCToEncodeType(uint32_t fourcc);
uint32_t WaveFormatTagToMP4EncodeType(uint32_t tag);
uint32_t AudioObjectTypeToEncodeType(uint32_t objectType);
uint32_t VideoObjectTypeToEncodeType(uint32_t objectType);

// One sample-table box (stts, stss, stsc, stsz, stco, co64) opened for its
// entries: the box size and the entry count checked, in 64 bits, against
// the bytes the box really has. A box claiming more than available is read
// only as far as whole entries are there.
struct TableBox {
  const uint8_t* entries;
  uint32_t count;
  uint32_t size;  // what the caller moves on by
};

// Where a sample-table reader logs from.
struct TableLog {
  const char* source;
  const char* function;
  const char* error;  // the count does not fit
};

// false when the box is too short for its header or its count does not fit
// its bytes (logged); the caller then moves on by available and keeps no
// table.
bool OpenTable(const uint8_t* box, uint32_t available, uint32_t header, uint32_t countOffset, uint32_t width,
               const TableLog& log, TableBox* out);

// Replaces entries with room for count of them (one at least, so that an
// empty table still reads as a table and not as a missing one); false, and
// no table, when memory runs out (logged), and the caller then moves on by
// available.
template <typename Entry>
bool AllocTableEntries(std::unique_ptr<Entry[]>& entries, uint32_t count, const TableLog& log) {
  entries.reset();
  entries.reset(new (std::nothrow) Entry[count == 0 ? 1 : count]);
  if (entries == nullptr) {
    ZM_LOG(2, log.source, log.function, "alloc memory failed\xA3\xA1\n");
    return false;
  }
  return true;
}

// MPEG-1 audio whose layer is settled from the first bytes of each frame.
constexpr uint32_t ENCODE_TYPE_MPEG1_AUDIO_UNSETTLED = 129;

// The NAL unit types met by LengthPrefixToStartCode, bit n for type n, read
// both ways: as H.264 (low 5 bits of the unit's first byte) and as H.265
// (its bits 6 to 1).
struct NalTypesSeen {
  uint64_t h264 = 0;
  uint64_t h265 = 0;
};

// Overwrites, in place, each 4-byte big-endian length in [begin, end) with
// the start code 00 00 00 01 and moves past its NAL unit. false, with the
// rest left as it was, when a length is 0 or reaches past end: such a
// sample cannot be handed out as start-code units. seen, when given, gets
// the type of every unit converted.
bool LengthPrefixToStartCode(uint8_t* begin, uint8_t* end, NalTypesSeen* seen = nullptr);

// True when a sequence parameter set is among the length-prefixed H.264 NAL
// units at the start of buf; a length that reaches past buf ends the search.
bool HasH264CodecInfo(const uint8_t* buf, uint32_t len);

}  // namespace Quenor::Zolmar
