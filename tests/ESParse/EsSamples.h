// Reading the committed sample streams and their ffprobe reference lists
// (one record per line, "key=value" fields separated by '|').
#pragma once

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

// A heap copy of exactly the given bytes, so the sanitizer sees any read
// past their end.
inline std::vector<uint8_t> ExactCopy(const uint8_t* data, size_t length) {
  return std::vector<uint8_t>(data, data + length);
}

}  // namespace ZolmarTest
