// The file parsers that are exactly the file parser base over the matching
// byte-stream parser: raw elementary streams, WAVE files and the recordings
// of the fixed-header vendor formats, stored as a device or an encoder wrote
// them.
#pragma once

#include "FileAnalzyer/SimulateByStream/StreamDrivenFile.h"
#include "StreamAnalzyer/Company/FixedHeaderStreams.h"
#include "StreamAnalzyer/Company/HikPrivateStream.h"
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
using CHengYiFile = CStreamDrivenFile<CHengYiStream>;
using CHuangHeFile = CStreamDrivenFile<CHuangHeStream>;
using CLangChiFile = CStreamDrivenFile<CLangChiStream>;
using CTdwyFile = CStreamDrivenFile<CTdwyStream>;
using CDaliFile = CStreamDrivenFile<CDaliStream>;
using CLvffFile = CStreamDrivenFile<CLvffStream>;
using CMdvrxFile = CStreamDrivenFile<CMdvrxStream>;
using CPu8000File = CStreamDrivenFile<CPu8000Stream>;
using CDvrFile = CStreamDrivenFile<CDvrStream>;
using CZwsjFile = CStreamDrivenFile<CZwsjStream>;
using CSanliFile = CStreamDrivenFile<CSanliStream>;
using CHikPrivateFile = CStreamDrivenFile<CHikPrivateStream>;

}  // namespace Quenor::Zolmar
