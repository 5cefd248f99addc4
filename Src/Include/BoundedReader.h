// The one family of byte readers every parser reads its input through.
//
// Three forms, from the cheapest:
//
// - LoadBE16/24/32/64 and LoadLE16/24/32/64: plain loads from a pointer,
//   unchecked. Use them after one up-front size check of a fixed header
//   ("the 12 header bytes are there"), then read its fields at their offsets.
// - CBoundedReader: a pointer and a length with a position. Every read either
//   fits and advances, or returns 0 (false for the Read* forms), leaves the
//   position where it was and marks the reader failed. The mark stays, so a
//   run of reads needs one check of Ok() at its end; values read in a run that
//   failed are not to be used. Peek* read without moving and never fail the
//   reader; Sub gives a reader over the next bytes, TakeSub the same and moves
//   past them. Nothing is ever read outside [data, data + size).
// - CSeamReader: reads by logical position of a CLogicData, whose bytes may
//   lie in two pieces (the kept tail and the caller's block, or packets). A
//   read inside the current contiguous run is a plain load; one across the
//   seam is gathered byte by byte. Bytes that are not held read as 0, as with
//   GetByte: check Has(pos, n) first, or take Window(pos, n, scratch), a
//   checked reader over the range that points into the input when the range
//   is contiguous and into the caller's scratch otherwise.
//
// A new parser: find its header with the base's span scan, ask the seam
// reader for a Window over the fixed header, read the fields through that
// CBoundedReader (or through Load* after checking its Remaining()), and pass
// payloads on as positions and lengths. Everything here is inline and
// non-virtual; the compiler turns each Load* into one load (and a byte swap
// where the order differs from the machine's).
#pragma once

#include <cstdint>
#include <cstring>

#include "LogicData.h"

