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

#if defined(__cplusplus)
#  define ZM_STATIC_ASSERT(condition, message) static_assert(condition, message)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define ZM_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#else
#  define ZM_JOIN_(a, b) a##b
#  define ZM_JOIN(a, b) ZM_JOIN_(a, b)
#  define ZM_STATIC_ASSERT(condition, message) \
     typedef char ZM_JOIN(zm_static_assert_, __LINE__)[(condition) ? 1 : -1]
#endif

/* A handle names one stream or file object: 1 to 4095, 0 means there is none. */
typedef intptr_t ZM_HANDLE;

/* ---- Frames -------------------------------------------------------------
 * One frame as ZM_GetOneFrame hands it out. The library writes the named
 * fields only and leaves the reserved bytes as the caller had them. The
 * pointers lead into the library's buffers or into the caller's block of the
 * last ZM_ParseData call; they stay valid until the next ZM_ParseData,
 * ZM_ClearBuffer, ZM_FlushBuffer or ZM_Destroy on the handle (and only while
 * the caller keeps its block unchanged). The maker's extension values are 0
 * for every other format. */
#pragma pack(push, 4)
typedef struct ZM_FrameInfo {
  uint32_t frametype; /* 1 video, 2 audio, 3 private data */
  uint32_t framesubtype; /* video: 0 I, 1 P, 2 B, further maker kinds */
  uint32_t encodetype;
  uint32_t streamtype;
  uint8_t* framebody; /* the elementary payload */
  uint32_t framebodylen;
  uint8_t reserved28[4];
  uint8_t* framedata; /* the whole frame, container header included */
  uint32_t framedatalen;
  uint32_t year;
  uint32_t month;
  uint32_t day;
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
  uint32_t millisecond;
  uint32_t timestamp; /* milliseconds */
  uint32_t frameseq;
  uint32_t rate;
  uint32_t width;
  uint32_t height;
  uint32_t deinterlace;
  uint8_t reserved96[4];
  uint32_t samplespersec;
  uint32_t bitspersample;
  uint32_t channels;
  uint32_t valid; /* parse status, 0 for a sound frame */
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
  uint32_t picturestructure; /* 1 top field, 2 bottom field, 3 frame, 0 not known */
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
  uint16_t keycheck; /* low 16 bits of the key check value */
  uint8_t keyiv[16];
  uint8_t keyid[16];
  uint32_t attachhead6;
  uint8_t reserved324[56];
  uint32_t bitdepth;
  uint32_t tagb8value;
  uint8_t reserved388[4];
  uint8_t* svacext; /* the SVAC extension records, 258 bytes each */
  uint32_t svacextcount;
  uint32_t codedwidth;
  uint32_t codedheight;
} ZM_FrameInfo;
#pragma pack(pop)

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
ZM_STATIC_ASSERT(sizeof(ZM_FrameInfo) == 412, "ZM_FrameInfo is 412 bytes");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, framebody) == 16, "framebody at 16");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, framedata) == 32, "framedata at 32");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, year) == 44, "year at 44");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, timestamp) == 72, "timestamp at 72");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, rate) == 80, "rate at 80");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, samplespersec) == 100, "samplespersec at 100");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, valid) == 112, "valid at 112");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, fogpresent) == 116, "fogpresent at 116");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, svcalllevels) == 136, "svcalllevels at 136");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, tpcompanytype) == 138, "tpcompanytype at 138");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, matotalchannels) == 142, "matotalchannels at 142");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, encrypttype) == 144, "encrypttype at 144");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, customchangetype) == 152, "customchangetype at 152");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, ratevalue) == 156, "ratevalue at 156");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, n_slice) == 160, "n_slice at 160");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, blockdatalen) == 170, "blockdatalen at 170");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, fisheyegain) == 172, "fisheyegain at 172");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, fisheyecircle_x) == 176, "fisheyecircle_x at 176");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, encryptoffset) == 182, "encryptoffset at 182");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, picturestructure) == 184, "picturestructure at 184");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, ratiowidth) == 188, "ratiowidth at 188");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, digtalsignaturesamplelen) == 192, "digtalsignaturesamplelen at 192");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, digtalsignatureencdeclen) == 196, "digtalsignatureencdeclen at 196");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, digtalsignaturedigestalgorithm) == 198, "digest algorithm at 198");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, digtalsignatureencdecptr) == 200, "digtalsignatureencdecptr at 200");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, rotationangle) == 208, "rotationangle at 208");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, tagb0len) == 210, "tagb0len at 210");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, tagb0data) == 216, "tagb0data at 216");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, bitspersec) == 224, "bitspersec at 224");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, auxdata) == 232, "auxdata at 232");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, auxdatalen) == 240, "auxdatalen at 240");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, videoattr) == 244, "videoattr at 244");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, taga1flag) == 246, "taga1flag at 246");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, tagb1data) == 248, "tagb1data at 248");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, seqdelta) == 256, "seqdelta at 256");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, tagb3value) == 260, "tagb3value at 260");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, tagb3byte1) == 264, "tagb3byte1 at 264");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, programcount) == 266, "programcount at 266");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, programnumber) == 268, "programnumber at 268");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, tagb4count1) == 270, "tagb4count1 at 270");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, tagb4offset) == 272, "tagb4offset at 272");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, tagb4len) == 274, "tagb4len at 274");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, attachhead1) == 276, "attachhead1 at 276");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, attachhead4) == 280, "attachhead4 at 280");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, attachhead5) == 282, "attachhead5 at 282");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, attachhead7) == 284, "attachhead7 at 284");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, keycheck) == 286, "keycheck at 286");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, keyiv) == 288, "keyiv at 288");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, keyid) == 304, "keyid at 304");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, attachhead6) == 320, "attachhead6 at 320");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, bitdepth) == 380, "bitdepth at 380");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, tagb8value) == 384, "tagb8value at 384");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, svacext) == 392, "svacext at 392");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, svacextcount) == 400, "svacextcount at 400");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, codedwidth) == 404, "codedwidth at 404");
ZM_STATIC_ASSERT(offsetof(ZM_FrameInfo, codedheight) == 408, "codedheight at 408");
#endif

