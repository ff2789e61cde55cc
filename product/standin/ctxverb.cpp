#include "ProductLog.h"

#include <cstdint>

// The shell extension's registration entries. The library's file name comes from the
// build (QM_LIBRARY_NAME), since one source serves both bitness variants.

namespace {

// The registration result codes of the platform the product comes from: 0 is success.
constexpr std::int32_t RegistrationOk = 0;
constexpr std::int32_t RegistrationFailed = static_cast<std::int32_t>(0x80004005u);

std::int32_t LogEntry(std::string_view entry) {
    return AppendProductLog(QM_LIBRARY_NAME, {entry}) ? RegistrationOk : RegistrationFailed;
}

} // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t DllRegisterServer() {
    return LogEntry("DllRegisterServer");
}

extern "C" __attribute__((visibility("default"))) std::int32_t DllUnregisterServer() {
    return LogEntry("DllUnregisterServer");
}
