// The two parser factories: a stream type to a new parser object.
//
// A format whose parser has not been written yet has a row without a maker,
// and the factory answers null for it as for any unknown type. Giving the row
// its class (and the include) is all a new parser needs.
#include <cstddef>
#include <new>

#include "FileAnalzyer/AAC/AACFile.h"
#include "FileAnalzyer/ASF/ASFFile.h"
#include "FileAnalzyer/IFV/IfvFile.h"
#include "FileAnalzyer/MP3/MP3File.h"
#include "FileAnalzyer/MP4/MP4File.h"
#include "FileAnalzyer/SimulateByStream/AVIFile.h"
#include "FileAnalzyer/SimulateByStream/FLVFile.h"
#include "FileAnalzyer/SimulateByStream/KaerFile.h"
#include "FileAnalzyer/SimulateByStream/QNAVFile.h"
#include "FileAnalzyer/SimulateByStream/QNOldFile.h"
#include "FileAnalzyer/SimulateByStream/QNPSFile.h"
#include "FileAnalzyer/SimulateByStream/StarFile.h"
#include "FileAnalzyer/SimulateByStream/StreamDrivenFiles.h"
#include "FileAnalzyer/SimulateByStream/YTAVFile.h"
#include "FileAnalzyer/PS/PSFile.h"
#include "FileAnalzyer/TS/TSFile.h"
#include "ParserInterface.h"
#include "ParserMethod/ParserCreator.h"
#include "StreamAnalzyer/AACStream/AACStream.h"
#include "StreamAnalzyer/AVIStream/AVIStream.h"
#include "StreamAnalzyer/Company/CrearoStream.h"
#include "StreamAnalzyer/Company/DongYangStream.h"
#include "StreamAnalzyer/Company/FixedHeaderStreams.h"
#include "StreamAnalzyer/Company/H3cStream.h"
#include "StreamAnalzyer/Company/HBStreamV30.h"
#include "StreamAnalzyer/Company/HikPrivateStream.h"
#include "StreamAnalzyer/Company/HikPsStream.h"
#include "StreamAnalzyer/Company/IfvStream.h"
#include "StreamAnalzyer/Company/KaerStream.h"
#include "StreamAnalzyer/Company/LanXingStream.h"
#include "StreamAnalzyer/Company/LiyuanStream.h"
#include "StreamAnalzyer/Company/SsavStream.h"
#include "StreamAnalzyer/Company/StarStream.h"
#include "StreamAnalzyer/Company/StarStreamEx.h"
#include "StreamAnalzyer/Company/XGZTStream.h"
#include "StreamAnalzyer/FLVStream/FlvStream.h"
#include "StreamAnalzyer/MP4VOD/MP4VODStream.h"
#include "StreamAnalzyer/MPEG-2/PSStream.h"
#include "StreamAnalzyer/MPEG-2/TSStream.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"
#include "StreamAnalzyer/Maker/QNOldStream.h"
#include "StreamAnalzyer/Maker/YTAVStream.h"
#include "StreamAnalzyer/RTP/RTPStream.h"
#include "StreamAnalzyer/RawAudioStream/RawAudioStream.h"
#include "StreamAnalzyer/RawAudioStream/WavStream.h"
#include "StreamAnalzyer/RawStream/RawH264Stream.h"
#include "StreamAnalzyer/RawStream/RawH265Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG2Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG4Stream.h"
#include "StreamAnalzyer/RawStream/RawSvacStream.h"

