#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Sets the process umask for one scope.
class TScopedUmask {
  public:
    explicit TScopedUmask(mode_t mask);
    ~TScopedUmask();
    TScopedUmask(const TScopedUmask&) = delete;
    TScopedUmask& operator=(const TScopedUmask&) = delete;

  private:
    mode_t saved_;
};

// A tmpfs of the given size mounted on a folder, for one scope; mounting needs root, so
// IsMounted tells the test whether it can go on.
class TScopedTmpfs {
  public:
    TScopedTmpfs(const QString& folder, const char* size);
    ~TScopedTmpfs();
    TScopedTmpfs(const TScopedTmpfs&) = delete;
    TScopedTmpfs& operator=(const TScopedTmpfs&) = delete;
    bool IsMounted() const { return mounted_; }

  private:
    QByteArray folder_;
    bool mounted_ = false;
};
