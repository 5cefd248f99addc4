/*
 * Maps format names to stream type numbers, and stream type numbers to the kinds of parsing on
 * offer, from two constant tables. Names are looked up in a map built from the first table on
 * first use; types are searched for row by row in the second. The two lookups chain: "HEVC" gives
 * 23, and 23 gives 3. Both answer 0 when they find no row, so neither can fail in another way.
 */
#include "ParserMethod/StreamTypeTable.h"

#include <cstring>
#include <map>
#include <string>

namespace Quenor::Zolmar {

namespace {

struct NamedType {
  const char* name;
  uint32_t type;
};

// Several names may share one type: "3GP", "MOV" and "MP4" all give 15, so a type cannot be turned
// back into one name.
constexpr NamedType kNames[] = {
    {"QNPT", 3},      {"NEW", 4},      {"HB", 5},         {"RAW", 11},      {"AUDIO", 6},     {"CGI", 16},
    {"SVC", 13},      {"QNSTD", 8},    {"QNAV", 8},       {"RTP", 20},      {"WAV", 17},      {"AVI", 14},
    {"ASF", 9},       {"WMV", 9},      {"3GP", 15},       {"MOV", 15},      {"MP4", 15},      {"MKV", 19},
    {"FLV", 18},      {"MPEG2", 25},   {"MPEG4", 21},     {"H263", 22},     {"H264", 22},     {"AVC", 22},
    {"H265", 23},     {"HEVC", 23},    {"SVAC", 26},      {"PSSTD", 7},     {"TSSTD", 12},    {"QNPS", 31},
    {"PS", 7},        {"TS", 12},      {"VOB", 28},       {"RM", 30},       {"RMVB", 30},     {"HENGYI", 129},
    {"HUANGHE", 130}, {"LANGCHI", 131}, {"TDWY", 132},    {"DALI", 133},    {"LVFF", 134},    {"H3C", 135},
    {"FENGDA", 136},  {"IFV", 140},    {"MDVRX", 137},    {"PU8000", 138},  {"DVR", 139},     {"ZWSJ", 142},
    {"SANLI", 143},   {"264DV", 141},  {"HIKPS", 145},    {"HIKPRIV", 144}, {"STAR", 146},    {"LIYUAN", 147},
    {"KAER", 148},
};
// The row count is fixed here, so a row added or lost by accident stops the build; change the
// number together with the table.
static_assert(sizeof kNames / sizeof kNames[0] == 55);

struct ParseType {
  uint32_t streamType;
  uint32_t parseType;
};

// The rows need not be in order, as 194 before 159 shows; a search that relies on sorting would
// not work here.
constexpr ParseType kParseTypes[] = {
    {1, 3},   {3, 3},   {4, 3},   {5, 1},   {6, 3},   {7, 3},   {8, 3},   {9, 2},   {10, 2},  {11, 3},
    {12, 3},  {13, 3},  {14, 3},  {15, 2},  {16, 3},  {17, 3},  {18, 3},  {19, 2},  {20, 1},  {21, 3},
    {22, 3},  {23, 3},  {24, 3},  {25, 3},  {26, 3},  {27, 2},  {28, 1},  {29, 3},  {30, 1},  {31, 3},
    {129, 3}, {130, 3}, {131, 3}, {132, 3}, {133, 3}, {134, 3}, {135, 1}, {136, 0}, {137, 3}, {138, 3},
    {139, 3}, {140, 3}, {141, 3}, {142, 3}, {143, 3}, {144, 3}, {145, 3}, {146, 3}, {147, 1}, {149, 1},
    {150, 3}, {151, 1}, {152, 1}, {153, 1}, {154, 1}, {155, 2}, {156, 3}, {157, 1}, {158, 1}, {194, 1},
    {159, 1},
};
static_assert(sizeof kParseTypes / sizeof kParseTypes[0] == 61);

// Built once, completely, by its first user (a function-local static is
// initialised under the compiler's own lock); only read afterwards.
const std::map<std::string, uint32_t>& NameTable() {
  static const std::map<std::string, uint32_t> table = [] {
    std::map<std::string, uint32_t> rows;
    // emplace keeps the first row of a name, so a later row with the same name would have no
    // effect.
    for (const NamedType& row : kNames) rows.emplace(row.name, row.type);
    return rows;
  }();
  return table;
}

}  // namespace

uint32_t StreamTypeFromName(const char* name) {
  // The null test must come first, because strcmp and the std::string built for the lookup both
  // need a real string.
  if (name == nullptr || std::strcmp(name, "UNKNOWN") == 0) return 0;
  const auto& table = NameTable();
  auto found = table.find(name);
  return found == table.end() ? 0 : found->second;
}

uint32_t ParseTypeOfStream(uint32_t streamType) {
  for (const ParseType& row : kParseTypes) {
    if (row.streamType == streamType) return row.parseType;
  }
  // A type without a row is answered like a row that holds 0, such as 136.
  return 0;
}

}  // namespace Quenor::Zolmar
