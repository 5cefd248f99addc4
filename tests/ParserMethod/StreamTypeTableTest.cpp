/*
 * Pins the number tables behind the parsers: a container name gives a stream type, and a stream
 * type gives a parse type. It also checks that both parser factories return null for types they do
 * not serve.
 */
#include "ParserMethod/StreamTypeTable.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ParserMethod/ParserCreator.h"

namespace Quenor::Zolmar {
namespace {

// The lookup is exact: "qnav" and "QNAV " with a space give 0, as unknown names and null do. QNAV
// and QNSTD share 8, so a type does not lead back to one name.
TEST(StreamTypeTable, Names) {
  struct Case {
    const char* name;
    uint32_t type;
  } cases[] = {
      {"QNPT", 3}, {"QNAV", 8},   {"QNSTD", 8},  {"H263", 22},  {"HEVC", 23}, {"QNPS", 31},    {"VOB", 28},
      {"KAER", 148}, {"264DV", 141}, {"MKV", 19}, {"UNKNOWN", 0}, {"qnav", 0}, {"", 0},         {"QNAV ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(StreamTypeFromName(c.name), c.type) << c.name;
  EXPECT_EQ(StreamTypeFromName(nullptr), 0u);
}

TEST(StreamTypeTable, FirstUsersOnManyThreadsAgree) {
  std::vector<std::thread> threads;
  std::vector<uint32_t> seen(8);
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes its own element of a vector sized beforehand, so no lock is needed; i is
    // captured by value because the loop goes on changing it.
    threads.emplace_back([&seen, i] { seen[i] = StreamTypeFromName("HIKPRIV"); });
  }
  for (auto& t : threads) t.join();
  for (uint32_t type : seen) EXPECT_EQ(type, 144u);
}

TEST(StreamTypeTable, ParseTypes) {
  struct Case {
    uint32_t streamType;
    uint32_t parseType;
  } cases[] = {
      {0, 0}, {1, 3}, {5, 1}, {9, 2}, {15, 2}, {22, 3}, {136, 0}, {137, 3}, {146, 3}, {147, 1},
      {148, 0}, {155, 2}, {159, 1}, {160, 0}, {194, 1}, {2, 0}, {255, 0}, {100000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseTypeOfStream(c.streamType), c.parseType) << c.streamType;
}

// A parse type does not promise a parser: 9, 15 and 155 have parse type 2 above, yet no stream
// parser.
TEST(ParserFactories, TypesWithoutParsersGiveNull) {
  for (uint32_t type : {0u, 9u, 15u, 155u, 2u, 300u}) EXPECT_EQ(CParserCreator::CreateStreamAnalzyer(type), nullptr);
  for (uint32_t type : {0u, 20u, 32u, 135u, 147u, 149u, 160u}) EXPECT_EQ(CParserCreator::CreateFileAnalzyer(type), nullptr);
}

}  // namespace
}  // namespace Quenor::Zolmar
