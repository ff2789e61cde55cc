/*
 * Starts child processes with posix_spawn and sees to it that they are reaped. The Windows-style
 * calls at the end turn their input into a SpawnRequest, and Spawn carries it out with the file
 * actions and attributes that SpawnSetup prepares. The new pid then goes to a TProcessHandle or
 * straight to a background thread that waits for it. A failed start travels as an errno, becomes
 * an SE_ERR code for the shell calls and is turned back into an errno by RunAndWait. The looked-up
 * function that closes descriptors is shared by all spawns.
 */
#include "Process.h"

#include "SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Blank (32), tab (9) and the line breaks separate; code 0 and codes above 32, such as the
// no-break space (160), belong to the argument.
bool IsArgumentSeparator(QChar c) {
    return c.unicode() >= 1 && c.unicode() <= 32;
}

// Filled by position in brace lists such as {program, arguments, {}, false, false}, so the fields
// cannot change their order alone. The program must be found already, for Spawn does not search
// $PATH; an empty directory leaves the child in the current one.
struct SpawnRequest {
    QString program;
    QStringList arguments;
    QString directory;
    bool hidden = false;
    // The child leads a session of its own, apart from the caller's controlling terminal.
    bool newSession = false;
};

// The C library's own way to close every inherited descriptor at a spawn came with glibc
// 2.34; the programs run on older hosts too, so it is looked up at run time.
using TAddCloseFrom = int (*)(posix_spawn_file_actions_t*, int);

// Looked up once, at the first call, and null where the C library lacks the function. It is
// returned by reference so that SpawnAsOnAnOlderCLibrary can put null in its place.
TAddCloseFrom& AddCloseFrom() {
    static TAddCloseFrom found = reinterpret_cast<TAddCloseFrom>(
        dlsym(RTLD_DEFAULT, "posix_spawn_file_actions_addclosefrom_np"));
    return found;
}

// Without it, the child closes each descriptor that is open at the spawn. Descriptors opened
// later by another thread are opened close-on-exec, as everything in these programs is.
int AddCloseOpenDescriptors(posix_spawn_file_actions_t* actions, int lowest) {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return errno;
    std::vector<int> open;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Passes over "." and "..", which are not numbers, the descriptors below `lowest`, and the
        // one that reads this folder, which is closed again before the spawn.
        if (*end == '\0' && end != entry->d_name && fd >= lowest && fd != dirfd(folder))
            open.push_back(static_cast<int>(fd));
    }
    closedir(folder);
    for (int fd : open) {
        if (const int error = posix_spawn_file_actions_addclose(actions, fd))
            return error;
    }
    return 0;
}

// The standard streams 0, 1 and 2 stay open in the child; closing begins at 3.
int AddCloseInherited(posix_spawn_file_actions_t* actions) {
    const int lowest = STDERR_FILENO + 1;
    if (const TAddCloseFrom closeFrom = AddCloseFrom())
        return closeFrom(actions, lowest);
    return AddCloseOpenDescriptors(actions, lowest);
}

// Holds a pid with error 0, or pid -1 with the errno that stopped the start.
struct SpawnResult {
    pid_t pid = -1;
    int error = 0;
};

// Owns the two posix_spawn objects, which need an init and a destroy each; a copy would destroy
// them twice. Prepare comes before the spawn, and the object must live until posix_spawn returns.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Returns 0 or the first error, after which no further step is taken. The file actions run in
    // the child in the order they are added here, so the change of folder comes last.
    int Prepare(const SpawnRequest& request, const QByteArray& directory) {
        int error = 0;
        if (request.hidden)
            error = RedirectStandardStreamsToNull();
        // The child inherits none of our open files, as a Windows child inherits no
        // handles unless asked to.
        if (error == 0)
            error = AddCloseInherited(&actions_);
        if (error == 0 && !directory.isEmpty())
            error = posix_spawn_file_actions_addchdir_np(&actions_, directory.constData());
        if (error == 0)
            error = ResetSignals(request.newSession);
        return error;
    }

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

  private:
    int RedirectStandardStreamsToNull() {
        int error =
            posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
            if (error == 0)
                error = posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", O_WRONLY, 0);
        }
        return error;
    }

    // A blocked or ignored signal stays so across an exec. The empty mask and the defaults for all
    // signals keep the child from starting with, say, SIGPIPE ignored because its parent ignores
    // it.
    int ResetSignals(bool newSession) {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // The two sets stored below take effect through these flags; without them posix_spawn
        // passes over the sets.
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (newSession)
            flags |= POSIX_SPAWN_SETSID;
        int error = posix_spawnattr_setsigmask(&attributes_, &none);
        if (error == 0)
            error = posix_spawnattr_setsigdefault(&attributes_, &all);
        if (error == 0)
            error = posix_spawnattr_setflags(&attributes_, flags);
        return error;
    }

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// The file to run is given as an absolute path, because the child changes its folder before the
// exec and a relative path would then name something else. The child still sees the program as the
// caller wrote it, in argv[0].
SpawnResult Spawn(const SpawnRequest& request) {
    const QByteArray program = QFile::encodeName(QFileInfo(request.program).absoluteFilePath());
    std::vector<QByteArray> arguments{QFile::encodeName(request.program)};
    for (const QString& argument : request.arguments)
        arguments.push_back(QFile::encodeName(argument));
    // These pointers lead into the byte arrays of `arguments`, which must stay unchanged until
    // posix_spawn returns. The list ends with a null pointer.
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    SpawnResult result;
    result.error = setup.Prepare(request, QFile::encodeName(request.directory));
    if (result.error == 0)
        result.error = posix_spawn(&result.pid, program.constData(), setup.Actions(),
                                   setup.Attributes(), argv.data(), environ);
    // After a failure the content of the pid is unspecified, so it is set back to the value
    // callers test for.
    if (result.error != 0)
        result.pid = -1;
    return result;
}

