#include "Library.h"

#include <QFile>

#include <cstring>
#include <dlfcn.h>
#include <sys/utsname.h>

HMODULE LoadLibraryW(const QString& path) {
    if (!path.contains(u'/'))
        return nullptr;
    return dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (module == nullptr || name == nullptr)
        return nullptr;
    return dlsym(module, name);
}

bool FreeLibrary(HMODULE module) {
    return module != nullptr && dlclose(module) == 0;
}

bool IsWindows64() {
    utsname machine{};
    if (uname(&machine) != 0)
        return false;
    return std::strcmp(machine.machine, "x86_64") == 0 ||
           std::strcmp(machine.machine, "aarch64") == 0;
}
