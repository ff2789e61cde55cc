#include "Library.h"

#include "FileDescriptor.h"
#include "TrustedPath.h"

#include <QFile>

#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/utsname.h>
#include <vector>

namespace {

// The descriptors the loaded libraries were opened through. The loader knows a library by
// the name it was loaded under, "/proc/self/fd/N": while the library stays loaded its
// descriptor stays open, so that no other file is ever opened under that number and taken
// for the loaded one.
std::mutex LoadedLock;
std::map<HMODULE, std::vector<TFileDescriptor>> LoadedDescriptors;

TFileDescriptor OpenTrustedFile(const QString& path) {
    TFileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!file.IsValid() || ::fstat(file.Get(), &status) != 0 || !IsTrustedFileStatus(status))
        return {};
    return file;
}

} // namespace

HMODULE LoadLibraryW(const QString& path) {
    if (!path.contains(u'/'))
        return nullptr;
    TFileDescriptor file = OpenTrustedFile(path);
    if (!file.IsValid())
        return nullptr;
    // The checked file itself is loaded, through its descriptor: the path is not looked up
    // again, so nothing put in its place meanwhile can be loaded instead.
    const QByteArray byDescriptor = "/proc/self/fd/" + QByteArray::number(file.Get());
    HMODULE module = dlopen(byDescriptor.constData(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
        const std::lock_guard<std::mutex> lock(LoadedLock);
        LoadedDescriptors[module].push_back(std::move(file));
    }
    return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (module == nullptr || name == nullptr)
        return nullptr;
    return dlsym(module, name);
}

bool FreeLibrary(HMODULE module) {
    if (module == nullptr || dlclose(module) != 0)
        return false;
    const std::lock_guard<std::mutex> lock(LoadedLock);
    const auto loaded = LoadedDescriptors.find(module);
    if (loaded != LoadedDescriptors.end()) {
        loaded->second.pop_back();
        if (loaded->second.empty())
            LoadedDescriptors.erase(loaded);
    }
    return true;
}

bool IsWindows64() {
    utsname machine{};
    if (uname(&machine) != 0)
        return false;
    return std::strcmp(machine.machine, "x86_64") == 0 ||
           std::strcmp(machine.machine, "aarch64") == 0;
}
