#pragma once

#include "Result.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <sys/types.h>

// Starting programs. Nothing here runs a shell: a parameters text is split into
// arguments by the rules a Windows program applies to its own command line, so a
// started program receives what it would receive there.

using DWORD = std::uint32_t;

// Arguments are separated by characters with codes 1 to 32; a double quote opens or
// closes a quoted run and is dropped; a backslash is an ordinary character.
QStringList SplitCommandLine(const QString& text);

// The folders a bare program name is looked for in, in order: the running program's
// own folder, the system tools folder, then the folders of $PATH.
QStringList ProgramSearchFolders();

// A name with a "/" is taken as it is (and must name a file). A bare name is the first
// executable file of that name in the given folders. Empty when nothing is found.
QString FindProgramIn(const QString& name, const QStringList& folders);
QString FindProgram(const QString& name);

// For tests: starts programs as on a host whose C library (older than glibc 2.34) cannot
// close the inherited descriptors itself, or as on this host again.
void SpawnAsOnAnOlderCLibrary(bool older);

// A started child process. The child is reaped exactly once: by a wait that sees it
// end, or, when the last reference goes while it still runs, by a thread of its own.
class TProcessHandle {
  public:
    explicit TProcessHandle(pid_t pid);
    ~TProcessHandle();
    TProcessHandle(const TProcessHandle&) = delete;
    TProcessHandle& operator=(const TProcessHandle&) = delete;

    pid_t Pid() const { return pid_; }
    // True once the child has ended; waits at most the given time (negative: no limit).
    bool WaitForEnd(int milliseconds);
    // After the end: the exit code, or 128 + the number of the signal that ended it.
    int ExitStatus();

  private:
    const pid_t pid_;
    std::mutex mutex_;
    bool reaped_ = false;
    int exitStatus_ = -1;
};
using HPROCESS = std::shared_ptr<TProcessHandle>;

// Starts the program (an absolute or relative path, not looked up) with the arguments
// and this process's standard streams; null when it cannot be started.
HPROCESS StartProgram(const QString& program, const QStringList& arguments);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Results of ShellExecuteW: above 32 on success, an error number otherwise.
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;
constexpr int SE_STARTED = 42;

// Opens the file with the verb ("open" or empty): a web address (http, https, mailto)
// or a document goes to xdg-open; an executable file is started with the parameters
// as its arguments. With SW_HIDE its standard streams are /dev/null. The program is
// not waited for. `directory`, when not empty, is its current folder.
int ShellExecuteW(const QString& verb, const QString& file, const QString& parameters,
                  const QString& directory, int showCommand);

constexpr DWORD SEE_MASK_NOCLOSEPROCESS = 0x40;

struct SHELLEXECUTEINFOW {
    DWORD fMask = 0;
    QString lpVerb;
    QString lpFile;
    QString lpParameters;
    QString lpDirectory;
    int nShow = SW_HIDE;
    // Set on success when fMask holds SEE_MASK_NOCLOSEPROCESS.
    HPROCESS hProcess;
};

bool ShellExecuteExW(SHELLEXECUTEINFOW& info);

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

DWORD WaitForSingleObject(const HPROCESS& process, DWORD milliseconds);

// Releases the handle; a child that still runs is reaped when it ends.
void CloseHandle(HPROCESS& process);

constexpr DWORD IDLE_PRIORITY_CLASS = 0x40;

// Starts the program that the command line names, hidden and not waited for, with
// the rest of the line as its arguments. An unquoted program path may hold blanks:
// the longest leading run of the line that names a file is the program. A ".bat"
// script runs under the batch interpreter `qmbatch`. IDLE_PRIORITY_CLASS runs the
// program at nice 19.
bool CreateProcessW(const QString& commandLine, DWORD creationFlags);

// Starts the program hidden when the file exists (tested with the path as given) and,
// when asked, waits for it without a time limit. Succeeds when it was started; otherwise
// the cause: ENOENT for no such file, EISDIR for a folder, or why the system could not
// start it (ENOEXEC, EACCES...).
TResult<> RunAndWait(const QString& program, const QString& arguments, bool wait);