namespace Quenor::Zolmar {

namespace {

// Turns a class name into a plain function, so that a constexpr table can hold its address. Every
// instantiation has the same signature, because the new object is returned as a pointer to the
// stream interface; a class that does not derive from it fails to compile here.
template <class Parser>
IStreamAnalzyer* MakeStream() {
  // When memory is short, nothrow makes this null instead of throwing, so the caller sees the same
  // answer as for an unknown type. It covers the allocation alone: an exception from the
  // constructor itself would still pass through.
  return new (std::nothrow) Parser();
}

// The same for the file interface. The two makers stay separate because their return types differ,
// which also keeps a file class out of the stream table at compile time.
template <class Parser>
IFileAnalzyer* MakeFile() {
  return new (std::nothrow) Parser();
}

// One entry of the stream table. The maker may be null: the type is then listed, but the lookup
// answers as if it were not.
struct StreamRow {
  uint32_t type;
  IStreamAnalzyer* (*make)();
};

// The member names have to match those of the stream row, since the lookup is one template that
// reads type and make from either.
struct FileRow {
  uint32_t type;
  IFileAnalzyer* (*make)();
};

// clang-format off
constexpr StreamRow kStreamParsers[] = {
    {1, &MakeStream<CRawMPEG4Stream>},   {7, &MakeStream<CPSStream>},
    {8, MakeStream<CQNAVStream>},         {12, &MakeStream<CTSStream>},
    {14, &MakeStream<CAVIStream>},     {17, &MakeStream<CWavStream>},
    {18, &MakeStream<CFlvStream>},     {20, &MakeStream<CRTPStream>},
    {21, &MakeStream<CRawMPEG4Stream>},  {22, &MakeStream<CRawH264Stream>},
    {23, &MakeStream<CRawH265Stream>},   {25, &MakeStream<CRawMPEG2Stream>},
    {26, &MakeStream<CRawSvacStream>},   {31, &MakeStream<CPSStream>},
    {32, &MakeStream<CRawAudioStream>},  {129, &MakeStream<CHengYiStream>},
    {130, &MakeStream<CHuangHeStream>},  {131, &MakeStream<CLangChiStream>},
    {132, &MakeStream<CTdwyStream>},     {133, &MakeStream<CDaliStream>},
    {134, &MakeStream<CLvffStream>},     {135, &MakeStream<CH3cStream>},
    {137, &MakeStream<CMdvrxStream>},    {138, &MakeStream<CPu8000Stream>},
    {139, &MakeStream<CDvrStream>},      {140, &MakeStream<CIfvStream>},
    {142, &MakeStream<CZwsjStream>},     {143, &MakeStream<CSanliStream>},
    {144, &MakeStream<CHikPrivateStream>}, {145, &MakeStream<CHikPsStream>},
    {146, &MakeStream<CStarStream>},      {147, &MakeStream<CLiyuanStream>},
    {148, &MakeStream<CKaerStream>},     {149, &MakeStream<CSsavStream>},
    {150, MakeStream<CYTAVStream>},        {152, &MakeStream<CStarStreamEx>},
    {153, &MakeStream<CDongYangStream>}, {154, &MakeStream<CCrearoStream>},
    {156, &MakeStream<CAACStream>},      {157, &MakeStream<CXGZTStream>},
    {158, &MakeStream<CHBStreamV30>},    {159, &MakeStream<CLanXingStream>},
    {160, &MakeStream<CMP4VODStream>},   {194, &MakeStream<CQNOldStream>},
};

// The numbers are shared with the stream table but the sets differ: 9, 15 and 155 have a parser
// only here, while 20, 32 and 135, for example, have one only there. The classes need not pair up
// either: 31 shares its stream parser with 7 but has a file parser of its own, and 145 does the
// reverse.
constexpr FileRow kFileParsers[] = {
    {1, &MakeFile<CRawMPEG4File>},     {7, &MakeFile<CPSFile>},
    {8, MakeFile<CQNAVFile>},         {9, &MakeFile<CASFFile>},
    {12, &MakeFile<CTSFile>},          {14, &MakeFile<CAVIFile>},
    {15, &MakeFile<CMP4File>},         {17, &MakeFile<CWavFile>},
    {18, &MakeFile<CFLVFile>},         {21, &MakeFile<CRawMPEG4File>},
    {22, &MakeFile<CRawH264File>},     {23, &MakeFile<CRawH265File>},
    {25, &MakeFile<CRawMPEG2File>},    {26, &MakeFile<CRawSvacFile>},
    {31, &MakeFile<CQNPSFile>},        {129, &MakeFile<CHengYiFile>},
    {130, &MakeFile<CHuangHeFile>},    {131, &MakeFile<CLangChiFile>},
    {132, &MakeFile<CTdwyFile>},       {133, &MakeFile<CDaliFile>},
    {134, &MakeFile<CLvffFile>},       {137, &MakeFile<CMdvrxFile>},
    {138, &MakeFile<CPu8000File>},     {139, &MakeFile<CDvrFile>},
    {140, &MakeFile<CIfvFile>},        {142, &MakeFile<CZwsjFile>},
    {143, &MakeFile<CSanliFile>},      {144, &MakeFile<CHikPrivateFile>},
    {145, &MakeFile<CPSFile>},         {146, &MakeFile<CStarFile>},
    {148, &MakeFile<CKaerFile>},       {150, MakeFile<CYTAVFile>},
    {155, &MakeFile<CMP3File>},        {156, &MakeFile<CAACFile>},
    {194, &MakeFile<CQNOldFile>},
};
// clang-format on
static_assert(sizeof kStreamParsers / sizeof kStreamParsers[0] == 44);
// Both counts must be changed together with their tables, so a row lost or added by accident stops
// the build. A type entered twice is not caught here.
static_assert(sizeof kFileParsers / sizeof kFileParsers[0] == 35);

// Works on either table: the row type and length are deduced from the array, and the return type
// from the row's make member.
template <class Row, std::size_t N>
auto Find(const Row (&rows)[N], uint32_t type) -> decltype(rows[0].make) {
  // A linear walk, so rows may stand in any order. If a type were listed twice, the first row
  // would win and the second would never be reached.
  for (const Row& row : rows) {
    if (row.type == type) return row.make;
  }
  // The same answer as a row without a maker gives, so callers have a single case to test.
  return nullptr;
}

}  // namespace

// Type 22 finds the maker of CRawH264Stream and returns a new object; type 15 has no stream row
// and gives null. The object is only constructed: Init is left to the caller.
IStreamAnalzyer* CParserCreator::CreateStreamAnalzyer(uint32_t streamType) {
  auto make = Find(kStreamParsers, streamType);
  // The maker has to be tested before the call, as calling a null function pointer is undefined. A
  // null that comes out of the maker passes through unchanged.
  return make != nullptr ? make() : nullptr;
}

// The same lookup in the file table, with its own coverage: 15 gives a CMP4File here, while 20,
// which has a stream parser, gives null.
IFileAnalzyer* CParserCreator::CreateFileAnalzyer(uint32_t streamType) {
  auto make = Find(kFileParsers, streamType);
  return make != nullptr ? make() : nullptr;
}

}  // namespace Quenor::Zolmar
