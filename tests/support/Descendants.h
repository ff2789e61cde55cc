#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

// Processes that outlive their parents: while an object lives, orphaned descendants of
// this process (a relaunched copy, a detached script) become its children, so a test can
// wait for them and end whatever is left.
class TDescendants {
  public:
    TDescendants();
    // Ends and reaps every child that is left.
    ~TDescendants();
    TDescendants(const TDescendants&) = delete;
    TDescendants& operator=(const TDescendants&) = delete;

    // A child of the test's own that outlives the uninstall, such as an X server: it is
    // neither waited for nor ended here.
    void Ignore(pid_t pid) { ignored_.append(pid); }
    // The children that run now.
    QList<pid_t> Running() const;
    // Reaps children until none is left; false when some still run after the time.
    bool WaitForAll(int milliseconds);
    // Kills and reaps every child that still runs; how many there were.
    int EndAll();

  private:
    QList<pid_t> ignored_;
};

// The processes whose program file lies below the folder (working copies in a temporary
// folder, say).
QList<pid_t> ProcessesRunningFrom(const QString& folder);
