// A library that another user plants in place of the setup program's own: loaded, it leaves
// a marker file where QM_PLANTED_MARKER says, so a test can tell that it ran as root.

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void LeaveMarker() {
    if (const char* marker = std::getenv("QM_PLANTED_MARKER")) {
        const int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}
