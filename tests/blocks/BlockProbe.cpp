// Writes one of its own data blocks to a file: blockprobe NAME TYPE PATH.
#include "EmbeddedBlocks.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 4)
        return 2;
    QString error;
    if (SaveResourceToFile(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                           QString::fromLocal8Bit(argv[3]), &error))
        return 0;
    fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
}
