#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "StreamAnalzyer/CodePatternSet.h"

namespace Quenor::Zolmar {
namespace {

// Where every pattern begins 00 00 01 the search skips a 01 without two
// zeros in front of it, but a 01 in the first two bytes may end a prefix
// that began before the span and must still be offered.
size_t ExpectedAnchor(const std::vector<uint8_t>& bytes, size_t from, size_t len) {
  for (size_t i = from; i < len; ++i) {
    if (bytes[i] == 0x01 && (i < 2 || (bytes[i - 1] == 0 && bytes[i - 2] == 0))) return i;
  }
  return len;
}

TEST(CodePatternSet, StartCodePrefixSearchOffersEveryPossibleAnchor) {
  CCodePatternSet set;
  ASSERT_TRUE(set.Assign({{0xFFFFFF1Fu, 0x00000105u}, {0xFFFFFF1Fu, 0x00000101u}}));
  ASSERT_EQ(set.AnchorOffset(), 2u);
  std::mt19937 random(11);
  const uint8_t alphabet[] = {0, 0, 1, 1, 0x65, 0xFF};
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes(1 + random() % 48);
    for (uint8_t& b : bytes) b = alphabet[random() % sizeof(alphabet)];
    for (size_t len = 0; len <= bytes.size(); ++len) {
      for (size_t from = 0; from <= len; ++from) {
        ASSERT_EQ(set.FindAnchor(bytes.data(), from, len), ExpectedAnchor(bytes, from, len))
            << "round " << round << " from " << from << " len " << len;
      }
    }
  }
}

// A pattern that leaves the first byte free has no whole prefix to look
// for: every 01 is offered.
TEST(CodePatternSet, OtherPatternsStillOfferEveryAnchorByte) {
  CCodePatternSet set;
  ASSERT_TRUE(set.Assign({{0x00FFFFFFu, 0x000001E0u}}));
  ASSERT_EQ(set.AnchorOffset(), 2u);
  const std::vector<uint8_t> bytes = {0x12, 0x01, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x01, 0xE0};
  EXPECT_EQ(set.FindAnchor(bytes.data(), 0, bytes.size()), 1u);
  EXPECT_EQ(set.FindAnchor(bytes.data(), 2, bytes.size()), 3u);
  EXPECT_EQ(set.FindAnchor(bytes.data(), 4, bytes.size()), 7u);
}

}  // namespace
}  // namespace Quenor::Zolmar
