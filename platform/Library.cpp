#include "Library.h"

#include "FileDescriptor.h"
#include "TrustedPath.h"

#include <QFile>

#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/utsname.h>

namespace {

TFileDescriptor OpenTrustedFile(const QString& path) {
    TFileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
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
    // The loader keeps "/proc/self/fd/N" as a name of what it loaded, even past dlclose
    // when the library was loaded before under another name. Were the number given to
    // another file later, loading that file would hand back this library. So the
    // descriptor of a loaded library stays open for the rest of the run: one per load.
    if (module != nullptr)
        file.Take();
    return module;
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
