// Reading the committed sample streams and their ffprobe reference lists
// (one record per line, "key=value" fields separated by '|').
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/TestData.h"

namespace ZolmarTest {

using RefRecord = std::map<std::string, std::string>;

inline std::vector<uint8_t> ReadSample(const std::string& name) {
  std::ifstream in(DataPath(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<RefRecord> ReadRefs(const std::string& name) {
  std::ifstream in(DataPath(name));
  std::vector<RefRecord> records;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    RefRecord record;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|')) {
      const auto eq = field.find('=');
      if (eq != std::string::npos) record[field.substr(0, eq)] = field.substr(eq + 1);
    }
    records.push_back(record);
  }
  return records;
}

inline uint32_t RefU32(const RefRecord& r, const std::string& key) {
  return static_cast<uint32_t>(std::stoul(r.at(key)));
}

// "30000/1001" and the like, rounded to whole frames per second.
inline uint32_t RefRoundedRate(const RefRecord& r, const std::string& key) {
  const std::string& text = r.at(key);
  const auto slash = text.find('/');
  const double num = std::stod(text.substr(0, slash));
  const double den = slash == std::string::npos ? 1.0 : std::stod(text.substr(slash + 1));
  return static_cast<uint32_t>(num / den + 0.5);
}

struct RefFrame {
  uint32_t pos;
  uint32_t size;
  char pictType;  // I, P, B or S
  uint32_t width;
  uint32_t height;
};

// The frames of a ".frames.txt" list in stream order (ffprobe lists them in
// display order).
inline std::vector<RefFrame> ReadFramesInStreamOrder(const std::string& name) {
  std::vector<RefFrame> frames;
  for (const RefRecord& r : ReadRefs(name)) {
    frames.push_back({RefU32(r, "pkt_pos"), RefU32(r, "pkt_size"), r.at("pict_type").at(0), RefU32(r, "width"),
                      RefU32(r, "height")});
  }
  std::sort(frames.begin(), frames.end(), [](const RefFrame& a, const RefFrame& b) { return a.pos < b.pos; });
  return frames;
}

// Sub-type the video parsers report for an ffprobe picture type; S-VOPs are
// predicted pictures.
inline uint32_t SubTypeOf(char pictType) {
  switch (pictType) {
    case 'I':
      return 0;
    case 'B':
      return 2;
    default:
      return 1;
  }
}

// A heap copy of exactly the given bytes, so the sanitizer sees any read
// past their end.
inline std::vector<uint8_t> ExactCopy(const uint8_t* data, size_t length) {
  return std::vector<uint8_t>(data, data + length);
}

}  // namespace ZolmarTest
