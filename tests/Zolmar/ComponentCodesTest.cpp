// The component numbering: every conversion table, with the values that
// differ from a plain copy and the edges where a table ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Zolmar/ComponentCodes.h"

namespace Quenor::Zolmar {
namespace {

// Checks the conversion functions against tables of expected pairs, including inputs that have no
// counterpart. ExpectAll runs the functions that take one unsigned code; tests with two inputs or
// a signed one loop over a Case struct of their own. Encode types are checked in both directions
// and then as a round trip. A mismatch names its input and does not stop the remaining cases.
struct Conversion {
  uint32_t from;
  uint32_t to;
};

// Takes a plain function pointer, so only conversions with exactly this signature fit.
void ExpectAll(uint32_t (*convert)(uint32_t), const std::vector<Conversion>& cases) {
  for (const Conversion& c : cases) EXPECT_EQ(convert(c.from), c.to) << "from " << c.from;
}

// Anything outside 1 to 3 falls back to 85, not 0. The results 86, 65 and 88 are the kinds that
// LibraryEncodeType takes.
TEST(ComponentCodes, FrameTypes) {
  ExpectAll(&ComponentFrameType, {{1, 86}, {2, 65}, {3, 88}, {0, 85}, {4, 85}, {255, 85}});
}

// Mostly input + 1, with exceptions: 5 and 6 both give 6, 12 gives 0, and 16 and 17 cross over to
// 24 and 23. From 128 to 132 the results are 17 to 21, and 255 gives 22 while its neighbours 254
// and 256 give 0.
TEST(ComponentCodes, FrameSubTypes) {
  ExpectAll(&ComponentFrameSubType, {{0, 1},    {1, 2},    {2, 3},    {3, 4},    {4, 5},    {5, 6},   {6, 6},
                                     {7, 8},    {8, 9},    {9, 10},   {10, 11},  {11, 12},  {12, 0},  {13, 14},
                                     {14, 15},  {15, 16},  {16, 24},  {17, 23},  {18, 25},  {19, 26}, {20, 27},
                                     {21, 28},  {22, 29},  {23, 0},   {127, 0},  {128, 17}, {129, 18}, {130, 19},
                                     {131, 20}, {132, 21}, {133, 0},  {254, 0},  {255, 22}, {256, 0}});
}

TEST(ComponentCodes, EncodeTypesByFrameType) {
  struct Case {
    uint32_t frameType, encodeType, component;
  };
  // The same code means different things per frame type: 13 gives 0 under type 1 but 27 under type
  // 2. Under type 1, the codes 2, 4 and 8 all give 2. Frame types 0 and 3 give 0 here.
  const Case cases[] = {
      {1, 1, 1},    {1, 2, 2},    {1, 4, 2},    {1, 8, 2},   {1, 3, 3},   {1, 11, 4},  {1, 12, 5},
      {1, 9, 6},    {1, 35, 7},   {1, 37, 8},   {1, 41, 12}, {1, 129, 13}, {1, 13, 0},  {1, 46, 0},
      {1, 130, 0},  {1, 7, 0},    {2, 7, 21},   {2, 16, 30}, {2, 13, 27}, {2, 14, 28}, {2, 22, 31},
      {2, 25, 32},  {2, 26, 33},  {2, 31, 38},  {2, 33, 40}, {2, 34, 41}, {2, 17, 0},  {2, 49, 0},
      {2, 1, 0},    {3, 4, 0},    {0, 4, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComponentEncodeType(c.frameType, c.encodeType), c.component)
        << "frame type " << c.frameType << " encode type " << c.encodeType;
  }
}

TEST(ComponentCodes, HostEncodeTypesIntoTheLibraryNumbering) {
  struct Case {
    uint32_t kind, component, library;
  };
  // Kind 86 covers components 1 to 13 and kind 65 covers 21 to 41; 0, 14, 20 and 42 probe just
  // outside. Component 2 has three library codes to choose from and must give 4.
  const Case cases[] = {
      {86, 1, 1},   {86, 2, 4},   {86, 3, 3},   {86, 4, 11}, {86, 5, 12}, {86, 6, 9},  {86, 7, 35},
      {86, 8, 37},  {86, 12, 41}, {86, 13, 129}, {86, 0, 0}, {86, 14, 0}, {86, 21, 0}, {65, 21, 7},
      {65, 30, 16}, {65, 31, 22}, {65, 32, 25}, {65, 41, 34}, {65, 20, 0}, {65, 42, 0}, {65, 2, 0},
      {88, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LibraryEncodeType(c.kind, c.component), c.library) << "kind " << c.kind << " code " << c.component;
  }
  // Every host code comes back as itself.
  for (uint32_t code = 1; code <= 13; ++code) {
    // Starts from the host code because the other direction loses information: library code 2
    // becomes 2 and would return as 4. It also reaches codes 9 to 11, which the table above leaves
    // out, and fails if two host codes share a library code.
    EXPECT_EQ(ComponentEncodeType(1, LibraryEncodeType(86, code)), code) << code;
  }
  for (uint32_t code = 21; code <= 41; ++code) {
    EXPECT_EQ(ComponentEncodeType(2, LibraryEncodeType(65, code)), code) << code;
  }
}

// Several inputs share a result, such as 1 and 11, which both give 4. The samples 129, 140 and 153
// map to themselves, and 154 is already back to 0.
TEST(ComponentCodes, StreamTypes) {
  ExpectAll(&ComponentStreamType,
            {{0, 0},     {1, 4},     {2, 0},     {3, 1},     {4, 2},     {5, 3},     {6, 0},   {7, 7},
             {8, 6},     {9, 12},    {10, 13},   {11, 4},    {12, 8},    {13, 0},    {14, 11}, {15, 15},
             {16, 5},    {17, 10},   {18, 16},   {19, 18},   {20, 0},    {21, 21},   {22, 22}, {23, 23},
             {24, 19},   {25, 24},   {26, 25},   {27, 14},   {28, 26},   {29, 0},    {31, 0},  {128, 0},
             {129, 129}, {140, 140}, {153, 153}, {154, 0},   {156, 0},   {160, 0},   {194, 0}});
}

// Here the fallback is 10: 6, 12, 17 and 255 all land on it, while 11 gives 6 and 13 gives 11.
TEST(ComponentCodes, FrameStatus) {
  ExpectAll(&ComponentFrameStatus, {{0, 0},  {1, 1},   {2, 2},  {3, 3},  {4, 4},  {5, 5},  {6, 10},  {7, 7},
                                    {8, 8},  {9, 9},   {10, 10}, {11, 6}, {12, 10}, {13, 11}, {17, 10},
                                    {255, 10}});
}

TEST(ComponentCodes, ErrorNumbers) {
  struct Case {
    // Signed, unlike the codes ExpectAll passes, so that -1 can be tested.
    int code;
    uint32_t number;
  };
  // Codes fold into groups: 2, 3 and 15 all give 2. Codes 16, 17 and -1 give 0, the same number as
  // code 0, so the number alone does not tell them apart.
  const Case cases[] = {{0, 0},  {1, 1},  {2, 2},  {3, 2},  {15, 2}, {4, 3},  {5, 3},  {6, 4},  {7, 4},  {11, 5},
                        {8, 6},  {10, 6}, {9, 7},  {12, 8}, {13, 9}, {14, 10}, {16, 0}, {17, 0}, {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(ComponentErrorNumber(c.code), c.number) << "code " << c.code;
}

// Neighbours can differ, so a range check would not do: 147 to 151 give 1, 0, 1, 3, 1.
TEST(ComponentCodes, ParseTypes) {
  ExpectAll(&ComponentParseType, {{0, 0},   {1, 3},   {2, 0},   {3, 3},   {5, 1},   {6, 3},   {7, 3},   {8, 3},
                                  {9, 2},   {10, 2},  {11, 3},  {15, 2},  {19, 2},  {20, 1},  {21, 3},  {26, 3},
                                  {27, 2},  {28, 1},  {29, 3},  {30, 1},  {31, 3},  {32, 0},  {129, 3}, {134, 3},
                                  {135, 1}, {136, 0}, {137, 3}, {146, 3}, {147, 1}, {148, 0}, {149, 1}, {150, 3},
                                  {151, 1}, {154, 1}, {155, 2}, {156, 2}, {157, 1}, {158, 0}, {159, 0}, {160, 0},
                                  {194, 1}});
}

// Spelled as byte escapes so that the source file's encoding cannot alter them. Number 10, which
// ComponentErrorNumber gives for code 14, has no text, so callers must expect null.
TEST(ComponentCodes, ErrorTextsAreTheGbkTexts) {
  EXPECT_STREQ(ComponentErrorText(0), "\xB3\xC9\xB9\xA6");
  EXPECT_STREQ(ComponentErrorText(4), "\xB2\xCE\xCA\xFD\xD3\xD0\xCE\xF3");
  EXPECT_STREQ(ComponentErrorText(9), "\xCF\xB5\xCD\xB3\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3");
  EXPECT_EQ(ComponentErrorText(10), nullptr);
}

}  // namespace
}  // namespace Quenor::Zolmar
