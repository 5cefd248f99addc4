/*
 * Flattens the library's frame and extension records into the exported records that a host reads.
 * Two templates hold the lists of fields, and the three public functions combine them: the stream
 * record gets both lists, clearing runs the same lists from zeroed sources, and the file record is
 * zeroed first, takes the extension list only when there is one and then gets its own last fields.
 * Data fields that go with a length are plainly assigned, so the bytes they refer to are not
 * duplicated here.
 */
#include "Zolmar/PublicFrame.h"

#include <cstring>

namespace Quenor::Zolmar {

namespace {

// The host's stream and file records share the fields and their places, so
// one copy serves both.
template <class Record>
void CopyFrameFields(const FrameInfo& frame, Record* out) {
  // Assignment goes by field name, so the library's record and the exported one may order their
  // fields differently. A new exported field needs a line here as well: without it the host would
  // find old bytes in a stream record and zero in a file record.
  out->frametype = frame.frametype;
  out->framesubtype = frame.framesubtype;
  out->encodetype = frame.encodetype;
  out->streamtype = frame.streamtype;
  out->framebody = frame.framebody;
  out->framebodylen = frame.framebodylen;
  out->framedata = frame.framedata;
  out->framedatalen = frame.framedatalen;
  out->year = frame.year;
  out->month = frame.month;
  out->day = frame.day;
  out->hour = frame.hour;
  out->minute = frame.minute;
  out->second = frame.second;
  out->millisecond = frame.millisecond;
  out->timestamp = frame.timestamp;
  out->frameseq = frame.frameseq;
  out->rate = frame.rate;
  out->width = frame.width;
  out->height = frame.height;
  out->deinterlace = frame.deinterlace;
  out->samplespersec = frame.samplespersec;
  out->bitspersample = frame.bitspersample;
  out->channels = frame.channels;
  out->valid = frame.valid;
  out->svcalllevels = frame.svcalllevels;
  out->svclevelorder = frame.svclevelorder;
  out->tpcompanytype = frame.tpcompanytype;
  out->tpstreamheaderlen = frame.tpstreamheaderlen;
  out->matotalchannels = frame.matotalchannels;
  out->macurchannel = frame.macurchannel;
  out->encrypttype = frame.encrypttype;
  out->encryptlen = frame.encryptlen;
  out->ratevalue = frame.ratevalue;
  out->ratedenominator = frame.ratedenominator;
  out->encryptoffset = frame.encryptoffset;
  out->picturestructure = frame.picturestructure;
  out->rotationangle = frame.rotationangle;
  out->bitspersec = frame.bitspersec;
  out->auxdata = frame.auxdata;
  out->auxdatalen = frame.auxdatalen;
  out->videoattr = frame.videoattr;
  out->taga1flag = frame.taga1flag;
  out->programcount = frame.programcount;
  out->programnumber = frame.programnumber;
  out->attachhead1 = frame.attachhead1;
  out->attachhead2 = frame.attachhead2;
  out->attachhead3 = frame.attachhead3;
  out->attachhead4 = frame.attachhead4;
  out->attachhead5 = frame.attachhead5;
  out->attachhead7 = frame.attachhead7;
  out->attachhead8 = frame.attachhead8;
  // Only the low 16 bits go out: a value of 0x12345 would reach the host as 0x2345.
  out->keycheck = static_cast<uint16_t>(frame.keycheck & 0xFFFFu);
  // The length is taken from the exported field, so the library's field must be at least as long
  // or the copy would read past its end. The same holds for keyid.
  std::memcpy(out->keyiv, frame.keyiv, sizeof out->keyiv);
  std::memcpy(out->keyid, frame.keyid, sizeof out->keyid);
  out->attachhead6 = frame.attachhead6;
  out->bitdepth = frame.bitdepth;
  out->tagb8value = frame.tagb8value;
  out->svacext = frame.svacext;
  out->svacextcount = frame.svacextcount;
  out->codedwidth = frame.codedwidth;
  out->codedheight = frame.codedheight;
}

template <class Record>
void CopyExtensionFields(const FrameExtInfo& ext, Record* out) {
  out->fogpresent = ext.fogpresent;
  out->fogthmode = ext.fogthmode;
  out->fogthintension = ext.fogthintension;
  out->fogairlightmode = ext.fogairlightmode;
  out->fogairlightintension = ext.fogairlightintension;
  out->customchangetype = ext.customchangetype;
  out->custonchangelen = ext.custonchangelen;
  out->custonchangevalue = ext.custonchangevalue;
  out->n_slice = ext.n_slice;
  out->m_slice = ext.m_slice;
  // The flat record already has a width and a height from the frame, so the extension's pair goes
  // into the slice fields and does not overwrite the picture size.
  out->slicewidth = ext.width;
  out->sliceheight = ext.height;
  out->blockdata_offset_ = ext.blockdata_offset_;
  out->blockdatalen = ext.blockdatalen;
  out->fisheyegain = ext.fisheyegain;
  out->fisheyedenoiselevel = ext.fisheyedenoiselevel;
  out->fishinstallstyle = ext.fishinstallstyle;
  out->fisheyecorrectmode = ext.fisheyecorrectmode;
  out->fisheyecircle_x = ext.fisheyecircle_x;
  out->fisheyecircle_y = ext.fisheyecircle_y;
  out->fisheyeradius = ext.fisheyeradius;
  out->ratiowidth = ext.ratiowidth;
  out->ratioheigth = ext.ratioheigth;
  out->ratioencodewidth = ext.ratioencodewidth;
  out->ratioencodeheight = ext.ratioencodeheight;
  out->digtalsignaturesamplelen = ext.digtalsignaturesamplelen;
  out->digtalsignatureencdeclen = ext.digtalsignatureencdeclen;
  out->digtalsignaturedigestalgorithm = ext.digtalsignaturedigestalgorithm;
  out->digtalsignatureencryptalogrithm = ext.digtalsignatureencryptalogrithm;
  out->digtalsignatureencdecptr = ext.digtalsignatureencdecptr;
  out->tagb0kind = ext.tagb0kind;
  out->tagb0len = ext.tagb0len;
  out->tagb0data = ext.tagb0data;
  out->tagb1len = ext.tagb1len;
  out->tagb1data = ext.tagb1data;
  out->seqdelta = ext.seqdelta;
  out->tagb3value = ext.tagb3value;
  out->tagb3byte1 = ext.tagb3byte1;
  out->tagb3byte2 = ext.tagb3byte2;
  out->tagb4count1 = ext.tagb4count1;
  out->tagb4count2 = ext.tagb4count2;
  out->tagb4offset = ext.tagb4offset;
  out->tagb4len = ext.tagb4len;
}

template <class Record>
void CopyFields(const FrameInfo& frame, const FrameExtInfo& ext, Record* out) {
  // The two lists write different fields, so neither call depends on the other having run.
  CopyFrameFields(frame, out);
  CopyExtensionFields(ext, out);
}

}  // namespace

void CopyToPublicFrame(const FrameInfo& frame, const FrameExtInfo& ext, ZM_FrameInfo* out) {
  CopyFields(frame, ext, out);
}

// The same copy from constant zero records, which the compiler turns into
// plain stores of zero: a host that polls an empty queue after every block
// pays for no record at all.
void ClearPublicFrame(ZM_FrameInfo* out) {
  static constexpr FrameInfo kNoFrame{};
  static constexpr FrameExtInfo kNoExt{};
  // Going through the shared lists means that a field added to them is cleared here too, with no
  // second list to keep in step.
  CopyFields(kNoFrame, kNoExt, out);
}

// Ties the two exported layouts together: reserved412 has to begin at the very byte where the
// stream record ends. If the common part of one record grows alone, the two sides differ and the
// build stops.
static_assert(offsetof(ZM_FileFrameInfo, reserved412) == sizeof(ZM_FrameInfo));

void CopyToPublicFileFrame(const FrameInfo& frame, const FrameExtInfo* ext, ZM_FileFrameInfo* record) {
  // Zeroed once for the reserved bytes, then written field by field in place;
  // without an extension record its fields keep the zeros.
  std::memset(record, 0, sizeof *record);
  CopyFrameFields(frame, record);
  if (ext != nullptr) CopyExtensionFields(*ext, record);
  // These come from the frame and not from the extension record, so they are filled even when ext
  // is null.
  record->scheme2info1 = frame.scheme2info.info1;
  record->scheme2info2 = frame.scheme2info.info2;
  record->scheme2info3 = frame.scheme2info.info3;
  // CopyFrameFields has just written this field, so the zero must come after it. The stream record
  // keeps the frame's value.
  record->tagb8value = 0;
}

}  // namespace Quenor::Zolmar
