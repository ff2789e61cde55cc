/*
 * Appends one tab-separated line per call to the file that the environment names, and does nothing
 * when it names none. AppendProgramStart passes views of its arguments on, and the line is put
 * together in full before the single write.
 */
#include "ProductLog.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::string LogLine(std::string_view name, const std::vector<std::string_view>& fields) {
    std::string line(name);
    for (std::string_view field : fields) {
        line += '\t';
        line += field;
    }
    line += '\n';
    return line;
}

} // namespace

bool AppendProductLog(std::string_view name, const std::vector<std::string_view>& fields) {
    const char* logPath = std::getenv("QM_PRODUCT_LOG");
    if (logPath == nullptr || *logPath == '\0')
        return true;
    // O_APPEND places each write at the file's current end, and O_CLOEXEC keeps the descriptor out
    // of programs started by exec.
    const int fd = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string line = LogLine(name, fields);
    // A second write for a short first one could land after another program's line.
    const ssize_t written = write(fd, line.data(), line.size());
    // Closed before the result is worked out, so a short write cannot skip it.
    const bool closed = close(fd) == 0;
    return written == static_cast<ssize_t>(line.size()) && closed;
}

bool AppendProgramStart(std::string_view name, int argc, char** argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return AppendProductLog(name, arguments);
}
