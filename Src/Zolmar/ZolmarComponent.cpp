// The defaults of the component interfaces, what the component objects
// share, and the component library's exported entry points.
#include "Zolmar/ZolmarComponent.h"

#include <new>

#include "Osmelt/ErrorReport.h"
#include "Zolmar/ComponentCodes.h"
#include "Zolmar/ComponentSupport.h"
#include "Zolmar/FileParserImpl.h"
#include "Zolmar/StartUp.h"
#include "Zolmar/ZolmarImpl.h"

namespace Quenor::Zolmar {

// Repeats in parts what kZolmarVersion holds as one text, "1.3.44.47121". The two are separate
// literals, so a new version has to be entered in both.
CVersion ComponentVersion() { return CVersion("Zolmar", 1, 3, 44, "47121", "Sep  7 2020"); }

// Stores the number before answering false, so a caller can fail with a single return statement
// and the host finds the reason already in place.
bool ReportFailure(uint32_t number) {
  setLastError(number);
  return false;
}

// The last error is set on success as well, so a code of 0 replaces the number left by an earlier
// failure. Any other code, positive or negative, answers false.
bool ReportResult(int code) {
  setLastError(ComponentErrorNumber(code));
  return code == 0;
}

bool ReservedSlot() { return ReportFailure(COMPONENT_ERR_RESERVED_SLOT); }

// Gives the caller a copy of the holder under its own reference count, so the holder can change or
// go away afterwards without replacing the object handed out.
bool HandOutData(const CZolmarDataImpl& holder, TSharedPtr<IZolmarData>& data) {
  auto* copy = new (std::nothrow) CZolmarDataImpl(holder);
  if (copy == nullptr) return ReportFailure(COMPONENT_ERR_OUT_OF_MEMORY);
  TSharedPtr<IZolmarData> fresh(copy);
  // The holder deletes the object itself when it cannot count it.
  if (!fresh) return ReportFailure(COMPONENT_ERR_OUT_OF_MEMORY);
  // Reached only when both the allocation and the counting worked; after either failure the
  // caller's pointer is still what it was.
  data = fresh;
  return true;
}

// Counting is the exception among these defaults: it works at once, because both calls go on to
// the base class that keeps the count.
int IZolmar::addRef() { return Component::IUnknown::addRef(); }
int IZolmar::release() { return Component::IUnknown::release(); }
// An implementation that does not override one of these operations still has a callable one, which
// fails with the reserved-slot number.
bool IZolmar::put(Memory::CPacket&) { return ReservedSlot(); }
bool IZolmar::put(const void*, uint32_t) { return ReservedSlot(); }
bool IZolmar::get(ComponentFrameInfo&, std::deque<Memory::CPacket>&) { return ReservedSlot(); }
bool IZolmar::get(ZolmarKeyMap&, TSharedPtr<IZolmarData>&) { return ReservedSlot(); }
bool IZolmar::clearBuffer() { return ReservedSlot(); }
bool IZolmar::setParam(const char*, int64_t) { return ReservedSlot(); }
bool IZolmar::getParam(const char*, int64_t&) { return ReservedSlot(); }
bool IZolmar::setExtInfo(const char*, const void*, uint32_t) { return ReservedSlot(); }
bool IZolmar::GetParseType(int*) { return ReservedSlot(); }

int IFileParser::addRef() { return Component::IUnknown::addRef(); }
int IFileParser::release() { return Component::IUnknown::release(); }
bool IFileParser::open(const char*) { return ReservedSlot(); }
bool IFileParser::close() { return ReservedSlot(); }
bool IFileParser::startParse(const FrameCallable&) { return ReservedSlot(); }
// The parameters of these defaults are unnamed and not written, so a false answer leaves the
// host's variables as they were.
bool IFileParser::getProcess(uint32_t&) { return ReservedSlot(); }
bool IFileParser::getFrameDataByIndexInfo(ZolmarKeyMap&, TSharedPtr<IZolmarData>&) { return ReservedSlot(); }
bool IFileParser::getFileInfo(ZolmarKeyMap&) { return ReservedSlot(); }
bool IFileParser::setExtInfo(const char*, const void*, uint32_t) { return ReservedSlot(); }
bool IFileParser::GetParseType(int*) { return ReservedSlot(); }

// The reserved slots keep the interfaces' layout open for later operations.
#define ZM_RESERVED_SLOT(Interface, n) \
  bool Interface::rev_func##n() { return ReservedSlot(); }

// This line becomes bool IZolmarData::rev_func6() { return ReservedSlot(); }. Each number must
// match a declaration in the interface. When a new operation takes over a slot, it needs that
// declaration's place, and the slot's line here has to go.
ZM_RESERVED_SLOT(IZolmarData, 6)
ZM_RESERVED_SLOT(IZolmarData, 5)
ZM_RESERVED_SLOT(IZolmarData, 4)
ZM_RESERVED_SLOT(IZolmarData, 3)
ZM_RESERVED_SLOT(IZolmarData, 2)
ZM_RESERVED_SLOT(IZolmarData, 1)

ZM_RESERVED_SLOT(IZolmar, 22)
ZM_RESERVED_SLOT(IZolmar, 21)
ZM_RESERVED_SLOT(IZolmar, 20)
ZM_RESERVED_SLOT(IZolmar, 19)
ZM_RESERVED_SLOT(IZolmar, 18)
ZM_RESERVED_SLOT(IZolmar, 17)
ZM_RESERVED_SLOT(IZolmar, 16)
ZM_RESERVED_SLOT(IZolmar, 15)
ZM_RESERVED_SLOT(IZolmar, 14)
ZM_RESERVED_SLOT(IZolmar, 13)
ZM_RESERVED_SLOT(IZolmar, 12)
ZM_RESERVED_SLOT(IZolmar, 11)
ZM_RESERVED_SLOT(IZolmar, 10)
ZM_RESERVED_SLOT(IZolmar, 9)
ZM_RESERVED_SLOT(IZolmar, 8)
ZM_RESERVED_SLOT(IZolmar, 7)
ZM_RESERVED_SLOT(IZolmar, 6)
ZM_RESERVED_SLOT(IZolmar, 5)
ZM_RESERVED_SLOT(IZolmar, 4)
ZM_RESERVED_SLOT(IZolmar, 3)
ZM_RESERVED_SLOT(IZolmar, 2)
ZM_RESERVED_SLOT(IZolmar, 1)

ZM_RESERVED_SLOT(IFileParser, 23)
ZM_RESERVED_SLOT(IFileParser, 22)
ZM_RESERVED_SLOT(IFileParser, 21)
ZM_RESERVED_SLOT(IFileParser, 20)
ZM_RESERVED_SLOT(IFileParser, 19)
ZM_RESERVED_SLOT(IFileParser, 18)
ZM_RESERVED_SLOT(IFileParser, 17)
ZM_RESERVED_SLOT(IFileParser, 16)
ZM_RESERVED_SLOT(IFileParser, 15)
ZM_RESERVED_SLOT(IFileParser, 14)
ZM_RESERVED_SLOT(IFileParser, 13)
ZM_RESERVED_SLOT(IFileParser, 12)
ZM_RESERVED_SLOT(IFileParser, 11)
ZM_RESERVED_SLOT(IFileParser, 10)
ZM_RESERVED_SLOT(IFileParser, 9)
ZM_RESERVED_SLOT(IFileParser, 8)
ZM_RESERVED_SLOT(IFileParser, 7)
ZM_RESERVED_SLOT(IFileParser, 6)
ZM_RESERVED_SLOT(IFileParser, 5)
ZM_RESERVED_SLOT(IFileParser, 4)
ZM_RESERVED_SLOT(IFileParser, 3)
ZM_RESERVED_SLOT(IFileParser, 2)
ZM_RESERVED_SLOT(IFileParser, 1)

#undef ZM_RESERVED_SLOT

namespace {

// Both factories, registered by the first initZolmarComponentLibrary call
// (a function-local static is built once even when hosts race to it) and
// unregistered when the library goes away.
struct CComponentFactories {
  // Members are built in the order of declaration and destroyed in reverse, so the stream factory
  // comes first and goes last.
  CZolmarImpl::CFactory stream;
  CFileParserImpl::CFactory file;
};

}  // namespace

}  // namespace Quenor::Zolmar

using namespace Quenor::Zolmar;

// The text is a constant of the library: it can be asked for before the factories exist, and the
// host must not free it.
ZM_API const char* ZM_CALL GetZolmarComponentLibraryVersion(void) { return kZolmarVersion; }

ZM_API void ZM_CALL initZolmarComponentLibrary(void) {
  // The function returns nothing and is called from outside the library, so no exception may leave
  // it.
  try {
    // If a constructor throws, the static counts as not built and the next call tries again. Once
    // it is built, later calls skip it but still print the version and set the error texts again.
    static CComponentFactories factories;
    (void)factories;
    ComponentVersion().print();
    // This comes after the factories, so an exception here leaves them registered. The numbers run
    // from 0 to one below the count, and the table must have a text for each of them.
    for (uint32_t number = 0; number < COMPONENT_ERROR_TEXT_COUNT; ++number) {
      Quenor::setErrorMessage(number, ComponentErrorText(number));
    }
  } catch (...) {
    // Out of memory while logging: the factories are what matters.
  }
}
