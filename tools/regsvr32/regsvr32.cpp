// regsvr32.exe [/s] [/u] <library path>
// Registers a library by calling its DllRegisterServer entry, or unregisters it by
// calling DllUnregisterServer with "/u". "/s" keeps the tool quiet. Any other argument
// is the library, so absolute paths, which begin with "/" too, are never taken for
// options. The exit status follows the numbering scripts already check: 0 done, 1 bad
// command line, 3 the library cannot be loaded, 4 it lacks the entry, 5 the entry
// reported a failure.

#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

enum ExitStatus { Done = 0, BadCommandLine = 1, LoadFailed = 3, EntryMissing = 4, EntryFailed = 5 };

struct Request {
    bool silent = false;
    bool unregister = false;
    std::string library;
};

using RegistrationEntry = std::int32_t (*)();

bool IsOption(std::string_view argument, char letter) {
    return argument.size() == 2 && argument[0] == '/' &&
           (argument[1] == letter || argument[1] == letter - 'a' + 'A');
}

std::optional<Request> ParseCommandLine(int argc, char** argv) {
    Request request;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (IsOption(argument, 's'))
            request.silent = true;
        else if (IsOption(argument, 'u'))
            request.unregister = true;
        else if (request.library.empty() && !argument.empty())
            request.library = argument;
        else
            return std::nullopt;
    }
    if (request.library.empty())
        return std::nullopt;
    return request;
}

// A bare file name means the file in the current folder, as on the platform the
// product comes from; handing it to dlopen as it is would search the library path.
std::optional<std::string> LoadablePath(const std::string& library) {
    if (library.find('/') != std::string::npos)
        return library;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error)
        return std::nullopt;
    return (folder / library).string();
}

int Fail(const Request& request, ExitStatus status, const std::string& message) {
    if (!request.silent)
        std::fprintf(stderr, "regsvr32.exe: %s\n", message.c_str());
    return status;
}

int CallEntry(const Request& request, void* handle, const std::string& path) {
    const char* entryName = request.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<RegistrationEntry>(dlsym(handle, entryName));
    if (entry == nullptr)
        return Fail(request, EntryMissing, path + " has no entry " + entryName + ".");
    const std::int32_t result = entry();
    if (result != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<std::uint32_t>(result));
        return Fail(request, EntryFailed,
                    std::string(entryName) + " in " + path + " failed with code " + code + ".");
    }
    if (!request.silent)
        std::printf("%s in %s succeeded.\n", entryName, path.c_str());
    return Done;
}

int Run(const Request& request) {
    const std::optional<std::string> path = LoadablePath(request.library);
    if (!path)
        return Fail(request, LoadFailed, "cannot resolve " + request.library + ".");
    void* handle = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return Fail(request, LoadFailed, std::string("cannot load the library: ") + dlerror());
    const int status = CallEntry(request, handle, *path);
    dlclose(handle);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Request> request = ParseCommandLine(argc, argv);
    if (!request) {
        std::fputs("usage: regsvr32.exe [/s] [/u] <library path>\n", stderr);
        return BadCommandLine;
    }
    return Run(*request);
}
