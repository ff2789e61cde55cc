#include "ProductLog.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

// Test stand-in for the outside library that finds and ends running programs by
// executable name. Which programs "run" is a list of names, one per line, in the file
// that QM_ISTASK_RUNNING names; ending one is recorded in the product log.

namespace {

std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool IsListedAsRunning(std::string_view exeName) {
    const char* listPath = std::getenv("QM_ISTASK_RUNNING");
    if (listPath == nullptr || *listPath == '\0')
        return false;
    std::ifstream list(listPath);
    std::string line;
    while (std::getline(list, line)) {
        if (WithoutLineEnd(line) == exeName)
            return true;
    }
    return false;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int RunTask(const char* exeName, int) {
    return exeName != nullptr && IsListedAsRunning(exeName) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) void KillTask(const char* exeName) {
    if (exeName != nullptr)
        AppendProductLog("KillTask", {exeName});
}
