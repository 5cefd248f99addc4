/*
 * Exercises CPacket as a growable byte buffer whose copies and views can share memory. Filled
 * makes a packet from text and Text reads it back, so the tests can compare contents as strings.
 */
#include "Osmelt/Packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Quenor::Memory {
namespace {

CPacket Filled(const std::string& text) {
  CPacket packet(static_cast<uint32_t>(text.size()));
  EXPECT_TRUE(packet.putBuffer(text.data(), static_cast<uint32_t>(text.size())));
  return packet;
}

std::string Text(const CPacket& packet) {
  return std::string(reinterpret_cast<const char*>(packet.getBuffer()), packet.size());
}

TEST(Packet, EmptyIsInvalid) {
  CPacket empty;
  EXPECT_FALSE(empty.valid());
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.getBuffer(), nullptr);
  CPacket room(0);
  EXPECT_TRUE(room.valid());
}

struct ViewCase {
  uint32_t offset;
  uint32_t length;
  const char* expected;
};

TEST(Packet, ViewsOutliveTheirSource) {
  // Ranges past the end are cut short, not refused: offset 8 with length 50 in ten bytes gives
  // "89", and offsets 10 and 20 give empty views.
  const ViewCase cases[] = {{0, 10, "0123456789"}, {3, 4, "3456"}, {9, 1, "9"},
                            {8, 50, "89"},         {10, 5, ""},    {20, 5, ""}};
  for (const ViewCase& c : cases) {
    CPacket view;
    {
      CPacket source = Filled("0123456789");
      view = CPacket(source, c.offset, c.length);
    }
    EXPECT_EQ(Text(view), c.expected) << c.offset << "+" << c.length;
    CPacket viewOfView(view, 0, view.size());
    EXPECT_EQ(Text(viewOfView), c.expected);
  }
}

TEST(Packet, WritingIntoSharedMemoryLeavesTheOthersAlone) {
  CPacket source = Filled("abcdef");
  // head sees only "ab" of the shared bytes, so an append made in place would overwrite the "cd"
  // of source.
  CPacket head(source, 0, 2);
  ASSERT_TRUE(head.putBuffer("XY", 2));
  EXPECT_EQ(Text(head), "abXY");
  EXPECT_EQ(Text(source), "abcdef");
  CPacket copy = source;
  ASSERT_TRUE(copy.resize(0));
  ASSERT_TRUE(copy.putBuffer("zz", 2));
  EXPECT_EQ(Text(copy), "zz");
  EXPECT_EQ(Text(source), "abcdef");
}

TEST(Packet, GrowsAndResizes) {
  CPacket packet(4);
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    char byte = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(packet.putBuffer(&byte, 1));
    expected += byte;
  }
  EXPECT_EQ(Text(packet), expected);
  // The packet holds 1000 bytes here, and the last of the two that resize adds must read 0.
  ASSERT_TRUE(packet.resize(1002));
  EXPECT_EQ(packet.getBuffer()[1001], 0);
  ASSERT_TRUE(packet.resize(3));
  EXPECT_EQ(Text(packet), "abc");
}

}  // namespace
}  // namespace Quenor::Memory
