#include "ESParse/MPEG4ESParser.h"

#include "FrameInfo.h"
#include "Tools/BitReader.h"
#include "Tools/Checksum.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kSource = "Src\\ESParse\\MPEG4ESParser";
constexpr const char* kParseName = "Quenor::Zolmar::CMPEG4ESParser::Parse";
constexpr const char* kGetPicSizeName = "Quenor::Zolmar::CMPEG4ESParser::GetPicSize";

constexpr uint32_t kVosCode = 0x1B0;
constexpr uint32_t kVosEndCode = 0x1B1;
constexpr uint32_t kUserDataCode = 0x1B2;
constexpr uint32_t kGovCode = 0x1B3;
constexpr uint32_t kVisualObjectCode = 0x1B5;
constexpr uint32_t kVopCode = 0x1B6;
constexpr uint8_t kVopByte = 0xB6;
constexpr int32_t kStudioProfile = 14;
constexpr uint32_t kVopCodingS = 3;

bool IsVideoObjectCode(uint32_t code) { return code >= 0x100 && code <= 0x11F; }
bool IsVolCode(uint32_t code) { return code >= 0x120 && code <= 0x12F; }

uint32_t StartCodeAt(const uint8_t* data, uint32_t length, uint32_t pos) {
  return 0x100 | (pos + 3 < length ? data[pos + 3] : 0xFFu);
}

uint32_t SubTypeOfVopCoding(uint32_t codingType) {
  // An S-VOP (global motion compensation) predicts like a P-VOP.
  return codingType == kVopCodingS ? FRAME_SUBTYPE_P : codingType;
}

// The fixed_vop_time_increment field is as wide as resolution - 1 needs.
uint32_t TimeIncrementBits(uint32_t resolution) { return GetBitLength(static_cast<int32_t>(resolution - 1)); }

// Next byte position after what a reader started at base consumed, aligned
// up, capped at the length.
uint32_t PositionAfter(const CBitReader& reader, uint32_t base, uint32_t length) {
  const int64_t pos = base + (reader.GetBitPos() + 7) / 8;
  return pos < length ? static_cast<uint32_t>(pos) : length;
}

// The 79 VBV bits: 15, marker, 15, marker, 15, marker, 3, 11, marker, 15, marker.
void SkipVbvParameters(CBitReader& reader) {
  reader.SkipBits(32);
  reader.SkipBits(32);
  reader.SkipBits(15);
}

// A width and a height of bits bits each, each after a marker bit. -1 when
// they reach past bitLimit: past the end the reader gives 1 bits, which
// would read as a size.
int32_t ReadMarkedSize(CBitReader& reader, uint32_t bits, int64_t bitLimit, PicSize& size) {
  reader.SkipBits(1);
  const uint32_t width = reader.ReadBits(bits);
  reader.SkipBits(1);
  const uint32_t height = reader.ReadBits(bits);
  if (reader.GetBitPos() > bitLimit) {
    return -1;
  }
  size.width = width;
  size.height = height;
  return 0;
}

}  // namespace

int32_t CMPEG4ESParser::ReadOrdinaryVOLFields(CBitReader& reader, int64_t bitLimit, PicSize& size) {
  if (reader.ReadBit() != 0) {  // is_object_layer_identifier
    reader.SkipBits(4 + 3);     // verid, priority
  }
  if (reader.ReadBits(4) == 15) {  // extended PAR
    reader.SkipBits(16);
  }
  if (reader.ReadBit() != 0) {  // vol_control_parameters
    reader.SkipBits(2 + 1);     // chroma_format, low_delay
    if (reader.ReadBit() != 0) {
      SkipVbvParameters(reader);
    }
  }
  if (reader.ReadBits(2) != 0) {  // only rectangular layers carry a size
    return -1;
  }
  reader.SkipBits(1);
  const uint32_t resolution = reader.ReadBits(16);
  if (resolution == 0) {
    return -1;
  }
  reader.SkipBits(1);
  if (reader.ReadBit() != 0) {  // fixed_vop_rate
    reader.SkipBits(TimeIncrementBits(resolution));
  }
  return ReadMarkedSize(reader, 13, bitLimit, size);
}

