// qmbatch <script>: runs a batch script of the lines BatchScript.h names. A script with
// any other line is refused before anything of it runs. Its loops wait for files to go
// for BatchWaitLimit in all; then the run goes on and ends with status 1.

#include "BatchScript.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The loops wait until the limit has passed since the start of the run.
BatchActions SystemActions(std::chrono::steady_clock::time_point giveUpAt) {
    return {[](const std::string& path) { ::unlink(path.c_str()); },
            [](const std::string& path) {
                struct stat st;
                return ::lstat(path.c_str(), &st) == 0;
            },
            [giveUpAt] {
                if (std::chrono::steady_clock::now() >= giveUpAt)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return true;
            }};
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
    const std::chrono::seconds limit =
        BatchWaitLimit(std::getenv("QM_SYSROOT"), std::getenv("QM_BATCH_WAIT_SECONDS"));
    if (!RunBatchProgram(program, argv[1],
                         SystemActions(std::chrono::steady_clock::now() + limit))) {
        std::fprintf(stderr, "qmbatch: %s: gave up waiting for a file to go after %lld s\n",
                     argv[1], static_cast<long long>(limit.count()));
        return 1;
    }
    return 0;
}
