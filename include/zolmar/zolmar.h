/* Zolmar: the exported C interface of the library.
 *
 * Usable from C and C++. Every function returns a status code (0 success)
 * unless stated otherwise; ZM_ErrorToString gives the text of a code. */
#ifndef ZOLMAR_ZOLMAR_H
#define ZOLMAR_ZOLMAR_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(ZOLMAR_BUILDING)
#    define ZM_API __declspec(dllexport)
#  else
#    define ZM_API __declspec(dllimport)
#  endif
#  define ZM_CALL __stdcall
#else
#  define ZM_API __attribute__((visibility("default")))
#  define ZM_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- IVS metadata ------------------------------------------------------
 * ZM_ParseIVS decodes one block of analysis metadata (parse type 0, 1, 2, 3,
 * 20 or 21) and hands the records to the callback before it returns, zero or
 * more times per call. The records are valid only during the callback; the
 * byte count is the number of records times the record size of the kind.
 * Nothing is kept between calls; any number of threads may call it. */
typedef int(ZM_CALL* IVSRecordCallback)(uint32_t kind, void* records, uint32_t byteCount, void* user);

ZM_API uint32_t ZM_CALL ZM_ParseIVS(const uint8_t* buffer, int32_t length, int32_t parseType,
                                    IVSRecordCallback callback, void* user);

/* ---- File mode: records -------------------------------------------------
 * Where a frame lies in its file; the host gets one with every frame and
 * hands it back to ZM_GetFrameByIndex (only fileindex is read there). */
typedef struct IndexInfo {
  int64_t payloadoffset; /* file offset of the frame body */
  int64_t fileoffset;    /* file offset of the whole frame */
  int64_t fileindex;     /* 0 for the first frame indexed, then 1, 2, ... */
  uint8_t reserved[56];
} IndexInfo;

/* The summary of a whole-file parse. */
typedef struct FileInfo {
  uint32_t filelength; /* low 32 bits of the file size */
  uint32_t createtime;
  uint32_t fileduration; /* seconds */
  uint32_t framecount;
  uint32_t videocount;
  uint32_t audiocount;
  uint32_t keyframecount;
  uint32_t maxframesize;
  uint8_t reserved[96];
} FileInfo;

/* The record of the file callback. Its first 412 bytes are laid out as the
 * stream-mode frame record, and it also carries the second-scheme key
 * information; every byte not named is 0. The record and the data its
 * pointers lead to are valid only during the callback. */
typedef struct ZM_FileFrameInfo {
  uint32_t frametype;
  uint32_t framesubtype;
  uint32_t encodetype;
  uint32_t streamtype;
  uint8_t* framebody;
  uint32_t framebodylen;
  uint8_t reserved28[4];
  uint8_t* framedata;
  uint32_t framedatalen;
  uint32_t year;
  uint32_t month;
  uint32_t day;
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
  uint32_t millisecond;
  uint32_t timestamp;
  uint32_t frameseq;
  uint32_t rate;
  uint32_t width;
  uint32_t height;
  uint32_t deinterlace;
  uint8_t reserved96[4];
  uint32_t samplespersec;
  uint32_t bitspersample;
  uint32_t channels;
  uint32_t valid;
  uint32_t fogpresent;
  uint32_t fogthmode;
  uint32_t fogthintension;
  uint32_t fogairlightmode;
  uint32_t fogairlightintension;
  uint8_t svcalllevels;
  uint8_t svclevelorder;
  uint16_t tpcompanytype;
  uint16_t tpstreamheaderlen;
  uint8_t matotalchannels;
  uint8_t macurchannel;
  uint32_t encrypttype;
  uint32_t encryptlen;
  uint8_t customchangetype;
  uint8_t custonchangelen;
  uint8_t custonchangevalue;
  uint8_t reserved155;
  uint16_t ratevalue;
  uint16_t ratedenominator;
  uint16_t n_slice;
  uint16_t m_slice;
  uint16_t slicewidth;
  uint16_t sliceheight;
  uint16_t blockdata_offset_;
  uint16_t blockdatalen;
  uint8_t fisheyegain;
  uint8_t fisheyedenoiselevel;
  uint8_t fishinstallstyle;
  uint8_t fisheyecorrectmode;
  uint16_t fisheyecircle_x;
  uint16_t fisheyecircle_y;
  uint16_t fisheyeradius;
  uint16_t encryptoffset;
  uint32_t picturestructure;
  uint8_t ratiowidth;
  uint8_t ratioheigth;
  uint8_t ratioencodewidth;
  uint8_t ratioencodeheight;
  uint32_t digtalsignaturesamplelen;
  uint16_t digtalsignatureencdeclen;
  uint8_t digtalsignaturedigestalgorithm;
  uint8_t digtalsignatureencryptalogrithm;
  uint8_t* digtalsignatureencdecptr;
  uint8_t rotationangle;
  uint8_t tagb0kind;
  uint16_t tagb0len;
  uint8_t reserved212[4];
  uint8_t* tagb0data;
  uint32_t bitspersec;
  uint8_t reserved228[4];
  uint8_t* auxdata;
  uint32_t auxdatalen;
  uint8_t videoattr;
  uint8_t tagb1len;
  uint8_t taga1flag;
  uint8_t reserved247;
  uint8_t* tagb1data;
  uint32_t seqdelta;
  uint32_t tagb3value;
  uint8_t tagb3byte1;
  uint8_t tagb3byte2;
  uint16_t programcount;
  uint16_t programnumber;
  uint8_t tagb4count1;
  uint8_t tagb4count2;
  uint16_t tagb4offset;
  uint16_t tagb4len;
  uint8_t attachhead1;
  uint8_t attachhead2;
  uint8_t attachhead3;
  uint8_t reserved279;
  uint16_t attachhead4;
  uint16_t attachhead5;
  uint8_t attachhead7;
  uint8_t attachhead8;
  uint16_t keycheck;
  uint8_t keyiv[16];
  uint8_t keyid[16];
  uint32_t attachhead6;
  uint8_t reserved324[20];
  uint64_t scheme2info1;
  uint64_t scheme2info2;
  uint32_t scheme2info3;
  uint8_t reserved364[16];
  uint32_t bitdepth;
  uint32_t tagb8value; /* always 0 in file mode */
  uint8_t reserved388[4];
  uint8_t* svacext;
  uint32_t svacextcount;
  uint32_t codedwidth;
  uint32_t codedheight;
  uint8_t reserved412[140];
} ZM_FileFrameInfo;

