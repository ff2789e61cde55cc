// Runs one platform call in a process of its own, so that a test can choose the
// program's folder and environment: "lookup NAME" prints what the program lookup finds;
// "elevate ..." asks for administrator rights and prints "going on" when it may.
#include "Elevation.h"
#include "Process.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "lookup") == 0) {
        std::printf("%s\n", FindProgram(QString::fromLocal8Bit(argv[2])).toLocal8Bit().constData());
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "elevate") == 0) {
        if (const auto status = EnsureAdministrator(argc, argv))
            return *status;
        std::printf("going on\n");
        return 0;
    }
    std::fprintf(stderr, "usage: procs_probe lookup NAME | elevate [ARGUMENTS...]\n");
    return 2;
}
