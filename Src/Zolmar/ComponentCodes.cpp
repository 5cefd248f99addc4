/*
 * Translates codes through constant tables of pairs searched from the top, so the first match wins
 * in either direction. ToComponent serves the conversions to the host's numbering and ToLibrary
 * the one back; both use the same video and audio tables, so an edit there changes both
 * directions. A code without a row gives a fallback, 0 unless the caller names another. The vendor
 * stream range, negative error codes and the frame status are decided by comparisons instead.
 * There is no mutable state, so the calls need no order and no lock.
 */
#include "Zolmar/ComponentCodes.h"

#include <iterator>

namespace Quenor::Zolmar {

namespace {

struct CodePair {
  uint32_t library;
  uint32_t component;
};

// The component code of library, or fallback.
template <size_t N>
uint32_t ToComponent(const CodePair (&table)[N], uint32_t library, uint32_t fallback = 0) {
  for (const CodePair& pair : table) {
    if (pair.library == library) return pair.component;
  }
  return fallback;
}

// The first library code listed for component: where several library codes
// share one component code, the table lists the preferred one first.
template <size_t N>
uint32_t ToLibrary(const CodePair (&table)[N], uint32_t component) {
  for (const CodePair& pair : table) {
    if (pair.component == component) return pair.library;
  }
  return 0;
}

// Library code 0 is a real entry and becomes 1, so a result of 0 means that the sub-type has no
// row, as for 12. Codes 5 and 6 both become 6.
constexpr CodePair kSubTypes[] = {
    {0, 1},    {1, 2},    {2, 3},    {3, 4},    {4, 5},    {5, 6},    {6, 6},    {7, 8},    {8, 9},
    {9, 10},   {10, 11},  {11, 12},  {13, 14},  {14, 15},  {15, 16},  {16, 24},  {17, 23},  {18, 25},
    {19, 26},  {20, 27},  {21, 28},  {22, 29},  {128, 17}, {129, 18}, {130, 19}, {131, 20}, {132, 21},
    {255, 22},
};

// H.264 has three library labels; the host's code 2 means label 4.
constexpr CodePair kVideoCodecs[] = {
    {1, 1},  {4, 2},  {2, 2},  {8, 2},  {3, 3},   {11, 4},  {12, 5},  {9, 6},   {35, 7},
    {37, 8}, {38, 9}, {39, 10}, {40, 11}, {41, 12}, {129, 13},
};

// Component codes start at 21 here, above the 13 that ends the video table, so no component code
// names both a video and an audio codec.
constexpr CodePair kAudioCodecs[] = {
    {7, 21},  {8, 22},  {9, 23},  {10, 24}, {11, 25}, {12, 26}, {13, 27}, {14, 28}, {15, 29}, {16, 30}, {22, 31},
    {25, 32}, {26, 33}, {27, 34}, {28, 35}, {29, 36}, {30, 37}, {31, 38}, {32, 39}, {33, 40}, {34, 41},
};

constexpr CodePair kStreamTypes[] = {
    {1, 4},   {11, 4},  {3, 1},   {4, 2},   {5, 3},   {7, 7},   {8, 6},   {9, 12},  {10, 13}, {12, 8},
    {14, 11}, {15, 15}, {16, 5},  {17, 10}, {18, 16}, {19, 18}, {21, 21}, {22, 22}, {23, 23}, {24, 19},
    {25, 24}, {26, 25}, {27, 14}, {28, 26},
};
// Both ends belong to the range that passes through unchanged.
constexpr uint32_t kFirstVendorStream = 129;
constexpr uint32_t kLastVendorStream = 153;

constexpr CodePair kErrors[] = {
    {0, 0}, {1, 1}, {2, 2}, {3, 2}, {15, 2}, {4, 3},  {5, 3},  {6, 4},
    {7, 4}, {11, 5}, {8, 6}, {10, 6}, {9, 7}, {12, 8}, {13, 9}, {14, 10},
};

// Rows are grouped by result: 3, then 2, then 1. A second row for the same stream type would never
// be reached.
constexpr CodePair kParseTypes[] = {
    {1, 3},   {3, 3},   {4, 3},   {6, 3},   {7, 3},   {8, 3},   {11, 3},  {12, 3},  {13, 3},  {14, 3},
    {16, 3},  {17, 3},  {18, 3},  {21, 3},  {22, 3},  {23, 3},  {24, 3},  {25, 3},  {26, 3},  {29, 3},
    {31, 3},  {129, 3}, {130, 3}, {131, 3}, {132, 3}, {133, 3}, {134, 3}, {137, 3}, {138, 3}, {139, 3},
    {140, 3}, {141, 3}, {142, 3}, {143, 3}, {144, 3}, {145, 3}, {146, 3}, {150, 3}, {9, 2},   {10, 2},
    {15, 2},  {19, 2},  {27, 2},  {155, 2}, {156, 2}, {5, 1},   {20, 1},  {28, 1},  {30, 1},  {135, 1},
    {147, 1}, {149, 1}, {151, 1}, {152, 1}, {153, 1}, {154, 1}, {157, 1}, {194, 1},
};

// GBK, as hosts of the maker's framework expect.
constexpr const char* kErrorTexts[COMPONENT_ERROR_TEXT_COUNT] = {
    "\xB3\xC9\xB9\xA6",
    "\xCE\xDE\xD0\xA7\xBE\xE4\xB1\xFA",
    "\xC2\xEB\xC1\xF7\xC0\xE0\xD0\xCD\xB2\xBB\xD6\xA7\xB3\xD6\xBD\xE2\xCE\xF6",
    "\xC4\xDA\xB2\xBF\xCF\xDF\xB3\xCC\xB3\xF6\xB4\xED",
    "\xB2\xCE\xCA\xFD\xD3\xD0\xCE\xF3",
    "\xCE\xC4\xBC\xFE\xB4\xF2\xBF\xAA\xB3\xF6\xB4\xED\xA3\xAC\xBF\xC9\xC4\xDC\xD2\xD1\xB1\xBB\xBB\xA5\xB3\xE2\xB4\xF2\xBF\xAA",
    "\xCE\xC4\xBC\xFE\xB6\xC1\xC8\xA1\xB3\xF6\xB4\xED",
    "\xC2\xEB\xC1\xF7\xB8\xF1\xCA\xBD\xD3\xD0\xCE\xF3\xA3\xAC\xCE\xDE\xB7\xA8\xBC\xCC\xD0\xF8\xBD\xE2\xCE\xF6",
    "\xC4\xDA\xB2\xBF\xBB\xBA\xB3\xE5\xD2\xE7\xB3\xF6",
    "\xCF\xB5\xCD\xB3\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3",
};

}  // namespace

uint32_t ComponentFrameType(uint32_t frameType) {
  static constexpr CodePair kFrameTypes[] = {{1, COMPONENT_FRAME_VIDEO}, {2, COMPONENT_FRAME_AUDIO}, {3, COMPONENT_FRAME_DATA}};
  // Unlike the other conversions this one names its fallback: frame type 7 gives 85, not 0.
  return ToComponent(kFrameTypes, frameType, COMPONENT_FRAME_OTHER);
}

uint32_t ComponentFrameSubType(uint32_t subType) { return ToComponent(kSubTypes, subType); }

uint32_t ComponentEncodeType(uint32_t frameType, uint32_t encodeType) {
  // The frame type must pick the table, because library codes overlap: 11 is 4 as video but 25 as
  // audio.
  if (frameType == 1) return ToComponent(kVideoCodecs, encodeType);
  if (frameType == 2) return ToComponent(kAudioCodecs, encodeType);
  return 0;
}

// The kind is 86 or 65 here, not the 1 or 2 that ComponentEncodeType takes. The way back can lose
// detail: library video code 8 becomes 2, and 2 comes back as 4.
uint32_t LibraryEncodeType(uint32_t kind, uint32_t componentCode) {
  if (kind == COMPONENT_FRAME_VIDEO) return ToLibrary(kVideoCodecs, componentCode);
  if (kind == COMPONENT_FRAME_AUDIO) return ToLibrary(kAudioCodecs, componentCode);
  return 0;
}

uint32_t ComponentStreamType(uint32_t streamType) {
  // 129 and 153 come back as they are; 154 falls through to the table, has no row there and gives
  // 0.
  if (streamType >= kFirstVendorStream && streamType <= kLastVendorStream) return streamType;
  return ToComponent(kStreamTypes, streamType);
}

uint32_t ComponentFrameStatus(uint32_t valid) {
  // 6 is held back because the result 6 belongs to library value 11. It ends as 10, like 10
  // itself, 12 and everything from 14 up.
  if (valid <= 9 && valid != 6) return valid;
  if (valid == 11) return 6;
  if (valid == 13) return 11;
  return 10;
}

uint32_t ComponentErrorNumber(int code) {
  // The sign is tested before the cast, which would turn -1 into 4294967295.
  return code < 0 ? COMPONENT_OK : ToComponent(kErrors, static_cast<uint32_t>(code));
}

uint32_t ComponentParseType(uint32_t streamType) { return ToComponent(kParseTypes, streamType); }

const char* ComponentErrorText(uint32_t number) {
  // The bound comes from the table, so number 10 already gives null.
  return number < std::size(kErrorTexts) ? kErrorTexts[number] : nullptr;
}

}  // namespace Quenor::Zolmar
