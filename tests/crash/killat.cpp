// killat: runs a program under ptrace with all its descendants and threads, and counts the
// system calls of the "counted" processes (those whose executable has one of the given
// names) that change the file system or make it durable. With --count the run goes to its
// end and the number is printed; with --at N the N-th such call is not carried out: the
// process making it and every other counted process are killed outright, as in a crash,
// while the other processes (helpers they started) are let go to finish.
//
//   killat [--program NAME]... (--count [--trace] | --at N) -- PROGRAM ARGS...
//
// With --trace each counted call is told on standard error as "call N NAME PATHS", its
// path arguments (an open descriptor's path for the calls on one), so that a test can
// find the calls of one file.
//
// Exit status: with --count the program's (128 + signal for a killed one); with --at 0 once
// the kill is done and the program has gone, 3 when the run ended before the N-th call,
// 2 for a wrong command line or a program that could not be traced.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    std::vector<std::string> programs;
    bool count = false;
    bool trace = false;
    long at = 0;
    char** command = nullptr;
};

const char kUsage[] =
    "usage: killat [--program NAME]... (--count [--trace] | --at N) -- PROGRAM ARGS...\n";

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<Options> ReadOptions(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (option == "--count")
            options.count = true;
        else if (option == "--trace")
            options.trace = true;
        else if (option == "--program" && i + 1 < argc)
            options.programs.push_back(argv[++i]);
        else if (option == "--at" && i + 1 < argc)
            options.at = std::strtol(argv[++i], nullptr, 10);
        else
            return std::nullopt;
    }
    if (i + 1 >= argc || options.count == (options.at > 0))
        return std::nullopt;
    options.command = argv + i + 1;
    if (options.programs.empty())
        options.programs.push_back(BaseName(options.command[0]));
    return options;
}

// --- What a stopped thread is doing --------------------------------------------------------

std::string ExecutableName(pid_t tid) {
    char target[4096];
    const std::string link = "/proc/" + std::to_string(tid) + "/exe";
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    std::string name = BaseName(std::string(target, static_cast<size_t>(length)));
    // A running program whose file was removed (an uninstaller in the folder it empties).
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() && name.ends_with(deleted))
        name.resize(name.size() - deleted.size());
    return name;
}

pid_t ThreadGroup(pid_t tid) {
    const std::string path = "/proc/" + std::to_string(tid) + "/status";
    FILE* status = std::fopen(path.c_str(), "r");
    if (!status)
        return tid;
    char line[256];
    pid_t group = tid;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "Tgid:", 5) == 0) {
            group = static_cast<pid_t>(std::strtol(line + 5, nullptr, 10));
            break;
        }
    }
    std::fclose(status);
    return group;
}