namespace Quenor::Zolmar {

constexpr uint8_t LoadU8(const uint8_t* p) { return p[0]; }

constexpr uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

constexpr uint32_t LoadBE24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

constexpr uint32_t LoadBE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

constexpr uint64_t LoadBE64(const uint8_t* p) { return static_cast<uint64_t>(LoadBE32(p)) << 32 | LoadBE32(p + 4); }

// A four-character code ("moov", "RIFF") as LoadBE32 reads its four bytes.
constexpr uint32_t MakeFourCC(const char (&text)[5]) {
  return (uint32_t{static_cast<uint8_t>(text[0])} << 24) | (uint32_t{static_cast<uint8_t>(text[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(text[2])} << 8) | uint32_t{static_cast<uint8_t>(text[3])};
}

constexpr uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint32_t LoadLE24(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

constexpr uint32_t LoadLE32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint64_t LoadLE64(const uint8_t* p) { return LoadLE32(p) | static_cast<uint64_t>(LoadLE32(p + 4)) << 32; }

class CBoundedReader {
 public:
  constexpr CBoundedReader() = default;
  constexpr CBoundedReader(const uint8_t* data, uint32_t size) : m_pData(data), m_uSize(data != nullptr ? size : 0) {}

  uint8_t U8() { return Take<uint8_t, LoadU8, 1>(); }
  uint16_t BE16() { return Take<uint16_t, LoadBE16, 2>(); }
  uint32_t BE24() { return Take<uint32_t, LoadBE24, 3>(); }
  uint32_t BE32() { return Take<uint32_t, LoadBE32, 4>(); }
  uint64_t BE64() { return Take<uint64_t, LoadBE64, 8>(); }
  uint16_t LE16() { return Take<uint16_t, LoadLE16, 2>(); }
  uint32_t LE24() { return Take<uint32_t, LoadLE24, 3>(); }
  uint32_t LE32() { return Take<uint32_t, LoadLE32, 4>(); }
  uint64_t LE64() { return Take<uint64_t, LoadLE64, 8>(); }

  // The same reads into *out, which is left alone when they do not fit.
  bool ReadU8(uint8_t* out) { return TakeInto<uint8_t, LoadU8, 1>(out); }
  bool ReadBE16(uint16_t* out) { return TakeInto<uint16_t, LoadBE16, 2>(out); }
  bool ReadBE32(uint32_t* out) { return TakeInto<uint32_t, LoadBE32, 4>(out); }
  bool ReadLE16(uint16_t* out) { return TakeInto<uint16_t, LoadLE16, 2>(out); }
  bool ReadLE32(uint32_t* out) { return TakeInto<uint32_t, LoadLE32, 4>(out); }

  // Values at offset bytes past the position; 0 when they are not there.
  uint8_t PeekU8(uint32_t offset = 0) const { return Look<uint8_t, LoadU8, 1>(offset); }
  uint16_t PeekBE16(uint32_t offset = 0) const { return Look<uint16_t, LoadBE16, 2>(offset); }
  uint32_t PeekBE24(uint32_t offset = 0) const { return Look<uint32_t, LoadBE24, 3>(offset); }
  uint32_t PeekBE32(uint32_t offset = 0) const { return Look<uint32_t, LoadBE32, 4>(offset); }
  uint64_t PeekBE64(uint32_t offset = 0) const { return Look<uint64_t, LoadBE64, 8>(offset); }
  uint16_t PeekLE16(uint32_t offset = 0) const { return Look<uint16_t, LoadLE16, 2>(offset); }
  uint32_t PeekLE24(uint32_t offset = 0) const { return Look<uint32_t, LoadLE24, 3>(offset); }
  uint32_t PeekLE32(uint32_t offset = 0) const { return Look<uint32_t, LoadLE32, 4>(offset); }
  uint64_t PeekLE64(uint32_t offset = 0) const { return Look<uint64_t, LoadLE64, 8>(offset); }

  bool Skip(uint64_t n) { return Take(n) != nullptr; }
  bool ReadBytes(void* out, uint32_t n) {
    const uint8_t* from = Take(n);
    if (from == nullptr) return false;
    if (n != 0) std::memcpy(out, from, n);
    return true;
  }
  // The next n bytes in place, moving past them; null when they are not
  // there.
  const uint8_t* Take(uint64_t n) {
    if (!Fail(n)) return nullptr;
    const uint8_t* at = m_pData + m_uPosition;
    m_uPosition += static_cast<uint32_t>(n);
    return at != nullptr ? at : kNothing;
  }

  // A reader over the next n bytes; an empty failed one (and this reader
  // failed) when they are not there. Sub stays put, TakeSub moves past them.
  CBoundedReader Sub(uint64_t n) {
    if (!Fail(n)) return Broken();
    return CBoundedReader(m_pData + m_uPosition, static_cast<uint32_t>(n));
  }
  CBoundedReader TakeSub(uint64_t n) {
    CBoundedReader sub = Sub(n);
    if (sub.Ok()) m_uPosition += static_cast<uint32_t>(n);
    return sub;
  }

  // Moves to an absolute position; fails (and stays) when it lies beyond.
  bool Seek(uint64_t position) {
    if (position > m_uSize) {
      m_bFailed = true;
      return false;
    }
    m_uPosition = static_cast<uint32_t>(position);
    return true;
  }
  // Moves to an absolute position, or to the end when it lies beyond.
  void SeekClamped(uint64_t position) {
    m_uPosition = position < m_uSize ? static_cast<uint32_t>(position) : m_uSize;
  }
  void SkipToEnd() { m_uPosition = m_uSize; }

  bool Has(uint64_t n) const { return n <= Remaining(); }
  uint32_t Remaining() const { return m_uSize - m_uPosition; }
  uint32_t Position() const { return m_uPosition; }
  uint32_t Size() const { return m_uSize; }
  const uint8_t* Data() const { return m_pData; }
  const uint8_t* Current() const { return m_pData + m_uPosition; }
  // False once any read, Sub or Seek did not fit.
  bool Ok() const { return !m_bFailed; }

  // An empty reader that has already failed: what a range not held gives.
  static CBoundedReader Broken() {
    CBoundedReader r;
    r.m_bFailed = true;
    return r;
  }

 private:
  // True when n bytes remain; otherwise marks the reader failed.
  bool Fail(uint64_t n) {
    if (Has(n)) return true;
    m_bFailed = true;
    return false;
  }
  template <class T, T (*Load)(const uint8_t*), uint32_t N>
  T Take() {
    if (!Fail(N)) return 0;
    const T value = Load(m_pData + m_uPosition);
    m_uPosition += N;
    return value;
  }
  template <class T, T (*Load)(const uint8_t*), uint32_t N>
  bool TakeInto(T* out) {
    if (!Fail(N)) return false;
    *out = Load(m_pData + m_uPosition);
    m_uPosition += N;
    return true;
  }
  template <class T, T (*Load)(const uint8_t*), uint32_t N>
  T Look(uint32_t offset) const {
    return uint64_t{offset} + N <= Remaining() ? Load(m_pData + m_uPosition + offset) : 0;
  }

  // What an empty reader without data hands out for a take of nothing, so
  // that null always means "not there".
  static constexpr uint8_t kNothing[1] = {};

  const uint8_t* m_pData = nullptr;
  uint32_t m_uSize = 0;
  uint32_t m_uPosition = 0;
  bool m_bFailed = false;
};

class CSeamReader {
 public:
  CSeamReader() = default;
  explicit CSeamReader(CLogicData* input) : m_pInput(input) {}
  // A new input, or the same one after it took new bytes: forgets the run.
  void Reset(CLogicData* input) {
    m_pInput = input;
    m_pRun = nullptr;
    m_uBase = 0;
    m_uLen = 0;
  }

  uint32_t Size() const { return m_pInput != nullptr ? m_pInput->GetSize() : 0; }
  bool Has(uint32_t pos, uint64_t n) const { return pos + n <= Size(); }

  uint8_t At(uint32_t pos) { return Value<uint8_t, LoadU8, 1>(pos); }
  uint16_t BE16(uint32_t pos) { return Value<uint16_t, LoadBE16, 2>(pos); }
  uint32_t BE24(uint32_t pos) { return Value<uint32_t, LoadBE24, 3>(pos); }
  uint32_t BE32(uint32_t pos) { return Value<uint32_t, LoadBE32, 4>(pos); }
  uint64_t BE64(uint32_t pos) { return Value<uint64_t, LoadBE64, 8>(pos); }
  uint16_t LE16(uint32_t pos) { return Value<uint16_t, LoadLE16, 2>(pos); }
  uint32_t LE24(uint32_t pos) { return Value<uint32_t, LoadLE24, 3>(pos); }
  uint32_t LE32(uint32_t pos) { return Value<uint32_t, LoadLE32, 4>(pos); }
  uint64_t LE64(uint32_t pos) { return Value<uint64_t, LoadLE64, 8>(pos); }

  // Copies up to len bytes from pos; fewer at the end of what is held.
  uint32_t Copy(uint32_t pos, uint32_t len, uint8_t* out) {
    uint32_t copied = 0;
    while (copied < len && InRun(pos + copied)) {
      const uint32_t at = pos + copied - m_uBase;
      const uint32_t take = m_uLen - at < len - copied ? m_uLen - at : len - copied;
      std::memcpy(out + copied, m_pRun + at, take);
      copied += take;
    }
    return copied;
  }

  // A checked reader over [pos, pos + len): in place when the range is one
  // run, else copied into scratch (len bytes); a failed empty reader when
  // the range is not all held.
  CBoundedReader Window(uint32_t pos, uint32_t len, uint8_t* scratch) {
    if (!Has(pos, len)) return CBoundedReader::Broken();
    if (len == 0) return CBoundedReader(scratch, 0);
    if (InRun(pos) && m_uLen - (pos - m_uBase) >= len) return CBoundedReader(m_pRun + (pos - m_uBase), len);
    if (Copy(pos, len, scratch) != len) return CBoundedReader::Broken();
    return CBoundedReader(scratch, len);
  }

 private:
  // Makes the run hold pos when pos is held; false when it is not.
  bool InRun(uint32_t pos) {
    if (pos - m_uBase < m_uLen) return true;
    m_uBase = pos;
    m_uLen = 0;
    m_pRun = m_pInput != nullptr ? m_pInput->GetSpan(static_cast<int32_t>(pos), &m_uLen) : nullptr;
    if (m_pRun == nullptr) m_uLen = 0;
    return m_uLen != 0;
  }
  // The load inside the current run is all a walk over the bytes costs; only
  // leaving the run calls out.
  template <class T, T (*Load)(const uint8_t*), uint32_t N>
  T Value(uint32_t pos) {
    const uint32_t at = pos - m_uBase;
    if (at < m_uLen && m_uLen - at >= N) return Load(m_pRun + at);
    return Gather<T, Load, N>(pos);
  }
  template <class T, T (*Load)(const uint8_t*), uint32_t N>
  T Gather(uint32_t pos) {
    if (InRun(pos) && m_uLen - (pos - m_uBase) >= N) return Load(m_pRun + (pos - m_uBase));
    uint8_t bytes[N] = {};
    Copy(pos, N, bytes);
    return Load(bytes);
  }

  CLogicData* m_pInput = nullptr;
  const uint8_t* m_pRun = nullptr;
  uint32_t m_uBase = 0;
  uint32_t m_uLen = 0;
};

}  // namespace Quenor::Zolmar