// The child inherits the nice value of the thread that starts it; a thread of its
// own keeps the raised value away from the caller, which could not lower it again.
SpawnResult SpawnAtIdlePriority(const SpawnRequest& request) {
    SpawnResult result;
    std::thread starter([&] {
        // On Linux the nice value belongs to a thread, hence the thread id. If it cannot be set,
        // nothing is started and the pid stays -1.
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19) != 0) {
            result.error = errno;
            return;
        }
        result = Spawn(request);
    });
    // The result is written by the other thread and may be read only after the join.
    starter.join();
    return result;
}

// Blocks until the child ends and gives its raw wait status. A signal that interrupts the wait
// starts it again; -1 means that waitpid failed for another reason.
int WaitUntilReaped(pid_t pid) {
    int status = 0;
    pid_t ended = -1;
    do {
        ended = waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    return ended == pid ? status : -1;
}

// An exit with code 3 gives 3, an end by SIGKILL (9) gives 137. The -1 of a failed wait is passed
// on.
int ExitStatusOf(int waitStatus) {
    if (waitStatus < 0)
        return -1;
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return WEXITSTATUS(waitStatus);
}

// The thread gets a copy of the pid and nothing else, so it may outlive the handle. The exception
// is caught here because the destructor of TProcessHandle calls this, and one that left a
// destructor would end the program.
void ReapInBackground(pid_t pid) {
    try {
        std::thread(WaitUntilReaped, pid).detach();
    } catch (const std::system_error&) {
        // Without a thread the child stays a zombie until this process ends: harmless.
    }
}

// Each code returned here is at most 32, the callers' mark of a failure. Many errors fall together
// in the default, which is why Launch keeps the errno beside the code.
int ShellErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return SE_ERR_FNF;
    case ENOTDIR:
        return SE_ERR_PNF;
    case EACCES:
    case EPERM:
        return SE_ERR_ACCESSDENIED;
    case ENOEXEC:
        return SE_ERR_NOASSOC;
    default:
        return SE_ERR_OOM;
    }
}

