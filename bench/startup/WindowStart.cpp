// Starts a program on an X display and prints the milliseconds from its start to the
// first map of a top-level window, as the X server reports it, then ends the program.
//   bench_window_start <program> [arguments...]
// The display must show nothing else: any top-level window that maps counts.

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTimeoutMilliseconds = 30000;

// Asks the server for every map of a child of the root window, that is of a top-level
// window, before the program starts, so that no map can be missed.
bool WatchTopLevelMaps(xcb_connection_t* connection) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    std::unique_ptr<xcb_generic_error_t, decltype(&free)> error(
        xcb_request_check(connection, cookie), &free);
    return error == nullptr;
}

// Waits for a map event; false when the program ends first or the time runs out.
bool WaitForMap(xcb_connection_t* connection, pid_t child) {
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(kTimeoutMilliseconds);
    pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            free(event);
            if (mapped)
                return true;
        }
        if (waitpid(child, nullptr, WNOHANG) == child)
            return false;
        // Sleeps in the kernel until the server sends something (or the program may have
        // ended, which only a short wait lets us see).
        poll(&watched, 1, 100);
    }
    return false;
}

void EndProgram(pid_t child) {
    kill(child, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program> [arguments...]\n", argv[0]);
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) || !WatchTopLevelMaps(connection)) {
        std::fprintf(stderr, "bench_window_start: cannot watch the display\n");
        return 1;
    }
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::fprintf(stderr, "bench_window_start: cannot start %s\n", argv[1]);
        return 1;
    }
    const bool mapped = WaitForMap(connection, child);
    const double milliseconds =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EndProgram(child);
    xcb_disconnect(connection);
    if (!mapped) {
        std::fprintf(stderr, "bench_window_start: %s showed no window\n", argv[1]);
        return 1;
    }
    std::printf("%.1f\n", milliseconds);
    return 0;
}
