// qmbatch <script>: runs a batch script of the lines BatchScript.h names. A script with
// any other line is refused before anything of it runs.

#include "BatchScript.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool ReadScript(const char* path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

BatchActions SystemActions() {
    return {[](const std::string& path) { ::unlink(path.c_str()); },
            [](const std::string& path) {
                struct stat st;
                return ::lstat(path.c_str(), &st) == 0;
            },
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: qmbatch <script>\n", stderr);
        return 2;
    }
    std::string text;
    if (!ReadScript(argv[1], text)) {
        std::fprintf(stderr, "qmbatch: cannot read %s\n", argv[1]);
        return 1;
    }
    const BatchProgram program = ParseBatchScript(text);
    if (!program.error.empty()) {
        std::fprintf(stderr, "qmbatch: %s: %s\n", argv[1], program.error.c_str());
        return 1;
    }
    RunBatchProgram(program, argv[1], SystemActions());
    return 0;
}
