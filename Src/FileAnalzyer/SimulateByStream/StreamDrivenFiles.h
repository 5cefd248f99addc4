// The file parsers that are exactly the file parser base over the matching
// byte-stream parser: raw elementary streams and WAVE files, stored as a
// device or an encoder wrote them.
#pragma once

#include "FileAnalzyer/SimulateByStream/StreamDrivenFile.h"
#include "StreamAnalzyer/RawAudioStream/WavStream.h"
#include "StreamAnalzyer/RawStream/RawH264Stream.h"
#include "StreamAnalzyer/RawStream/RawH265Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG2Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG4Stream.h"
#include "StreamAnalzyer/RawStream/RawSvacStream.h"

namespace Quenor::Zolmar {

using CRawMPEG4File = CStreamDrivenFile<CRawMPEG4Stream>;
using CRawH264File = CStreamDrivenFile<CRawH264Stream>;
using CRawH265File = CStreamDrivenFile<CRawH265Stream>;
using CRawMPEG2File = CStreamDrivenFile<CRawMPEG2Stream>;
using CRawSvacFile = CStreamDrivenFile<CRawSvacStream>;
using CWavFile = CStreamDrivenFile<CWavStream>;

}  // namespace Quenor::Zolmar
