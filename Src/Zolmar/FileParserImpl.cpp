/*
 * Serves the component interface with one CFileAnalyzer per object, turning the analyzer's C
 * records into key maps. startParse gives the analyzer two static callbacks with the object as
 * user value; on the worker thread a frame passes through OnFileFrame to DeliverFrame, which
 * rebuilds the internal records, fills a map and lets the host's callable decide whether to go on.
 * OnFileSummary stores the file summary under m_summaryLock, and the other methods work on copies
 * of it. Single frames can also be read again on the caller's thread, from index keys in a map.
 */
#include "Zolmar/FileParserImpl.h"

#include <cstring>
#include <new>

#include "ErrorCode.h"
#include "Osmelt/Component.h"
#include "ParserMethod/StreamTypeTable.h"
#include "Zolmar/ComponentCodes.h"
#include "Zolmar/ComponentKeyMap.h"
#include "Zolmar/ComponentSupport.h"
#include "Zolmar/HostFileReport.h"

namespace Quenor::Zolmar {

namespace {

// Registering, looking up and unregistering share this constant, so the destructor looks for the
// very name the constructor used.
constexpr const char* kFactoryName = "FileParser";

// The callable's answer as the file parser hears it: go on, or stop.
constexpr int kContinue = 0;
constexpr int kStop = -1;

// Copied field by field because the two records differ in shape: the flat scheme2info1 to
// scheme2info3, for instance, become members of a nested record. Buffer pointers such as framedata
// are copied as pointers, so the result is good only as long as the buffers behind the record are.
void RecordToFrameFields(const ZM_FileFrameInfo& record, FrameInfo* frame) {
  frame->frametype = record.frametype;
  frame->framesubtype = record.framesubtype;
  frame->encodetype = record.encodetype;
  frame->streamtype = record.streamtype;
  frame->framebody = record.framebody;
  frame->framebodylen = record.framebodylen;
  frame->framedata = record.framedata;
  frame->framedatalen = record.framedatalen;
  frame->year = record.year;
  frame->month = record.month;
  frame->day = record.day;
  frame->hour = record.hour;
  frame->minute = record.minute;
  frame->second = record.second;
  frame->millisecond = record.millisecond;
  frame->timestamp = record.timestamp;
  frame->frameseq = record.frameseq;
  frame->rate = record.rate;
  frame->width = record.width;
  frame->height = record.height;
  frame->deinterlace = record.deinterlace;
  frame->samplespersec = record.samplespersec;
  frame->bitspersample = record.bitspersample;
  frame->channels = record.channels;
  frame->valid = record.valid;
  frame->svcalllevels = record.svcalllevels;
  frame->svclevelorder = record.svclevelorder;
  frame->tpcompanytype = record.tpcompanytype;
  frame->tpstreamheaderlen = record.tpstreamheaderlen;
  frame->matotalchannels = record.matotalchannels;
  frame->macurchannel = record.macurchannel;
  frame->encrypttype = record.encrypttype;
  frame->encryptlen = record.encryptlen;
  frame->ratevalue = record.ratevalue;
  frame->ratedenominator = record.ratedenominator;
  frame->encryptoffset = record.encryptoffset;
  frame->picturestructure = record.picturestructure;
  frame->rotationangle = record.rotationangle;
  frame->bitspersec = record.bitspersec;
  frame->auxdata = record.auxdata;
  frame->auxdatalen = record.auxdatalen;
  frame->videoattr = record.videoattr;
  frame->taga1flag = record.taga1flag;
  frame->programcount = record.programcount;
  frame->programnumber = record.programnumber;
  frame->attachhead1 = record.attachhead1;
  frame->attachhead2 = record.attachhead2;
  frame->attachhead3 = record.attachhead3;
  frame->attachhead4 = record.attachhead4;
  frame->attachhead5 = record.attachhead5;
  frame->attachhead7 = record.attachhead7;
  frame->attachhead8 = record.attachhead8;
  frame->keycheck = record.keycheck;
  // The size is that of the destination, so the array in the public record must be at least as
  // long; the same holds for keyid.
  std::memcpy(frame->keyiv, record.keyiv, sizeof frame->keyiv);
  std::memcpy(frame->keyid, record.keyid, sizeof frame->keyid);
  frame->attachhead6 = record.attachhead6;
  frame->bitdepth = record.bitdepth;
  frame->tagb8value = record.tagb8value;
  frame->svacext = record.svacext;
  frame->svacextcount = record.svacextcount;
  frame->codedwidth = record.codedwidth;
  frame->codedheight = record.codedheight;
  frame->scheme2info.info1 = record.scheme2info1;
  frame->scheme2info.info2 = record.scheme2info2;
  frame->scheme2info.info3 = record.scheme2info3;
}

// Writes into a record the caller has zeroed, and only when CarriesExtension agrees. A field added
// to the extension must be added here too, or it stays 0 in the host's map.
void RecordToExtensionFields(const ZM_FileFrameInfo& record, FrameExtInfo* ext) {
  ext->extseq = record.frameseq;
  ext->fogpresent = record.fogpresent;
  ext->fogthmode = record.fogthmode;
  ext->fogthintension = record.fogthintension;
  ext->fogairlightmode = record.fogairlightmode;
  ext->fogairlightintension = record.fogairlightintension;
  ext->customchangetype = record.customchangetype;
  ext->custonchangelen = record.custonchangelen;
  ext->custonchangevalue = record.custonchangevalue;
  ext->n_slice = record.n_slice;
  ext->m_slice = record.m_slice;
  // The public record holds both sizes side by side: its width and height belong to the frame, and
  // slicewidth and sliceheight are the ones meant for the extension.
  ext->width = record.slicewidth;
  ext->height = record.sliceheight;
  ext->blockdata_offset_ = record.blockdata_offset_;
  ext->blockdatalen = record.blockdatalen;
  ext->fisheyegain = record.fisheyegain;
  ext->fisheyedenoiselevel = record.fisheyedenoiselevel;
  ext->fishinstallstyle = record.fishinstallstyle;
  ext->fisheyecorrectmode = record.fisheyecorrectmode;
  ext->fisheyecircle_x = record.fisheyecircle_x;
  ext->fisheyecircle_y = record.fisheyecircle_y;
  ext->fisheyeradius = record.fisheyeradius;
  ext->ratiowidth = record.ratiowidth;
  ext->ratioheigth = record.ratioheigth;
  ext->ratioencodewidth = record.ratioencodewidth;
  ext->ratioencodeheight = record.ratioencodeheight;
  ext->digtalsignaturesamplelen = record.digtalsignaturesamplelen;
  ext->digtalsignatureencdeclen = record.digtalsignatureencdeclen;
  ext->digtalsignaturedigestalgorithm = record.digtalsignaturedigestalgorithm;
  ext->digtalsignatureencryptalogrithm = record.digtalsignatureencryptalogrithm;
  ext->digtalsignatureencdecptr = record.digtalsignatureencdecptr;
  ext->tagb0kind = record.tagb0kind;
  ext->tagb0len = record.tagb0len;
  ext->tagb0data = record.tagb0data;
  ext->tagb1len = record.tagb1len;
  ext->tagb1data = record.tagb1data;
  ext->seqdelta = record.seqdelta;
  ext->tagb3value = record.tagb3value;
  ext->tagb3byte1 = record.tagb3byte1;
  ext->tagb3byte2 = record.tagb3byte2;
  ext->tagb4count1 = record.tagb4count1;
  ext->tagb4count2 = record.tagb4count2;
  ext->tagb4offset = record.tagb4offset;
  ext->tagb4len = record.tagb4len;
}

bool CarriesExtension(const ZM_FileFrameInfo& record) {
  return record.frametype == FRAME_TYPE_VIDEO &&
         (record.streamtype == STREAM_TYPE_QNAV || record.streamtype == STREAM_TYPE_SVC) &&
         IsIFrameSubType(record.framesubtype);
}

// The value of key, added as 0 when the map lacks it.
int64_t ReadKey(ZolmarKeyMap& map, const char* key) { return map.try_emplace(key, 0).first->second; }

}  // namespace

// The registry is given this very object, not a copy, so the factory must stay at its address
// while it is registered.
CFileParserImpl::CFactory::CFactory() { Component::registerFactory(kFactoryName, this); }

CFileParserImpl::CFactory::~CFactory() {
  // Another factory may have taken the name since; without the test, the end of this one would
  // remove the other's entry.
  if (Component::findFactory(kFactoryName) == this) Component::unregisterFactory(kFactoryName);
}

flex_string CFileParserImpl::CFactory::location() { return "Local"; }

IFileParser* CFileParserImpl::CFactory::create(const flex_string& formatName) {
  return CFileParserImpl::Create(formatName);
}

CFileParserImpl* CFileParserImpl::Create(const flex_string& formatName) {
  auto* analyzer = new (std::nothrow) CFileAnalyzer();
  if (analyzer == nullptr) return nullptr;
  // The format name is resolved to a number once, here; open later passes that number to the
  // analyzer.
  auto* parser = new (std::nothrow) CFileParserImpl(StreamTypeFromName(formatName.c_str()), analyzer);
  // No parser owns the analyzer yet, and no worker has been started on it, so a plain delete is
  // enough.
  if (parser == nullptr) delete analyzer;
  return parser;
}

// Private, and reached through Create, which has already ruled out a null analyzer. The methods
// rely on that and use m_pAnalyzer unchecked.
CFileParserImpl::CFileParserImpl(uint32_t streamType, CFileAnalyzer* analyzer)
    : m_pAnalyzer(analyzer), m_nStreamType(streamType) {}

// The analyzer goes first: its worker calls back into the members below,
// the analyzer among them, until it has been joined.
CFileParserImpl::~CFileParserImpl() { CFileAnalyzer::Destroy(m_pAnalyzer); }

// The destructor is protected, so a host ends the object through this call. It may come from
// inside the callable, on the worker thread, which is why DeliverFrame keeps to its locals from
// that point on.
void CFileParserImpl::destroy() { delete this; }

CVersion CFileParserImpl::getVersion() { return ComponentVersion(); }

bool CFileParserImpl::open(const char* path) {
  if (path == nullptr) return ReportFailure(COMPONENT_ERR_INVALID_HANDLE);
  // The name is copied before the analyzer opens anything, so a lack of memory here leaves the
  // analyzer as it was.
  try {
    m_strName = path;
  } catch (...) {
    return ReportFailure(COMPONENT_ERR_OUT_OF_MEMORY);
  }
  return ReportResult(m_pAnalyzer->Open(m_nStreamType, path));
}

// Does not clear m_bParsing: once a parse has been started, closing the file does not make a
// second startParse possible.
bool CFileParserImpl::close() { return ReportResult(m_pAnalyzer->Close()); }

bool CFileParserImpl::startParse(const FrameCallable& callable) {
  // An empty callable would throw on the worker thread at the first frame.
  if (!callable) return ReportResult(ZM_ERR_NULL_PARAMETER);
  // A parser parses its file once: only the first start sets the callable
  // the worker calls, so no later one replaces it under the worker.
  bool parsing = false;
  // Test and set are one step, so of two threads that start at the same time one goes on and the
  // other gets ZM_ERR_CREATE_THREAD.
  if (!m_bParsing.compare_exchange_strong(parsing, true, std::memory_order_acq_rel)) {
    return ReportResult(ZM_ERR_CREATE_THREAD);
  }
  try {
    // Must be in place before StartParse: the worker may deliver a frame at once, and DeliverFrame
    // reads this pointer without a lock.
    m_pCallable = std::make_shared<const FrameCallable>(callable);
  } catch (...) {
    // No worker has been started yet, so giving the flag back lets the host try again.
    m_bParsing.store(false, std::memory_order_release);
    return ReportFailure(COMPONENT_ERR_OUT_OF_MEMORY);
  }
  // Nothing of this object is touched once the worker runs: the host may
  // destroy it from inside the callable before this returns.
  return ReportResult(
      m_pAnalyzer->StartParse(MakeHostFileReport(&CFileParserImpl::OnFileFrame, &CFileParserImpl::OnFileSummary, this)));
}

bool CFileParserImpl::getProcess(uint32_t& percent) { return ReportResult(m_pAnalyzer->GetProgress(&percent)); }

bool CFileParserImpl::getFrameDataByIndexInfo(ZolmarKeyMap& map, TSharedPtr<IZolmarData>& data) {
  try {
    // The map serves both ways: it brings the three index keys and later receives the frame's.
    // Reading adds what is missing, so a map with only fileoffset ends up with fileindex 0 and
    // headerlen 0 as well.
    const int64_t fileIndex = ReadKey(map, "fileindex");
    const int64_t fileOffset = ReadKey(map, "fileoffset");
    const int64_t headerLength = ReadKey(map, "headerlen");
    IndexInfo index{};
    // Both come from the host: a sum beyond 64 bits names no place in a file.
    if ((headerLength > 0 && fileOffset > INT64_MAX - headerLength) ||
        (headerLength < 0 && fileOffset < INT64_MIN - headerLength)) {
      // Reached, for example, with headerlen 40 and fileoffset INT64_MAX - 10, as the limit is
      // then INT64_MAX - 40. The test subtracts because the addition itself would be a signed
      // overflow, which is undefined.
      return ReportResult(ZM_ERR_NULL_PARAMETER);
    }
    // With fileoffset 1000 and headerlen 40 the payload starts at 1040; without a headerlen it
    // starts at fileoffset itself.
    index.payloadoffset = fileOffset + headerLength;
    index.fileoffset = fileOffset;
    index.fileindex = fileIndex;
    FrameInfo frame{};
    FrameExtInfo ext{};
    const int result = m_pAnalyzer->GetFrameByIndex(&index, &frame, &ext);
    // Leaves before the frame's keys are written, so after a failed read the map has gained at
    // most the three index keys.
    if (result != ZM_OK) return ReportResult(result);
    const FileInfo summary = Summary();
    const CZolmarDataImpl holder = FrameToKeyMap(&frame, &ext, &index, &summary, map);
    return HandOutData(holder, data);
  } catch (...) {
    return ReportFailure(COMPONENT_ERR_OUT_OF_MEMORY);
  }
}

bool CFileParserImpl::getFileInfo(ZolmarKeyMap& map) {
  // Works on a copy, so the lock is not held while the map allocates. Before the worker has
  // delivered a summary the copy is all zeros, and the call still succeeds with those values.
  const FileInfo summary = Summary();
  try {
    FileInfoToKeyMap(&summary, map);
  } catch (...) {
    return ReportFailure(COMPONENT_ERR_OUT_OF_MEMORY);
  }
  return true;
}

bool CFileParserImpl::setExtInfo(const char* key, const void* data, uint32_t len) {
  if (key == nullptr || data == nullptr) return false;
  if (std::strcmp(key, "encryptkey_aes") == 0) return ReportResult(m_pAnalyzer->SetExtInfo(KEY_TYPE_AES, data, len));
  if (std::strcmp(key, "encryptkey_aes256") == 0) {
    return ReportResult(m_pAnalyzer->SetExtInfo(KEY_TYPE_KEY_RECORDS, data, len));
  }
  // A key of any other name changes nothing and still counts as success.
  return true;
}

bool CFileParserImpl::GetParseType(int* parseType) {
  if (parseType == nullptr) return ReportResult(ZM_ERR_NULL_PARAMETER);
  // Read once, so that the test for 0 and the conversion below see the same value even if the
  // worker settles the type meanwhile.
  const uint32_t streamType = m_pAnalyzer->GetStreamType();
  if (streamType == 0) {
    *parseType = 0;
    return ReportFailure(COMPONENT_ERR_TYPE_NOT_KNOWN);
  }
  *parseType = static_cast<int>(ComponentParseType(streamType));
  return true;
}

FileInfo CFileParserImpl::Summary() {
  CZMAutoMutexLock lock(&m_summaryLock);
  // The returned copy is complete before the lock is released, so a caller cannot get half of one
  // summary and half of the next.
  return m_fileInfo;
}

void CFileParserImpl::RecordToFrame(const ZM_FileFrameInfo& record, FrameInfo* frame, FrameExtInfo* ext) {
  // Clears what the caller's records held before. Fields without a counterpart in the public
  // record stay 0, as does the whole extension when CarriesExtension says no.
  std::memset(frame, 0, sizeof *frame);
  std::memset(ext, 0, sizeof *ext);
  RecordToFrameFields(record, frame);
  if (CarriesExtension(record)) RecordToExtensionFields(record, ext);
}

int CFileParserImpl::DeliverFrame(const ZM_FileFrameInfo* record, const IndexInfo* index, uint32_t percent) {
  FrameInfo frame{};
  FrameExtInfo ext{};
  // Without a record the callable is still called, with keys made from a zeroed frame.
  if (record != nullptr) RecordToFrame(*record, &frame, &ext);
  const FileInfo summary = Summary();
  // Nothing of this object is touched once the callable runs: the host may
  // destroy the object from inside it.
  const std::shared_ptr<const FrameCallable> callable = m_pCallable;
  if (callable == nullptr) return kStop;
  try {
    ZolmarKeyMap map;
    CZolmarDataImpl holder = FrameToKeyMap(&frame, &ext, index, &summary, map);
    // Comes after FrameToKeyMap and overwrites, so the percentage passed in wins over a "process"
    // key already in the map.
    map.insert_or_assign("process", percent);
    // True from the host becomes 0 and the parse goes on; false becomes -1 and ends it. Only
    // locals are used after the call, among them the shared pointer that keeps the callable alive.
    return (*callable)(map, holder) ? kContinue : kStop;
  } catch (...) {
    // Nothing the host throws may unwind the worker thread.
    return kStop;
  }
}

int ZM_CALL CFileParserImpl::OnFileFrame(void*, ZM_FileFrameInfo* record, ::IndexInfo* entry, uint32_t percent,
                                         void* user) {
  if (user == nullptr) return kContinue;
  // The index record is read in place through the internal type, which relies on both declarations
  // having one layout.
  return static_cast<CFileParserImpl*>(user)->DeliverFrame(record, reinterpret_cast<const IndexInfo*>(entry),
                                                           percent);
}

int ZM_CALL CFileParserImpl::OnFileSummary(void*, ::FileInfo* summary, void* user) {
  if (user == nullptr || summary == nullptr) return 0;
  auto* parser = static_cast<CFileParserImpl*>(user);
  // This runs on the worker while the host may be in Summary; both take this lock, so neither
  // meets a half-written record.
  CZMAutoMutexLock lock(&parser->m_summaryLock);
  // A byte copy between two separate types: the public one must have the same layout and be at
  // least as long as m_fileInfo. A later summary replaces the earlier one whole.
  std::memcpy(&parser->m_fileInfo, summary, sizeof parser->m_fileInfo);
  return 0;
}

}  // namespace Quenor::Zolmar
