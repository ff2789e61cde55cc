#pragma once

#include <QList>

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

    // The children that run now.
    static QList<pid_t> Running();
    // Reaps children until none is left; false when some still run after the time.
    bool WaitForAll(int milliseconds);
    // Kills and reaps every child that still runs; how many there were.
    int EndAll();
};
