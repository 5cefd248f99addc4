// Shared by the H.264 and H.265 tests: committed sample streams cut into
// access units at their delimiters, and the ffprobe references beside them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "Osmelt/Log.h"
#include "fixtures/TestData.h"

// Own namespace: other suites of this program keep helpers of the same names.
namespace ZolmarTest::H26x {

inline std::vector<uint8_t> ReadSample(const std::string& name) {
  std::ifstream in(ZolmarTest::DataPath(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Offsets of the 00 00 01 start codes, found by a plain loop.
inline std::vector<size_t> StartCodes(const std::vector<uint8_t>& s) {
  std::vector<size_t> out;
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      out.push_back(i);
    }
  }
  return out;
}

// The stream cut before each NAL unit for which isDelimiter(header byte) holds.
template <typename Pred>
std::vector<std::vector<uint8_t>> SplitAt(const std::vector<uint8_t>& s, Pred isDelimiter) {
  std::vector<size_t> cuts;
  for (size_t p : StartCodes(s)) {
    if (isDelimiter(s[p + 3])) {
      cuts.push_back(p > 0 && s[p - 1] == 0 ? p - 1 : p);
    }
  }
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const size_t end = i + 1 < cuts.size() ? cuts[i + 1] : s.size();
    out.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(cuts[i]), s.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

// Every NAL unit of the stream, from its start code to the next one.
inline std::vector<std::vector<uint8_t>> SplitNalUnits(const std::vector<uint8_t>& s) {
  return SplitAt(s, [](uint8_t) { return true; });
}

// The FrameInfo fields the elementary-stream parsers write, copied out of the
// packed record so that assertions can bind to them.
struct Picture {
  uint32_t framesubtype;
  uint32_t rate;
  uint32_t width;
  uint32_t height;
  uint32_t picturestructure;
  uint32_t bitdepth;
};

inline Picture PictureOf(const Quenor::Zolmar::FrameInfo& f) {
  return {f.framesubtype, f.rate, f.width, f.height, f.picturestructure, f.bitdepth};
}

struct RefFrame {
  uint32_t width;
  uint32_t height;
  uint32_t subtype;  // 0 I, 1 P, 2 B
};

// The frames.csv reference (byte position, width, height, pict_type, ...),
// already in decode order.
inline std::vector<RefFrame> ReadRefFrames(const std::string& name) {
  std::ifstream in(ZolmarTest::DataPath(name));
  std::vector<RefFrame> out;
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string pos, width, height, type;
    std::getline(fields, pos, ',');
    std::getline(fields, width, ',');
    std::getline(fields, height, ',');
    std::getline(fields, type, ',');
    out.push_back({static_cast<uint32_t>(std::stoul(width)), static_cast<uint32_t>(std::stoul(height)),
                   type == "I" ? 0u : type == "P" ? 1u : 2u});
  }
  return out;
}

// The stream.txt reference: key=value pairs separated by '|'.
inline std::map<std::string, std::string> ReadRefStream(const std::string& name) {
  std::ifstream in(ZolmarTest::DataPath(name));
  std::string line;
  std::getline(in, line);
  std::map<std::string, std::string> out;
  std::stringstream fields(line);
  std::string field;
  while (std::getline(fields, field, '|')) {
    const size_t eq = field.find('=');
    out[field.substr(0, eq)] = field.substr(eq + 1);
  }
  return out;
}

// A committed sample cut into access units before each NAL unit whose
// header byte isDelimiter holds for, beside its frame reference.
struct SampleUnits {
  std::vector<std::vector<uint8_t>> units;
  std::vector<RefFrame> refs;
};

template <typename Pred>
SampleUnits ReadSampleUnits(const std::string& base, const std::string& extension, Pred isDelimiter) {
  return {SplitAt(ReadSample(base + extension), isDelimiter), ReadRefFrames(base + ".frames.csv")};
}

// Each access unit parsed in turn by one parser gives the sub-type and size
// of its reference frame and the stream's rate; more(unit, i, picture)
// checks what the codec adds.
template <class Parser, class More>
void ExpectUnitsMatchTheReference(Parser& parser, const SampleUnits& sample, uint32_t rate, More more) {
  for (size_t i = 0; i < sample.units.size() && i < sample.refs.size(); ++i) {
    SCOPED_TRACE("access unit " + std::to_string(i));
    std::vector<uint8_t> unit = sample.units[i];
    Quenor::Zolmar::FrameInfo frame{};
    EXPECT_EQ(parser.Parse(unit.data(), static_cast<uint32_t>(unit.size()), &frame), 0);
    const Picture picture = PictureOf(frame);
    EXPECT_EQ(picture.framesubtype, sample.refs[i].subtype);
    EXPECT_EQ(picture.width, sample.refs[i].width);
    EXPECT_EQ(picture.height, sample.refs[i].height);
    EXPECT_EQ(picture.rate, rate);
    more(unit, i, picture);
  }
}

// The stream fed NAL unit by NAL unit, as a raw stream parser feeds it: how
// many units start a frame, and how many of the delimiters (the units whose
// header byte isDelimiter holds for) are frame boundaries.
struct NalByNal {
  size_t starts = 0;
  size_t boundaries = 0;
};

template <class Parser, typename Pred>
NalByNal FeedNalByNal(const std::vector<uint8_t>& stream, Pred isDelimiter) {
  Parser parser;
  NalByNal counts;
  for (auto& nal : SplitNalUnits(stream)) {
    Quenor::Zolmar::FrameInfo frame{};
    const uint32_t length = static_cast<uint32_t>(nal.size());
    parser.Parse(nal.data(), length, &frame);
    counts.starts += parser.IsFrameStart(nal.data(), length) ? 1 : 0;
    if (isDelimiter(nal[nal[2] == 1 ? 3 : 4])) counts.boundaries += parser.IsFrameBoundary(nal.data(), length) ? 1 : 0;
  }
  return counts;
}

// What the library logs at level 3 or below while run() runs.
inline std::string CaptureLog(const std::function<void()>& run) {
  const std::string dir = ZolmarTest::MakeScratchDir("h26x-log");
  const std::string path = dir + "/Trevimo.log";
  const int level = Quenor::getPrintLogLevel();
  Quenor::setLogFilter("-logpath", path.c_str());
  Quenor::setPrintLogLevel(3);
  run();
  Quenor::setPrintLogLevel(level);
  Quenor::setLogFilter("-logpath", (dir + "/closed.log").c_str());  // closes the file
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove_all(dir);
  return text;
}

// A picture and the offsets of its units' 00 00 01, as a caller that knows
// where the units lie lists them.
struct ListedPicture {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> units;
};

// Two parsers fed the same pictures, one searching and one told the units,
// give the same results, write the same records and keep the same state.
template <class Parser>
void ExpectListedAsSearched(const std::vector<ListedPicture>& pictures) {
  Parser searching;
  Parser told;
  for (size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    ListedPicture picture = pictures[i];
    Quenor::Zolmar::FrameInfo searched{};
    Quenor::Zolmar::FrameInfo walked{};
    const uint32_t length = static_cast<uint32_t>(picture.bytes.size());
    EXPECT_EQ(searching.Parse(picture.bytes.data(), length, &searched),
              told.ParseUnits(picture.bytes.data(), length, picture.units.data(),
                              static_cast<uint32_t>(picture.units.size()), &walked));
    EXPECT_EQ(std::memcmp(&searched, &walked, sizeof searched), 0);
    EXPECT_EQ(+searched.framesubtype, +walked.framesubtype);
    EXPECT_EQ(+searched.width, +walked.width);
    EXPECT_EQ(+searched.bitdepth, +walked.bitdepth);
    EXPECT_EQ(+searched.picturestructure, +walked.picturestructure);
  }
}

}  // namespace ZolmarTest::H26x
