#include "ScopedSystem.h"

#include <QFile>

#include <sys/mount.h>
#include <sys/stat.h>

TScopedUmask::TScopedUmask(mode_t mask) : saved_(::umask(mask)) {}

TScopedUmask::~TScopedUmask() {
    ::umask(saved_);
}

TScopedTmpfs::TScopedTmpfs(const QString& folder, const char* size)
    : folder_(QFile::encodeName(folder)) {
    const QByteArray options = QByteArray("size=") + size;
    mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", 0, options.constData()) == 0;
}

TScopedTmpfs::~TScopedTmpfs() {
    if (mounted_)
        ::umount2(folder_.constData(), MNT_DETACH);
}