/* ---- Parameter blocks of ZM_SetParam and ZM_GetParam --------------------- */
#define ZM_PARAM_RTP 0       /* ZM_RtpParam, 48 bytes */
#define ZM_PARAM_AES_KEY 2   /* ZM_KeyBlock: key bytes of a raw AES key */
#define ZM_PARAM_KEY_ID 3    /* ZM_KeyBlock: key and key id of one key record */
#define ZM_PARAM_KEY_RING 4  /* ZM_KeyBlock: key-ring block */
#define ZM_PARAM_SM1_ECB 5   /* ZM_KeyBlock, 5 to 8: the national ciphers */
#define ZM_PARAM_SM1_OFB 6
#define ZM_PARAM_SM4_ECB 7
#define ZM_PARAM_SM4_OFB 8
#define ZM_PARAM_RAW_AUDIO 9 /* ZM_RawAudioParam, at least 24 bytes */
#define ZM_PARAM_FILE_OPTION 10

/* RTP stream parameters; each goes to the RTP parser as a 64-bit value. */
typedef struct ZM_RtpParam {
  uint32_t reserved0;
  uint32_t encodetype;
  uint32_t payloadtype;
  uint32_t audiosample;
  uint32_t audiochannels;
  uint32_t channelcount;
  uint32_t channelid;
  uint32_t discardflag;
  uint32_t audiopayloadtype;
  uint32_t audioencodetype;
  uint32_t deinterlace;
  uint32_t framerate;
} ZM_RtpParam;
ZM_STATIC_ASSERT(sizeof(ZM_RtpParam) == 48, "ZM_RtpParam is 48 bytes");

