#pragma once

#include "FileDescriptor.h"
#include "Result.h"

#include <QString>

// One lock per product, held by the setup program and the uninstaller for the whole of
// their work on it, so that an install and an uninstall of the same product never run at
// once. It is a lock file (flock) below the registry store's folder, which obeys the trust
// rule; the lock goes with the descriptor, so a killed run holds it no longer.

// A file name of the AppID's own, the same for every spelling of it: letters, digits and
// "{}-_." kept (in lower case), the rest written out.
QString ProductFileName(const QString& appId);

// The lock file's path for the product's AppID (compared without regard to case, as the
// record's key).
QString ProductLockPath(const QString& appId);

// Takes the product's lock, waiting up to `waitMilliseconds` while another run holds it;
// EWOULDBLOCK when it is still held then, or the cause when the lock file cannot be used.
TResult<TFileDescriptor> LockProduct(const QString& appId, int waitMilliseconds = 5000);
