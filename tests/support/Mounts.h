#pragma once

#include <QByteArray>
#include <QString>

// A file system mounted on a folder for one scope, detached at its end; mounting needs
// root, so IsMounted tells the test whether it can go on.
class TScopedMount {
  public:
    ~TScopedMount();
    TScopedMount(const TScopedMount&) = delete;
    TScopedMount& operator=(const TScopedMount&) = delete;
    bool IsMounted() const { return mounted_; }

  protected:
    TScopedMount(const QString& folder, const char* source, const char* type, unsigned long flags,
                 const QByteArray& options);

  private:
    QByteArray folder_;
    bool mounted_ = false;
};

// A tmpfs of the given size, read-only when asked.
class TScopedTmpfs : public TScopedMount {
  public:
    TScopedTmpfs(const QString& folder, const char* size, bool readOnly = false);
};

// A tmpfs with the given options and mount flags (MS_NOEXEC, say).
class TScopedTmpfsWith : public TScopedMount {
  public:
    TScopedTmpfsWith(const QString& folder, const char* options, unsigned long flags);
};

// Another folder bound on the folder: the same file system, another mount.
class TScopedBindMount : public TScopedMount {
  public:
    TScopedBindMount(const QString& source, const QString& folder);
};