bool IsRegularFile(pid_t tid, unsigned long long fd) {
    const std::string path = "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd);
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreatesOrTruncates(unsigned long long flags) {
    return (flags & (O_CREAT | O_TRUNC)) != 0;
}

// openat2 keeps its flags in the first field of the structure its third argument points to.
bool OpenHowCreates(pid_t tid, unsigned long long how) {
    errno = 0;
    const long flags = ptrace(PTRACE_PEEKDATA, tid, how, nullptr);
    return errno == 0 && CreatesOrTruncates(static_cast<unsigned long long>(flags));
}

// The name of the call when it changes the file system or makes it durable, else null.
const char* CountedCall(pid_t tid, const __ptrace_syscall_info& info) {
    const auto& args = info.entry.args;
    switch (info.entry.nr) {
    case SYS_mkdir:
        return "mkdir";
    case SYS_mkdirat:
        return "mkdirat";
    case SYS_rename:
        return "rename";
    case SYS_renameat:
        return "renameat";
    case SYS_renameat2:
        return "renameat2";
    case SYS_unlink:
        return "unlink";
    case SYS_unlinkat:
        return "unlinkat";
    case SYS_rmdir:
        return "rmdir";
    case SYS_link:
        return "link";
    case SYS_linkat:
        return "linkat";
    case SYS_symlink:
        return "symlink";
    case SYS_symlinkat:
        return "symlinkat";
    case SYS_chmod:
        return "chmod";
    case SYS_fchmod:
        return "fchmod";
    case SYS_fchmodat:
        return "fchmodat";
    case SYS_chown:
        return "chown";
    case SYS_fchown:
        return "fchown";
    case SYS_fchownat:
        return "fchownat";
    case SYS_lchown:
        return "lchown";
    case SYS_truncate:
        return "truncate";
    case SYS_ftruncate:
        return "ftruncate";
    case SYS_fsync:
        return "fsync";
    case SYS_fdatasync:
        return "fdatasync";
    case SYS_syncfs:
        return "syncfs";
    case SYS_sync:
        return "sync";
    case SYS_execve:
        return "execve";
    case SYS_execveat:
        return "execveat";
    case SYS_creat:
        return "creat";
    case SYS_open:
        return CreatesOrTruncates(args[1]) ? "open" : nullptr;
    case SYS_openat:
        return CreatesOrTruncates(args[2]) ? "openat" : nullptr;
    case SYS_openat2:
        return OpenHowCreates(tid, args[2]) ? "openat2" : nullptr;
    case SYS_write:
        return IsRegularFile(tid, args[0]) ? "write" : nullptr;
    case SYS_pwrite64:
        return IsRegularFile(tid, args[0]) ? "pwrite64" : nullptr;
    case SYS_writev:
        return IsRegularFile(tid, args[0]) ? "writev" : nullptr;
    case SYS_pwritev:
        return IsRegularFile(tid, args[0]) ? "pwritev" : nullptr;
    case SYS_pwritev2:
        return IsRegularFile(tid, args[0]) ? "pwritev2" : nullptr;
    case SYS_sendfile:
        return IsRegularFile(tid, args[0]) ? "sendfile" : nullptr;
    case SYS_copy_file_range:
        return IsRegularFile(tid, args[2]) ? "copy_file_range" : nullptr;
    default:
        return nullptr;
    }
}

// The text at the address in the thread's memory, up to its end or 4096 bytes.
std::string PeekString(pid_t tid, unsigned long long address) {
    std::string text;
    while (text.size() < 4096) {
        errno = 0;
        const long word = ptrace(PTRACE_PEEKDATA, tid, address + text.size(), nullptr);
        if (errno != 0)
            break;
        const char* bytes = reinterpret_cast<const char*>(&word);
        for (size_t i = 0; i < sizeof word; ++i) {
            if (bytes[i] == '\0')
                return text;
            text += bytes[i];
        }
    }
    return text;
}

std::string DescriptorPath(pid_t tid, unsigned long long fd) {
    char target[4096];
    const std::string link = "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

// The path arguments of a counted call, space-separated.
std::string CallPaths(pid_t tid, const __ptrace_syscall_info& info) {
    const auto& args = info.entry.args;
    std::vector<int> paths;   // argument positions of path names
    std::vector<int> openFds; // argument positions of descriptors
    switch (info.entry.nr) {
    case SYS_rename:
    case SYS_link:
    case SYS_symlink:
        paths = {0, 1};
        break;
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_linkat:
        paths = {1, 3};
        break;
    case SYS_symlinkat:
        paths = {0, 2};
        break;
    case SYS_openat:
    case SYS_openat2:
    case SYS_mkdirat:
    case SYS_unlinkat:
    case SYS_fchmodat:
    case SYS_fchownat:
        paths = {1};
        break;
    case SYS_copy_file_range:
        openFds = {2};
        break;
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2:
    case SYS_sendfile:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_syncfs:
    case SYS_ftruncate:
    case SYS_fchmod:
    case SYS_fchown:
        openFds = {0};
        break;
    default:
        paths = {0};
    }
    std::string text;
    for (int position : paths)
        text += ' ' + PeekString(tid, args[position]);
    for (int position : openFds)
        text += ' ' + DescriptorPath(tid, args[position]);
    return text;
}

// --- The tracer ----------------------------------------------------------------------------

struct Tracee {
    bool started = false;        // its first stop (the SIGSTOP of a new tracee) is behind it
    std::optional<bool> counted; // its executable is one of the counted programs
};

class Tracer {
  public:
    explicit Tracer(const Options& options) : options_(options) {}

    int Run();

  private:
    bool Start();
    void OnStop(pid_t tid, int status);
    void OnSyscallEntry(pid_t tid);
    void OnExit(pid_t tid, int status);
    void OnExec(pid_t tid);
    bool IsCounted(pid_t tid);
    void KillCounted(pid_t tid, long number, const char* call);
    // Lets the thread go on from its stop, with the signal to deliver (0 for none): traced
    // until the kill, let go for good after it.
    void Resume(pid_t tid, int signal);
    void WaitForEvents();
    int Result() const;

    const Options& options_;
    pid_t child_ = -1;
    std::optional<int> childStatus_;
    std::map<pid_t, Tracee> tracees_;
    std::set<pid_t> killedGroups_;
    long calls_ = 0;
    bool killed_ = false;
};

bool Tracer::Start() {
    child_ = fork();
    if (child_ < 0)
        return false;
    if (child_ == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        execvp(options_.command[0], options_.command);
        std::fprintf(stderr, "killat: cannot run %s: %s\n", options_.command[0],
                     std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    if (waitpid(child_, &status, __WALL) != child_ || !WIFSTOPPED(status))
        return false;
    const long traceOptions = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                              PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC;
    if (ptrace(PTRACE_SETOPTIONS, child_, nullptr, traceOptions) != 0)
        return false;
    tracees_[child_].started = true;
    Resume(child_, 0);
    return true;
}

bool Tracer::IsCounted(pid_t tid) {
    Tracee& tracee = tracees_[tid];
    if (!tracee.counted) {
        const std::string name = ExecutableName(tid);
        tracee.counted = std::find(options_.programs.begin(), options_.programs.end(), name) !=
                         options_.programs.end();
    }
    return *tracee.counted;
}

void Tracer::Resume(pid_t tid, int signal) {
    if (!killed_) {
        ptrace(PTRACE_SYSCALL, tid, nullptr, signal);
        return;
    }
    // After the kill a counted process that shows up (a fork of one that was under way) is
    // killed too; any other is let go.
    if (IsCounted(tid)) {
        const pid_t group = ThreadGroup(tid);
        killedGroups_.insert(group);
        kill(group, SIGKILL);
        return;
    }
    ptrace(PTRACE_DETACH, tid, nullptr, signal);
    tracees_.erase(tid);
}

void Tracer::KillCounted(pid_t tid, long number, const char* call) {
    killed_ = true;
    const pid_t group = ThreadGroup(tid);
    killedGroups_.insert(group);
    kill(group, SIGKILL);
    for (auto& [other, tracee] : tracees_) {
        if (other != tid && IsCounted(other)) {
            const pid_t otherGroup = ThreadGroup(other);
            killedGroups_.insert(otherGroup);
            kill(otherGroup, SIGKILL);
        }
    }
    std::fprintf(stderr, "killed at %ld: %s pid %d\n", number, call, static_cast<int>(group));
}

void Tracer::OnSyscallEntry(pid_t tid) {
    __ptrace_syscall_info info{};
    const long size = ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info);
    if (size > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY && !killed_ && IsCounted(tid)) {
        if (const char* call = CountedCall(tid, info)) {
            if (options_.trace)
                std::fprintf(stderr, "call %ld %s%s\n", calls_ + 1, call,
                             CallPaths(tid, info).c_str());
            if (++calls_ == options_.at) {
                KillCounted(tid, calls_, call);
                return;
            }
        }
    }
    Resume(tid, 0);
}

void Tracer::OnExec(pid_t tid) {
    // An exec in another thread of the group took over this thread's id: the former one ends.
    unsigned long former = 0;
    if (ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &former) == 0 && static_cast<pid_t>(former) != tid)
        tracees_.erase(static_cast<pid_t>(former));
    tracees_[tid].counted.reset();
    Resume(tid, 0);
}

void Tracer::OnStop(pid_t tid, int status) {
    Tracee& tracee = tracees_[tid];
    const int signal = WSTOPSIG(status);
    const int event = status >> 16;
    if (signal == (SIGTRAP | 0x80))
        return OnSyscallEntry(tid);
    if (event == PTRACE_EVENT_EXEC)
        return OnExec(tid);
    if (event != 0)
        return Resume(tid, 0);
    if (!tracee.started && signal == SIGSTOP) {
        // A new process or thread, stopped once by the kernel for the tracer.
        tracee.started = true;
        return Resume(tid, 0);
    }
    tracee.started = true;
    siginfo_t info;
    if (ptrace(PTRACE_GETSIGINFO, tid, nullptr, &info) != 0 && errno == EINVAL)
        return Resume(tid, 0); // a group stop: left running, never stopped under the tracer
    Resume(tid, signal);       // a signal on its way: delivered as it would be untraced
}

void Tracer::OnExit(pid_t tid, int status) {
    tracees_.erase(tid);
    if (tid == child_)
        childStatus_ = status;
}

// Waits for the stops and ends of the traced threads: while the program runs, then for what
// it started, at most a few seconds more (whatever is still running then goes on untraced).
void Tracer::WaitForEvents() {
    constexpr long kGraceNanoseconds = 10'000'000'000;
    timespec since{};
    while (true) {
        int status = 0;
        const int flags = childStatus_ ? __WALL | WNOHANG : __WALL;
        const pid_t tid = waitpid(-1, &status, flags);
        if (tid < 0) {
            if (errno == EINTR)
                continue;
            return; // nothing traced is left
        }
        if (tid == 0) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (since.tv_sec == 0)
                since = now;
            const long waited =
                (now.tv_sec - since.tv_sec) * 1'000'000'000L + (now.tv_nsec - since.tv_nsec);
            if (waited > kGraceNanoseconds || tracees_.empty())
                return;
            usleep(1000);
            continue;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            OnExit(tid, status);
        else if (WIFSTOPPED(status))
            OnStop(tid, status);
        if (childStatus_ && tracees_.empty())
            return;
    }
}

int Tracer::Result() const {
    if (options_.at > 0)
        return killed_ ? 0 : 3;
    std::printf("%ld\n", calls_);
    const int status = childStatus_.value_or(0);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

int Tracer::Run() {
    if (!Start()) {
        std::fprintf(stderr, "killat: cannot trace %s\n", options_.command[0]);
        return 2;
    }
    WaitForEvents();
    return Result();
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = ReadOptions(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Tracer tracer(*options);
    return tracer.Run();
}