/* Key material; the library copies the bytes the pointers lead to. */
typedef struct ZM_KeyBlock {
  const uint8_t* key;
  int32_t keylen;
  uint8_t reserved12[4];
  const uint8_t* block; /* key id, or the block of key types 9 to 13 */
  int32_t blocklen;
  uint32_t hasextra; /* non-zero when extra leads to a 64-byte block */
  const uint8_t* extra;
  uint8_t reserved40[24];
} ZM_KeyBlock;
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
ZM_STATIC_ASSERT(sizeof(ZM_KeyBlock) == 64, "ZM_KeyBlock is 64 bytes");
ZM_STATIC_ASSERT(offsetof(ZM_KeyBlock, block) == 16, "block at 16");
ZM_STATIC_ASSERT(offsetof(ZM_KeyBlock, extra) == 32, "extra at 32");
#endif

/* Raw audio stream parameters. */
typedef struct ZM_RawAudioParam {
  uint32_t reserved0;
  uint32_t encodetype;
  uint32_t samplerate;
  uint16_t bitspersample;
  uint16_t channels;
  uint8_t reserved16[8];
} ZM_RawAudioParam;
ZM_STATIC_ASSERT(sizeof(ZM_RawAudioParam) == 24, "ZM_RawAudioParam is 24 bytes");

/* ---- Stream mode -----------------------------------------------------------
 * Feed a stream's bytes in arrival order with ZM_ParseData, then fetch its
 * frames with ZM_GetOneFrame until it returns 14; frames not fetched before
 * the next ZM_ParseData are dropped. Calls on one handle must not overlap,
 * except key setting and ZM_Destroy. */
ZM_API ZM_HANDLE ZM_CALL ZM_CreateZolmar(int32_t nBufferSize);
/* nType fixes the stream type; 0 judges it from the data. */
ZM_API ZM_HANDLE ZM_CALL ZM_CreateZolmarEx(int32_t nType, int32_t nBufferSize);
ZM_API uint32_t ZM_CALL ZM_ParseData(ZM_HANDLE handle, const uint8_t* data, uint32_t len);
ZM_API uint32_t ZM_CALL ZM_GetOneFrame(ZM_HANDLE handle, ZM_FrameInfo* frame);
ZM_API uint32_t ZM_CALL ZM_GetRemainData(ZM_HANDLE handle, uint8_t** data, uint32_t* len);
ZM_API uint32_t ZM_CALL ZM_FlushBuffer(ZM_HANDLE handle);
ZM_API uint32_t ZM_CALL ZM_ClearBuffer(ZM_HANDLE handle);
ZM_API uint32_t ZM_CALL ZM_GetStreamType(ZM_HANDLE handle, uint32_t* streamType);
ZM_API uint32_t ZM_CALL ZM_StreamEncryptKey(ZM_HANDLE handle, uint32_t keyType, const void* key, uint32_t keyLen);
ZM_API uint32_t ZM_CALL ZM_SetParam(ZM_HANDLE handle, int32_t paramType, void* param, uint32_t size);
ZM_API uint32_t ZM_CALL ZM_GetParam(ZM_HANDLE handle, int32_t paramType, void* param, uint32_t* size);

/* ---- Common ------------------------------------------------------------- */
ZM_API uint32_t ZM_CALL ZM_Destroy(ZM_HANDLE handle);
ZM_API uint32_t ZM_CALL ZM_GetLastError(ZM_HANDLE handle);
/* The text is constant and owned by the library. */
ZM_API uint32_t ZM_CALL ZM_ErrorToString(uint32_t code, const char** text);
/* 0 none, 1 stream parsing, 2 file parsing, 3 both. */
ZM_API uint32_t ZM_CALL ZM_GetParseType(int32_t streamType, uint32_t* parseType);
ZM_API const char* ZM_CALL ZM_GetVersion(void);
/* info: the second pointer-sized field is the library's own module handle. */
ZM_API uint32_t ZM_CALL ZM_LoadLibrary(const void* info);
/* Destroys every object still alive (one in use when the call using it
   returns); call it before unloading the library. */
ZM_API uint32_t ZM_CALL ZM_ReleaseLibrary(void);
ZM_API uint32_t ZM_CALL ZM_CreatePrintLog(const char* directory, void* reserved, void* module, int32_t level);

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

