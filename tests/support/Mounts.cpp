/*
 * Mounts a file system for as long as an object lives. The derived classes only choose the
 * arguments, and the base remembers whether the mount succeeded, so a failed one is never
 * unmounted.
 */
#include "Mounts.h"

#include <QFile>

#include <sys/mount.h>

TScopedMount::TScopedMount(const QString& folder, const char* source, const char* type,
                           unsigned long flags, const QByteArray& options)
    : folder_(QFile::encodeName(folder)) {
    mounted_ = ::mount(source, folder_.constData(), type, flags,
                       options.isEmpty() ? nullptr : options.constData()) == 0;
}

TScopedMount::~TScopedMount() {
    // MNT_DETACH takes the folder out of the tree at once, even while files in it are open.
    if (mounted_)
        ::umount2(folder_.constData(), MNT_DETACH);
}

TScopedTmpfs::TScopedTmpfs(const QString& folder, const char* size, bool readOnly)
    : TScopedMount(folder, "tmpfs", "tmpfs", readOnly ? MS_RDONLY : 0, QByteArray("size=") + size) {
}

TScopedTmpfsWith::TScopedTmpfsWith(const QString& folder, const char* options, unsigned long flags)
    : TScopedMount(folder, "tmpfs", "tmpfs", flags, options) {}

TScopedBindMount::TScopedBindMount(const QString& source, const QString& folder)
    : TScopedMount(folder, QFile::encodeName(source).constData(), nullptr, MS_BIND, {}) {}
