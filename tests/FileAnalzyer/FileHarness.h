// What a file parser reports, kept with copies of the bytes its records point
// to (the pointers die with the call), and the stream-mode frames of the
// same bytes to hold them against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/IndexList.h"
#include "FrameInfo.h"
#include "ParserInterface.h"
#include "fixtures/QNAVBuilder.h"

namespace ZolmarTest::QNAV {

struct Reported {
  Quenor::Zolmar::IndexInfo index{};
  Quenor::Zolmar::FrameInfo info{};
  Bytes frame;
  Bytes body;
};

Reported Keep(const Quenor::Zolmar::IndexInfo* index, const Quenor::Zolmar::FrameInfo& info);

class CCollectingSink : public Quenor::Zolmar::IIndexCallBack {
 public:
  int OnFrameIndex(Quenor::Zolmar::IndexInfo* index, Quenor::Zolmar::FrameInfo* frame,
                   Quenor::Zolmar::FrameExtInfo* ext) override;
  int OnFileInfo(Quenor::Zolmar::FileInfo* info) override;

  std::vector<Reported> frames;
  std::vector<Quenor::Zolmar::FileInfo> summaries;
};

// Parses the file at path whole (sliceLength < 0) or as a slice.
int ParsePath(Quenor::Zolmar::IFileAnalzyer& parser, const std::string& path, CCollectingSink& sink,
              int64_t sliceStart = 0, int64_t sliceLength = -1);

// Frames of the stream parser fed the bytes whole, then flushed.
std::vector<Reported> StreamFrames(const Bytes& bytes, uint32_t keyType = 0, const Bytes& key = {});

// Empty when the records agree in every field but the pointers; else the
// first field that differs.
std::string DiffFields(const Quenor::Zolmar::FrameInfo& a, const Quenor::Zolmar::FrameInfo& b);

template <typename T>
T Val(T value) {
  return value;
}

}  // namespace ZolmarTest::QNAV