ZM_STATIC_ASSERT(sizeof(IndexInfo) == 80, "sizeof(IndexInfo) == 80");
ZM_STATIC_ASSERT(offsetof(IndexInfo, fileoffset) == 8, "offsetof(IndexInfo, fileoffset) == 8");
ZM_STATIC_ASSERT(offsetof(IndexInfo, fileindex) == 16, "offsetof(IndexInfo, fileindex) == 16");
ZM_STATIC_ASSERT(sizeof(FileInfo) == 128, "sizeof(FileInfo) == 128");
ZM_STATIC_ASSERT(offsetof(FileInfo, maxframesize) == 28, "offsetof(FileInfo, maxframesize) == 28");
ZM_STATIC_ASSERT(sizeof(ZM_FileFrameInfo) == 552, "sizeof(ZM_FileFrameInfo) == 552");
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, framebody) == 16, "offsetof(ZM_FileFrameInfo, framebody) == 16");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, framedata) == 32, "offsetof(ZM_FileFrameInfo, framedata) == 32");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, year) == 44, "offsetof(ZM_FileFrameInfo, year) == 44");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, valid) == 112, "offsetof(ZM_FileFrameInfo, valid) == 112");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, svcalllevels) == 136, "offsetof(ZM_FileFrameInfo, svcalllevels) == 136");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, encrypttype) == 144, "offsetof(ZM_FileFrameInfo, encrypttype) == 144");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, ratevalue) == 156, "offsetof(ZM_FileFrameInfo, ratevalue) == 156");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, n_slice) == 160, "offsetof(ZM_FileFrameInfo, n_slice) == 160");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, fisheyegain) == 172, "offsetof(ZM_FileFrameInfo, fisheyegain) == 172");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, encryptoffset) == 182, "offsetof(ZM_FileFrameInfo, encryptoffset) == 182");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, picturestructure) == 184, "offsetof(ZM_FileFrameInfo, picturestructure) == 184");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, digtalsignaturesamplelen) == 192, "offsetof(ZM_FileFrameInfo, digtalsignaturesamplelen) == 192");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, digtalsignatureencdecptr) == 200, "offsetof(ZM_FileFrameInfo, digtalsignatureencdecptr) == 200");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, rotationangle) == 208, "offsetof(ZM_FileFrameInfo, rotationangle) == 208");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, tagb0data) == 216, "offsetof(ZM_FileFrameInfo, tagb0data) == 216");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, bitspersec) == 224, "offsetof(ZM_FileFrameInfo, bitspersec) == 224");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, auxdata) == 232, "offsetof(ZM_FileFrameInfo, auxdata) == 232");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, videoattr) == 244, "offsetof(ZM_FileFrameInfo, videoattr) == 244");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, tagb1data) == 248, "offsetof(ZM_FileFrameInfo, tagb1data) == 248");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, seqdelta) == 256, "offsetof(ZM_FileFrameInfo, seqdelta) == 256");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, programcount) == 266, "offsetof(ZM_FileFrameInfo, programcount) == 266");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, tagb4count1) == 270, "offsetof(ZM_FileFrameInfo, tagb4count1) == 270");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, attachhead1) == 276, "offsetof(ZM_FileFrameInfo, attachhead1) == 276");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, attachhead4) == 280, "offsetof(ZM_FileFrameInfo, attachhead4) == 280");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, attachhead7) == 284, "offsetof(ZM_FileFrameInfo, attachhead7) == 284");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, keycheck) == 286, "offsetof(ZM_FileFrameInfo, keycheck) == 286");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, keyiv) == 288, "offsetof(ZM_FileFrameInfo, keyiv) == 288");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, keyid) == 304, "offsetof(ZM_FileFrameInfo, keyid) == 304");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, attachhead6) == 320, "offsetof(ZM_FileFrameInfo, attachhead6) == 320");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, scheme2info1) == 344, "offsetof(ZM_FileFrameInfo, scheme2info1) == 344");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, scheme2info2) == 352, "offsetof(ZM_FileFrameInfo, scheme2info2) == 352");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, scheme2info3) == 360, "offsetof(ZM_FileFrameInfo, scheme2info3) == 360");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, bitdepth) == 380, "offsetof(ZM_FileFrameInfo, bitdepth) == 380");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, tagb8value) == 384, "offsetof(ZM_FileFrameInfo, tagb8value) == 384");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, svacext) == 392, "offsetof(ZM_FileFrameInfo, svacext) == 392");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, svacextcount) == 400, "offsetof(ZM_FileFrameInfo, svacextcount) == 400");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, codedheight) == 408, "offsetof(ZM_FileFrameInfo, codedheight) == 408");
ZM_STATIC_ASSERT(offsetof(ZM_FileFrameInfo, reserved412) == 412, "offsetof(ZM_FileFrameInfo, reserved412) == 412");
#endif

