#include "ProductLog.h"

// The product's helper programs (service, update checker, shifter) do their work out of
// sight; the stand-ins only leave their trace. QM_PROGRAM_NAME is the file name each
// one is built under.
int main(int argc, char** argv) {
    return AppendProgramStart(QM_PROGRAM_NAME, argc, argv) ? 0 : 1;
}
