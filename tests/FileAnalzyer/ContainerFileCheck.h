// Checks shared by the tests of the container file parsers (AVI, FLV): every
// frame the parse reported comes back by index as it was reported, and
// files patched on disk after their parse.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "FileHarness.h"
#include "fixtures/QNAVBuilder.h"

namespace ZolmarTest::QNAV {

inline Reported ReadBackFrame(Quenor::Zolmar::IFileAnalzyer& parser, int64_t n, int* rc) {
  Quenor::Zolmar::IndexInfo index{};
  index.fileindex = n;
  Quenor::Zolmar::FrameInfo frame{};
  *rc = parser.GetFrameByIndex(&index, &frame, nullptr);
  return Keep(&index, frame);
}

// Fields, whole frame and body of every reported frame, read back by index
// and through GetOneIndex; one past the last is out of range.
inline void ExpectFramesComeBack(Quenor::Zolmar::IFileAnalzyer& parser, const CCollectingSink& sink,
                                 const std::string& label) {
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    const Reported& want = sink.frames[i];
    int rc = -1;
    const Reported got = ReadBackFrame(parser, static_cast<int64_t>(i), &rc);
    ASSERT_EQ(rc, 0) << label << " frame " << i;
    EXPECT_EQ(DiffFields(got.info, want.info), "") << label << " frame " << i;
    EXPECT_EQ(got.frame, want.frame) << label << " frame " << i;
    EXPECT_EQ(got.body, want.body) << label << " frame " << i;
    Quenor::Zolmar::IndexInfo entry{};
    Quenor::Zolmar::FrameInfo frame{};
    ASSERT_EQ(parser.GetOneIndex(static_cast<uint32_t>(i), &entry, &frame, nullptr), 0) << label;
    EXPECT_EQ(Keep(&entry, frame).body, want.body) << label << " frame " << i;
  }
  int rc = 0;
  ReadBackFrame(parser, static_cast<int64_t>(sink.frames.size()), &rc);
  EXPECT_EQ(rc, sink.frames.empty() ? 14 : 17) << label;
}

inline Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Overwrites bytes of a file in place, as a file changed after its parse.
inline void PatchFile(const std::string& path, uint64_t offset, const Bytes& bytes) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ZolmarTest::QNAV