int32_t CMPEG4ESParser::ReadVOL(CBitReader& reader, int64_t bitLimit, StudioState& state, const char* function,
                                PicSize& size) {
  reader.SkipBits(32 + 1);  // start code, random_accessible_vol
  const uint32_t objectType = reader.ReadBits(8);
  if (objectType != 14 && objectType != 15) {
    if (state.studio != 0) {
      ZM_LOG(3, kSource, function, "MPEG4 error patch\n");
      return -1;
    }
    return ReadOrdinaryVOLFields(reader, bitLimit, size);
  }
  if (state.profile != kStudioProfile) {
    ZM_LOG(3, kSource, function, "MPEG4 Invalid data.\n");
    return -1;
  }
  state.studio = 1;
  state.profile = kStudioProfile;
  reader.SkipBits(4);  // video_object_layer_verid
  const uint32_t shape = reader.ReadBits(2);
  reader.SkipBits(4 + 1);  // shape extension, progressive_sequence
  if (shape == 2) {
    return ReadOrdinaryVOLFields(reader, bitLimit, size);
  }
  reader.SkipBits(1);  // rgb_components
  if (reader.ReadBits(2) == 0) {
    ZM_LOG(3, kSource, function, "MPEG4 illegal chroma format\n");
    return -1;
  }
  if (reader.ReadBits(4) != 10) {
    ZM_LOG(3, kSource, function, "MPEG4 error patch\n");
    return -1;
  }
  if (shape != 0) {
    return ReadOrdinaryVOLFields(reader, bitLimit, size);
  }
  return ReadMarkedSize(reader, 14, bitLimit, size);
}

int32_t CMPEG4ESParser::ReadVisualObjectSequence(CBitReader& reader) {
  reader.SkipBits(32);
  m_nProfile = static_cast<int32_t>(reader.ReadBits(4));
  m_uLevel = reader.ReadBits(4);
  if (m_nProfile == 0 && m_uLevel == 8) {
    m_uLevel = 0;
  }
  if (m_nProfile == kStudioProfile && m_uLevel >= 1 && m_uLevel <= 8) {
    m_uStudio = 1;
  } else if (m_uStudio != 0) {
    ZM_LOG(3, kSource, kParseName, "Mixes studio and non studio profile\n");
    return -1;
  }
  return 0;
}

int32_t CMPEG4ESParser::ReadVisualObject(CBitReader& reader) {
  reader.SkipBits(32);
  if (m_uStudio != 0) {
    reader.SkipBits(4);  // visual_object_verid
    const uint32_t type = reader.ReadBits(4);
    if (type != 1) {
      ZM_LOG(3, kSource, kParseName, "VO type %u\n", type);
      return -1;
    }
    return 0;
  }
  if (reader.ReadBit() != 0) {  // is_visual_object_identifier
    reader.SkipBits(7);
  }
  const uint32_t type = reader.ReadBits(4);
  if ((type == 1 || type == 2) && reader.ReadBit() != 0) {  // video_signal_type
    reader.SkipBits(3 + 1);                                 // video_format, video_range
    if (reader.ReadBit() != 0) {                            // colour_description
      reader.SkipBits(24);
    }
  }
  return 0;
}

int32_t CMPEG4ESParser::Parse(uint8_t* data, uint32_t length, FrameInfo* frame) {
  if (data == nullptr || length == 0 || frame == nullptr) {
    return -1;
  }
  for (uint32_t pos = FindStartCode(data, 0, length); pos < length;) {
    const uint32_t code = StartCodeAt(data, length, pos);
    CBitReader reader;
    reader.Init(data + pos, static_cast<int32_t>(length - pos));
    const int64_t bitLimit = int64_t{length - pos} * 8;
    if (code == kVosCode) {
      if (ReadVisualObjectSequence(reader) != 0) {
        return -1;
      }
    } else if (code == kVosEndCode || IsVideoObjectCode(code)) {
      reader.SkipBits(32);
    } else if (code == kVisualObjectCode) {
      if (ReadVisualObject(reader) != 0) {
        return -1;
      }
    } else if (IsVolCode(code)) {
      StudioState state{m_nProfile, m_uStudio};
      PicSize size{};
      const int32_t result = ReadVOL(reader, bitLimit, state, kParseName, size);
      m_nProfile = state.profile;
      m_uStudio = state.studio;
      if (result == 0) {
        frame->width = size.width;
        frame->height = size.height;
      }
      return result;
    } else if (code == kGovCode) {
      reader.SkipBits(52);  // start code, time_code, closed_gov, broken_link
    } else if (code == kVopCode) {
      reader.SkipBits(32);
      frame->framesubtype = SubTypeOfVopCoding(reader.ReadBits(2));
    } else if (code == kUserDataCode) {
      reader.SkipBits(48);
    } else {
      reader.SkipBits(8);
    }
    pos = FindStartCode(data, PositionAfter(reader, pos, length), length);
  }
  return -1;
}

