/*
 * Turns an encode type number into a newly allocated parser by a linear search of one constant
 * table. Both CreateESParser overloads end in the row's make function and differ in their gate:
 * one asks the row's common flag, the other the caller's accepted list.
 */
#include "ESParse/ESParserTable.h"

#include <algorithm>
#include <new>

#include "ESParse/FLV1ESParser.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "ESParse/JPEGESParser.h"
#include "ESParse/MPEG2ESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "ESParse/SvacESParser.h"
#include "FrameInfo.h"

namespace Quenor::Zolmar {

namespace {

template <class T>
CESParser* Make() {
  return new (std::nothrow) T();
}

struct ParserRow {
  uint32_t encodeType;
  CESParser* (*make)();
  // Read by the one-argument CreateESParser.
  bool common;
};

// FindRow stops at the first match, so a second row with the same encode type would have no
// effect. Several types may share one parser class.
constexpr ParserRow kParsers[] = {
    {ENCODE_TYPE_MPEG4, Make<CMPEG4ESParser>, true},
    {ENCODE_TYPE_H264, Make<CH264ESParser>, true},
    {ENCODE_TYPE_MPEG2, Make<CMPEG2ESParser>, true},
    {ENCODE_TYPE_H265, Make<CH265ESParser>, true},
    {ENCODE_TYPE_SVAC, Make<CSvacESParser>, true},
    {ENCODE_TYPE_SVAC_13, Make<CSvacESParser>, true},
    {ENCODE_TYPE_SORENSON_H263, Make<CFLV1ESParser>, true},
    {ENCODE_TYPE_H264_2, Make<CH264ESParser>, false},
    {ENCODE_TYPE_H264_8, Make<CH264ESParser>, false},
    {ENCODE_TYPE_MJPEG, Make<CJPEGESParser>, false},
};

const ParserRow* FindRow(uint32_t encodeType) {
  for (const ParserRow& row : kParsers) {
    if (row.encodeType == encodeType) return &row;
  }
  return nullptr;
}

}  // namespace

CESParser* CreateESParser(uint32_t encodeType) {
  const ParserRow* row = FindRow(encodeType);
  return row != nullptr && row->common ? row->make() : nullptr;
}

CESParser* CreateESParser(uint32_t encodeType, std::span<const uint32_t> accepted) {
  // The list is checked before the table, and the common flag is not consulted here, so a row
  // marked false can be reached.
  if (std::find(accepted.begin(), accepted.end(), encodeType) == accepted.end()) return nullptr;
  const ParserRow* row = FindRow(encodeType);
  return row != nullptr ? row->make() : nullptr;
}

}  // namespace Quenor::Zolmar