bool IsWebAddress(const QString& file) {
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        if (file.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The test for a file comes along because folders carry the execute permission too, where it means
// entering.
bool IsExecutableFile(const QFileInfo& info) {
    return info.isFile() && info.isExecutable();
}

// On success the result is SE_STARTED and the process is set; on failure the process is null. The
// error stays 0 where a check refused the launch before any spawn.
struct Launch {
    int result = SE_ERR_FNF;
    HPROCESS process;
    int error = 0; // the errno of a failed start, where the system gave one
};

// The errno of a launch that failed.
int ErrnoOf(const Launch& launch) {
    // The errno goes first, since the code is coarser: E2BIG becomes SE_ERR_OOM, which on its own
    // would come back as ENOMEM.
    if (launch.error != 0)
        return launch.error;
    switch (launch.result) {
    case SE_ERR_FNF:
        return ENOENT;
    case SE_ERR_PNF:
        return ENOTDIR;
    case SE_ERR_ACCESSDENIED:
        return EACCES;
    case SE_ERR_OOM:
        return ENOMEM;
    default:
        return ENOEXEC;
    }
}

Launch StartRequest(const SpawnRequest& request) {
    const SpawnResult spawned = Spawn(request);
    if (spawned.pid < 0)
        return {ShellErrorFromErrno(spawned.error), nullptr, spawned.error};
    return {SE_STARTED, std::make_shared<TProcessHandle>(spawned.pid)};
}

// The target is passed as one argument and not split, so a path with blanks reaches xdg-open
// whole.
Launch OpenWithDesktop(const QString& target, const QString& directory, int showCommand) {
    const QString opener = FindProgram(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return {SE_ERR_NOASSOC, nullptr};
    return StartRequest({opener, {target}, directory, showCommand == SW_HIDE, false});
}

// The order of the tests matters: a web address may hold a "/" and would be taken for a path
// further down. A name without "/" is looked up in the search folders; anything else is a path,
// started when it is executable and opened with the desktop when it is not, as folders are.
Launch ShellOpen(const QString& verb, const QString& file, const QString& parameters,
                 const QString& directory, int showCommand) {
    if (!verb.isEmpty() && verb.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0)
        return {SE_ERR_NOASSOC, nullptr};
    if (IsWebAddress(file))
        return OpenWithDesktop(file, directory, showCommand);
    if (!file.contains(u'/')) {
        const QString program = FindProgram(file);
        if (program.isEmpty())
            return {SE_ERR_FNF, nullptr};
        return StartRequest(
            {program, SplitCommandLine(parameters), directory, showCommand == SW_HIDE, false});
    }
    const QFileInfo target(file);
    // For a missing "/opt/a/b" the answer is SE_ERR_FNF when "/opt/a" exists and SE_ERR_PNF when
    // it does not.
    if (!target.exists())
        return {target.dir().exists() ? SE_ERR_FNF : SE_ERR_PNF, nullptr};
    if (!IsExecutableFile(target))
        return OpenWithDesktop(target.absoluteFilePath(), directory, showCommand);
    return StartRequest({target.absoluteFilePath(), SplitCommandLine(parameters), directory,
                         showCommand == SW_HIDE, false});
}

struct CommandLineParts {
    QString program;
    QStringList arguments;
};

// An unquoted program path may hold blanks. The longest leading run of the line that
// names an existing file is the program, so that a file named like the start of the
// path cannot take its place.
CommandLineParts SplitProgramFromCommandLine(const QString& commandLine) {
    qsizetype start = 0;
    while (start < commandLine.size() && IsArgumentSeparator(commandLine[start]))
        ++start;
    const QString line = commandLine.mid(start);
    if (!line.startsWith(u'"')) {
        // For `/opt/my app/run -x` the whole line is tried first, then `/opt/my app/run`; if that
        // is a file, `-x` is left as the argument.
        for (qsizetype end = line.size(); end > 0; --end) {
            // Cuts fall at a separator or at the end of the line, so half a word is not tried.
            if (end < line.size() && !IsArgumentSeparator(line[end]))
                continue;
            const QString candidate = line.left(end);
            if (QFileInfo(candidate).isFile())
                return {candidate, SplitCommandLine(line.mid(end))};
        }
    }
    // Comes here with a quoted program, or when no leading run names a file, as with a bare name
    // that the caller still has to look up.
    QStringList words = SplitCommandLine(line);
    if (words.isEmpty())
        return {};
    const QString program = words.takeFirst();
    return {program, words};
}

} // namespace

void SpawnAsOnAnOlderCLibrary(bool older) {
    // Set at the first call, before the line below can overwrite the function, so that a later
    // call with false brings it back.
    static const TAddCloseFrom own = AddCloseFrom();
    AddCloseFrom() = older ? nullptr : own;
}

// Quotes switch the meaning of separators without ending an argument: `a"b c"d` is the one
// argument `ab cd`. A quote that is not closed runs to the end of the text.
QStringList SplitCommandLine(const QString& text) {
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
            // The quote alone begins an argument, so `""` yields an empty one, while a run of
            // blanks yields none.
            inArgument = true;
        } else if (!quoted && IsArgumentSeparator(c)) {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
        } else {
            current.append(c);
            inArgument = true;
        }
    }
    if (inArgument)
        arguments.append(current);
    return arguments;
}

QStringList ProgramSearchFolders() {
    QStringList folders;
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!self.isEmpty())
        folders.append(QFileInfo(self).absolutePath());
    folders.append(QDir::cleanPath(SystemToolsLocation()));
    // Empty entries of $PATH, which a shell would read as the current folder, are skipped.
    folders.append(qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts));
    return folders;
}

QString FindProgramIn(const QString& name, const QStringList& folders) {
    if (name.isEmpty())
        return {};
    if (name.contains(u'/'))
        return QFileInfo(name).isFile() ? name : QString();
    for (const QString& folder : folders) {
        // A file of the right name that is not executable is passed over and the search goes on in
        // the next folder.
        const QString candidate = QDir(folder).filePath(name);
        if (IsExecutableFile(QFileInfo(candidate)))
            return candidate;
    }
    return {};
}

