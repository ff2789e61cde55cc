#pragma once

#include "FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace sevenzip {

// The folder items are extracted below. Every path is resolved one component at a time
// from the folder's descriptor without following symbolic links, so neither a stored
// path nor a link planted in the folder can lead a write outside it.
class ExtractTarget {
  public:
    // Opens an existing folder; on failure IsOpen() is false and *error says why.
    ExtractTarget(const QString& folder, QString* error);

    bool IsOpen() const { return root_.IsValid(); }

    // Opens the folder given by `components` below the target, creating missing ones
    // with mode 0755 and replacing a symbolic link that stands in the way (the link is
    // removed, its target is left alone). On failure returns an invalid fd and sets
    // errno.
    TFileDescriptor OpenFolder(const QStringList& components) const;

    // Creates the file `name` in `folder`, first removing whatever file or link of
    // that name is there. On failure returns an invalid fd and sets errno.
    static TFileDescriptor CreateFile(int folder, const QByteArray& name, mode_t mode);

  private:
    TFileDescriptor root_;
};

} // namespace sevenzip
