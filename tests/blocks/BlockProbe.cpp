// Writes one of its own data blocks to a file: blockprobe NAME TYPE PATH. On failure it
// prints what failed and the text of the cause, and ends with the cause's error number.
#include "EmbeddedBlocks.h"
#include "Error.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 4)
        return 125;
    const TResult<> saved =
        SaveResourceToFile(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                           QString::fromLocal8Bit(argv[3]));
    if (saved)
        return 0;
    fprintf(stderr, "%s\n",
            qPrintable(TError::FromErrno(QString(), saved.Detail(), saved.Error()).Detail()));
    return saved.Error();
}