QString FindProgram(const QString& name) {
    return FindProgramIn(name, ProgramSearchFolders());
}

// Takes over the pid: from here on nothing else may wait for this child.
TProcessHandle::TProcessHandle(pid_t pid) : pid_(pid) {}

// A destructor should not block until the child ends, so the wait moves to a thread.
TProcessHandle::~TProcessHandle() {
    if (!reaped_)
        ReapInBackground(pid_);
}

// The mutex is held during the whole wait, so a second waiter or ExitStatus stands by until the
// first is done. Once reaped, the pid may belong to another process, hence no waitpid after that.
bool TProcessHandle::WaitForEnd(int milliseconds) {
    std::lock_guard lock(mutex_);
    if (reaped_)
        return true;
    if (milliseconds < 0) {
        exitStatus_ = ExitStatusOf(WaitUntilReaped(pid_));
        reaped_ = true;
        return true;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        // waitpid gives 0 while the child runs. A failure other than an interruption counts as the
        // end, with exit status -1, because waiting longer would bring nothing.
        if (ended == pid_ || (ended < 0 && errno != EINTR)) {
            exitStatus_ = ExitStatusOf(ended == pid_ ? status : -1);
            reaped_ = true;
            return true;
        }
        // Tested after the look at the child, so a time of 0 looks exactly once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Gives -1 until a wait has seen the end.
int TProcessHandle::ExitStatus() {
    std::lock_guard lock(mutex_);
    return exitStatus_;
}

HPROCESS StartProgram(const QString& program, const QStringList& arguments) {
    return StartRequest({program, arguments, {}, false, false}).process;
}

int ShellExecuteW(const QString& verb, const QString& file, const QString& parameters,
                  const QString& directory, int showCommand) {
    // The launch's handle goes at once: its child is reaped in the background.
    return ShellOpen(verb, file, parameters, directory, showCommand).result;
}

bool ShellExecuteExW(SHELLEXECUTEINFOW& info) {
    Launch launch =
        ShellOpen(info.lpVerb, info.lpFile, info.lpParameters, info.lpDirectory, info.nShow);
    if (launch.result <= 32)
        return false;
    // Without the flag the handle goes with `launch`, and the child is reaped in the background.
    if (info.fMask & SEE_MASK_NOCLOSEPROCESS)
        info.hProcess = std::move(launch.process);
    return true;
}

DWORD WaitForSingleObject(const HPROCESS& process, DWORD milliseconds) {
    if (!process)
        return WAIT_FAILED;
    // Cut to INT_MAX because a negative number means no limit to WaitForEnd: 0x80000000 waits
    // 2147483647 ms, not for ever.
    const int limit =
        milliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(milliseconds, INT_MAX));
    return process->WaitForEnd(limit) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// Drops this reference; the child passes to the background thread when no other copy of the handle
// is left.
void CloseHandle(HPROCESS& process) {
    process.reset();
}

bool CreateProcessW(const QString& commandLine, DWORD creationFlags) {
    const CommandLineParts parts = SplitProgramFromCommandLine(commandLine);
    SpawnRequest request{{}, parts.arguments, {}, true, true};
    if (parts.program.endsWith(QLatin1String(".bat"), Qt::CaseInsensitive)) {
        request.program = FindProgram(QStringLiteral("qmbatch"));
        // The script becomes the first argument of the interpreter, before its own: `/x/a.bat one`
        // runs qmbatch with `/x/a.bat` and `one`.
        request.arguments.prepend(parts.program);
    } else {
        request.program = FindProgram(parts.program);
    }
    // Also the way out for a blank command line, whose program is empty.
    if (request.program.isEmpty())
        return false;
    const SpawnResult spawned =
        (creationFlags & IDLE_PRIORITY_CLASS) ? SpawnAtIdlePriority(request) : Spawn(request);
    if (spawned.pid < 0)
        return false;
    // No handle is given to the caller, so the reaping is arranged here.
    ReapInBackground(spawned.pid);
    return true;
}

TResult<> RunAndWait(const QString& program, const QString& arguments, bool wait) {
    struct stat st;
    if (::stat(QFile::encodeName(program).constData(), &st) != 0)
        return ErrnoFailure();
    if (!S_ISREG(st.st_mode))
        return Failure(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
    // The exit code of the program does not count: the result is a success once it has started. A
    // file that is not executable goes to xdg-open, and the wait is then for that opener.
    Launch launch = ShellOpen(QString(), program, arguments, QString(), SW_HIDE);
    if (launch.result <= 32)
        return Failure(ErrnoOf(launch));
    if (wait) {
        WaitForSingleObject(launch.process, INFINITE);
        CloseHandle(launch.process);
    }
    return {};
}