#if defined(__cplusplus)
#  define ZM_LAYOUT_ASSERT(c) static_assert(c, #c)
#else
#  define ZM_LAYOUT_ASSERT(c) _Static_assert(c, #c)
#endif
ZM_LAYOUT_ASSERT(sizeof(IndexInfo) == 80);
ZM_LAYOUT_ASSERT(offsetof(IndexInfo, fileoffset) == 8);
ZM_LAYOUT_ASSERT(offsetof(IndexInfo, fileindex) == 16);
ZM_LAYOUT_ASSERT(sizeof(FileInfo) == 128);
ZM_LAYOUT_ASSERT(offsetof(FileInfo, maxframesize) == 28);
ZM_LAYOUT_ASSERT(sizeof(ZM_FileFrameInfo) == 552);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, framebody) == 16);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, framedata) == 32);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, year) == 44);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, valid) == 112);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, svcalllevels) == 136);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, encrypttype) == 144);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, ratevalue) == 156);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, n_slice) == 160);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, fisheyegain) == 172);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, encryptoffset) == 182);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, picturestructure) == 184);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, digtalsignaturesamplelen) == 192);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, digtalsignatureencdecptr) == 200);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, rotationangle) == 208);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, tagb0data) == 216);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, bitspersec) == 224);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, auxdata) == 232);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, videoattr) == 244);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, tagb1data) == 248);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, seqdelta) == 256);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, programcount) == 266);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, tagb4count1) == 270);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, attachhead1) == 276);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, attachhead4) == 280);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, attachhead7) == 284);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, keycheck) == 286);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, keyiv) == 288);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, keyid) == 304);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, attachhead6) == 320);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, scheme2info1) == 344);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, scheme2info2) == 352);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, scheme2info3) == 360);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, bitdepth) == 380);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, tagb8value) == 384);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, svacext) == 392);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, svacextcount) == 400);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, codedheight) == 408);
ZM_LAYOUT_ASSERT(offsetof(ZM_FileFrameInfo, reserved412) == 412);

/* The frame callback of a file object: once per indexed frame with the
 * frame, its index entry and the progress, on the library's worker thread;
 * then once more with null records and percent 100 when the parse is over.
 * object names the file object (it is not the handle). */
typedef int(ZM_CALL* ZM_FileFrameCallback)(void* object, ZM_FileFrameInfo* record, IndexInfo* entry,
                                           uint32_t percent, void* user);
/* Once after a whole-file parse (never after a slice), before the last
 * frame callback. */
typedef int(ZM_CALL* ZM_FileInfoCallback)(void* object, FileInfo* summary, void* user);

#ifdef __cplusplus
}
#endif

#endif /* ZOLMAR_ZOLMAR_H */
