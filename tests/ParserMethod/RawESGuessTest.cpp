/*
 * Checks that the raw stream guess names a codec from the start codes it sees, and names none when
 * a needed code is short or a foreign one turns up. Byte lists are built from bare code values and
 * run through Feed, which plays the part of the judge; the codec number is then read with Guess. A
 * guess object keeps what it has seen, so separate checks use separate objects.
 */
#include "ParserMethod/RawESGuess.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quenor::Zolmar {
namespace {

// Feeds bytes the way the judge does: every window, and the byte after each
// 00 00 01.
void Feed(CRawESGuess& guess, const std::vector<uint8_t>& bytes) {
  // All ones, so no start code can match before three real bytes are in. For 00 00 01 67 the
  // window ends as 0x00000167, which masks to 0x100.
  uint32_t window = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    window = (window << 8) | b;
    guess.OnWindow(window);
    if ((window & 0xFFFFFF00u) == 0x100u) guess.OnStartCodeByte(b);
  }
}

std::vector<uint8_t> StartCodes(std::initializer_list<uint8_t> codes) {
  std::vector<uint8_t> bytes;
  // The two 0x55 bytes stand for payload and part a code of 0x00 from the zeros of the next
  // prefix.
  for (uint8_t code : codes) bytes.insert(bytes.end(), {0x00, 0x00, 0x01, code, 0x55, 0x55});
  return bytes;
}

struct GuessCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t type;
};

TEST(RawESGuess, GuessesFromStartCodes) {
  const GuessCase cases[] = {
      {"mpeg-4 headers then VOPs", StartCodes({0xB0, 0xB5, 0x00, 0x20, 0xB6, 0xB6, 0xB6, 0xB6}), 21},
      {"mpeg-4 with too few VOPs", StartCodes({0xB0, 0xB5, 0x00, 0x20, 0xB6, 0xB6, 0xB6}), 0},
      {"mpeg-4 with a foreign code", StartCodes({0xB0, 0xB5, 0x00, 0x20, 0xB6, 0xB6, 0xB6, 0xB6, 0x67}), 0},
      {"h264 parameter sets and slices", StartCodes({0x67, 0x68, 0x65, 0x41, 0x41, 0x41, 0x41}), 22},
      {"h264 with one slice too few", StartCodes({0x67, 0x68, 0x65, 0x41, 0x41, 0x41}), 0},
      {"h264 after a system code", StartCodes({0xBA, 0x67, 0x68, 0x65, 0x41, 0x41, 0x41, 0x41}), 0},
      {"h265 parameter sets and slices", StartCodes({0x40, 0x42, 0x44, 0x26, 0x02, 0x02, 0x02, 0x02, 0x02}), 23},
      {"h265 without a picture set", StartCodes({0x40, 0x42, 0x26, 0x02, 0x02, 0x02, 0x02, 0x02}), 0},
      {"mpeg-2 sequence and pictures", StartCodes({0xB3, 0xB5, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x02, 0x03}), 25},
      {"mpeg-2 with a group of VOPs", StartCodes({0xB3, 0xB5, 0x00, 0x01, 0x02, 0x03, 0xB6}), 0},
  };
  for (const GuessCase& c : cases) {
    CRawESGuess guess;
    Feed(guess, c.bytes);
    EXPECT_EQ(guess.Guess(), c.type) << c.name;
  }
}

TEST(RawESGuess, RisingSlicesRuleOutTheNalCodecsForGood) {
  CRawESGuess guess;
  // Slices 1 to 6 within a picture, but no sequence header: not MPEG-2 video
  // either, yet the run marks the data as MPEG-2-like.
  Feed(guess, StartCodes({0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
  EXPECT_EQ(guess.Guess(), 0u);
  EXPECT_TRUE(guess.Mpeg2SliceFlag());
  // Without that run, 67 68 65 and four 41 give 22 in the table above; here even five 41 leave the
  // guess at 0, since the same object is fed.
  Feed(guess, StartCodes({0x67, 0x68, 0x65, 0x41, 0x41, 0x41, 0x41, 0x41}));
  EXPECT_EQ(guess.Guess(), 0u);
}

}  // namespace
}  // namespace Quenor::Zolmar
