// How the fuzz targets turn their bytes into what a parser is given: a
// stream type picked from the types the factory has a parser for, and a
// file on disk for the file parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace ZolmarFuzz {

// Every stream type below 256 the factory function has a parser for.
template <class Parser>
std::vector<uint32_t> TypesWithParser(Parser* (*create)(uint32_t)) {
  std::vector<uint32_t> found;
  for (uint32_t type = 1; type < 256; ++type) {
    std::unique_ptr<Parser> parser(create(type));
    if (parser != nullptr) found.push_back(type);
  }
  return found;
}

// A type with a parser is itself; any other byte picks one.
inline uint32_t PickType(const std::vector<uint32_t>& types, uint8_t b) {
  for (uint32_t type : types) {
    if (type == b) return type;
  }
  return types[b % types.size()];
}

// One input file per fuzzing process (a static of the target's), removed
// when it ends; the random part keeps parallel fuzzing jobs apart.
class CInputFile {
 public:
  CInputFile(const std::string& stem, const std::string& ending)
      : m_path((std::filesystem::temp_directory_path() / (stem + std::to_string(std::random_device{}()) + ending))
                   .string()) {}
  ~CInputFile() {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
  }
  CInputFile(const CInputFile&) = delete;
  CInputFile& operator=(const CInputFile&) = delete;

  const std::string& Path() const { return m_path; }

  // The file becomes these bytes.
  void Write(const uint8_t* data, size_t size) const {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

 private:
  std::string m_path;
};

}  // namespace ZolmarFuzz