/* The frame callback of a file object: once per indexed frame with the
 * frame, its index entry and the progress, on the library's worker thread;
 * then once more with null records and percent 100 when the parse is over.
 * object names the file object (it is not the handle). */
typedef int(ZM_CALL* ZM_FileFrameCallback)(void* object, ZM_FileFrameInfo* record, IndexInfo* entry,
                                           uint32_t percent, void* user);
/* Once after a whole-file parse (never after a slice), before the last
 * frame callback. */
typedef int(ZM_CALL* ZM_FileInfoCallback)(void* object, FileInfo* summary, void* user);

/* ---- File mode -------------------------------------------------------------
 * A file handle parses a recorded file on a worker thread of its own; the
 * callbacks arrive on that thread, possibly before the creator returns. The
 * other functions may be called from any thread meanwhile. Type 0 detects
 * the stream type from the file. */
ZM_API ZM_HANDLE ZM_CALL ZM_CreateFileParser(const char* file, ZM_FileFrameCallback callback, void* user);
ZM_API ZM_HANDLE ZM_CALL ZM_CreateFileParserEx(int32_t nType, const char* file, ZM_FileFrameCallback callback,
                                               void* user);
ZM_API ZM_HANDLE ZM_CALL ZM_CreateFileParserEx1(int32_t nType, const char* file, ZM_FileFrameCallback callback,
                                                ZM_FileInfoCallback infoCallback, void* user);
/* Only the bytes [start, start + length) are parsed; no summary. */
ZM_API ZM_HANDLE ZM_CALL ZM_CreateSliceParser(const char* file, ZM_FileFrameCallback callback, void* user,
                                              int64_t start, int64_t length);
/* Opens the file only: keys and the file option set now take effect when
 * ZM_FileParser starts the parse (once per handle). */
ZM_API ZM_HANDLE ZM_CALL ZM_CreateFileHandle(int32_t nType, const char* file);
ZM_API uint32_t ZM_CALL ZM_FileParser(ZM_HANDLE handle, ZM_FileFrameCallback callback,
                                      ZM_FileInfoCallback infoCallback, void* user);
ZM_API uint32_t ZM_CALL ZM_FileEncryptKey(ZM_HANDLE handle, uint32_t keyType, const void* key, uint32_t keyLen);
ZM_API uint32_t ZM_CALL ZM_GetProcess(ZM_HANDLE handle, uint32_t* percent);
/* mask: 1 I, 2 P, 4 B video frames, 8 audio, 16 private data; 0xFFFFFFFF all. */
ZM_API uint32_t ZM_CALL ZM_GetIndexCount(ZM_HANDLE handle, uint32_t mask, uint32_t* count);
ZM_API uint32_t ZM_CALL ZM_GetOneIndex(ZM_HANDLE handle, uint32_t number, IndexInfo* entry);
/* Copies at most max entries; reserved is not used. */
ZM_API uint32_t ZM_CALL ZM_GetAllIndex(ZM_HANDLE handle, uint32_t mask, IndexInfo* list, void* reserved,
                                       int32_t max, uint32_t* got);
/* The frame of entry->fileindex read again from the file; its data stays
 * valid until the next ZM_GetFrameByIndex or ZM_GetOneIndex on the handle. */
ZM_API uint32_t ZM_CALL ZM_GetFrameByIndex(ZM_HANDLE handle, IndexInfo* entry, ZM_FrameInfo* frame);
ZM_API uint32_t ZM_CALL ZM_GetFileStreamType(ZM_HANDLE handle, uint32_t* streamType);

#ifdef __cplusplus
}
#endif

#endif /* ZOLMAR_ZOLMAR_H */
