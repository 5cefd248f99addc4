// Frames, index entries and file summaries as the component interface hands
// them out: text keys with 64-bit values in the component numbering.
#pragma once

#include <cstdint>

#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/IndexList.h"
#include "FrameInfo.h"
#include "Zolmar/ZolmarComponent.h"

namespace Quenor::Zolmar {

// Writes the keys of every record given (each may be null) into map; a key
// already there takes the new value. The result leads to the frame's bytes
// (empty without a frame). Throws what the map throws when memory is short.
CZolmarDataImpl FrameToKeyMap(const FrameInfo* frame, const FrameExtInfo* ext, const IndexInfo* index,
                              const FileInfo* file, ZolmarKeyMap& map);
// Nothing for a null summary.
void FileInfoToKeyMap(const FileInfo* file, ZolmarKeyMap& map);
// prefix followed by n in decimal.
flex_string MakeNumberedKey(const char* prefix, uint32_t n);
// 0, or 6 for a null record.
int FillComponentFrameInfo(const FrameInfo* frame, ComponentFrameInfo* info);

}  // namespace Quenor::Zolmar