bool CMPEG4ESParser::GetPicSize(uint8_t* data, uint32_t length, PicSize* size) {
  if (data == nullptr || length == 0 || size == nullptr) {
    return false;
  }
  StudioState state{0, 0};
  for (uint32_t pos = FindStartCode(data, 0, length); pos < length;) {
    const uint32_t code = StartCodeAt(data, length, pos);
    CBitReader reader;
    reader.Init(data + pos, static_cast<int32_t>(length - pos));
    if (code == kVosCode) {
      reader.SkipBits(32);
      state.profile = static_cast<int32_t>(reader.ReadBits(4));
      const uint32_t level = reader.ReadBits(4);
      if (state.profile == kStudioProfile && level >= 1 && level <= 8) {
        state.studio = 1;
      }
    } else if (IsVolCode(code)) {
      PicSize found{};
      if (ReadVOL(reader, int64_t{length - pos} * 8, state, kGetPicSizeName, found) != 0) {
        return false;
      }
      *size = found;
      return true;
    } else if (code == kUserDataCode || code == kGovCode || code == kVisualObjectCode || code == kVopCode ||
               code == 0x1B7 || code == 0x1B8) {
      reader.SkipBits(32);
    } else {
      reader.SkipBits(8);
    }
    pos = FindStartCode(data, PositionAfter(reader, pos, length), length);
  }
  return false;
}

int32_t CMPEG4ESParser::ParseVOLFrameRate(uint8_t* afterStartCode, uint32_t length, FrameInfo* frame, uint8_t* found) {
  if (afterStartCode == nullptr || length == 0 || frame == nullptr) {
    return 0;
  }
  CBitReader reader;
  reader.Init(afterStartCode, static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length));
  const int64_t bitLimit = int64_t{length} * 8;
  reader.SkipBits(1 + 8);  // random_accessible_vol, video_object_type_indication
  uint32_t verid = 0;
  if (reader.ReadBit() != 0) {
    verid = reader.ReadBits(4);
    reader.SkipBits(3);
  }
  if (reader.ReadBits(4) == 15) {
    reader.SkipBits(16);
  }
  if (reader.ReadBit() != 0) {
    reader.SkipBits(2 + 1);
    if (reader.ReadBit() != 0) {
      SkipVbvParameters(reader);
    }
  }
  if (reader.ReadBits(2) == 3 && verid != 1) {  // grayscale carries a shape extension
    reader.SkipBits(4);
  }
  reader.SkipBits(1);
  const uint32_t resolution = reader.ReadBits(16);
  if (resolution == 0 || reader.GetBitPos() > bitLimit) {
    return 0;
  }
  reader.SkipBits(1);
  uint32_t increment = 1;
  if (reader.ReadBit() != 0) {
    increment = reader.ReadBits(TimeIncrementBits(resolution));
    // An increment of 0 names no interval: the rate is not fixed after all.
    if (increment == 0) {
      increment = 1;
    }
  }
  if (reader.GetBitPos() > bitLimit) {
    return 0;
  }
  const auto rate = static_cast<uint32_t>(static_cast<float>(resolution) / static_cast<float>(increment) + 0.5f);
  frame->rate = rate;
  if (found != nullptr && rate >= 1 && rate <= 120) {
    *found = 1;
  }
  return 0;
}

int32_t CMPEG4ESParser::GetFrameType(uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 1) {
    return -1;
  }
  const uint32_t end = length - 1;  // the coding type byte must follow the code
  for (uint32_t pos = FindStartCode(data, 0, end); pos < end; pos = FindStartCode(data, pos + 1, end)) {
    if (data[pos + 3] == kVopByte) {
      if (pos + 4 >= length) {
        return -1;
      }
      return static_cast<int32_t>(SubTypeOfVopCoding(data[pos + 4] >> 6));
    }
  }
  return -1;
}

bool CMPEG4ESParser::IsFrameStart(uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 4) {
    return false;
  }
  const uint32_t end = length - 1;
  for (uint32_t pos = FindStartCode(data, 0, end); pos < end; pos = FindStartCode(data, pos + 1, end)) {
    if (data[pos + 3] == kVopByte) {
      return true;
    }
  }
  return false;
}

bool CMPEG4ESParser::IsFrameBoundary(uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 5) {
    return false;
  }
  const uint32_t end = length - 2;  // code byte and coding type byte inside the buffer
  for (uint32_t pos = FindStartCode(data, 0, end); pos < end; pos = FindStartCode(data, pos + 1, end)) {
    if (data[pos + 3] == kVopByte && (data[pos + 4] >> 6) != kVopCodingS) {
      return true;
    }
  }
  return false;
}

}  // namespace Quenor::Zolmar
