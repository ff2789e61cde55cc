// Stands in for a build of 7-Zip's library whose IUnknown has a virtual destructor: its
// GetModuleProp(0) says so, and a binding that calls CreateObject anyway ends the process.

#include <cstdint>
#include <cstdlib>

namespace {

struct Variant {
    std::uint16_t vt;
    std::uint16_t reserved[3];
    std::uint64_t value;
};

constexpr std::uint16_t kVtUi4 = 19;
constexpr std::uint32_t kInterfaceType = 0;
constexpr std::uint64_t kVirtualDestructor = 1;

} // namespace

#define EXPORTED extern "C" __attribute__((visibility("default")))

EXPORTED std::int32_t GetModuleProp(std::uint32_t id, Variant* value) {
    value->vt = kVtUi4;
    value->value = id == kInterfaceType ? kVirtualDestructor : 0;
    return 0;
}

EXPORTED std::int32_t CreateObject(const void*, const void*, void**) {
    std::abort();
}

EXPORTED std::uint32_t SysStringLen(wchar_t*) {
    return 0;
}

EXPORTED std::int32_t VariantClear(Variant* value) {
    value->vt = 0;
    return 0;
}
