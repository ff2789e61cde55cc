/*
 * Pairs a user-facing sentence with a technical detail; for a failed system call, CauseOf decides
 * whether a known cause is put before the sentence.
 */
#include "Error.h"

#include <cerrno>
#include <system_error>

namespace {

// The causes a user can act on, in the windows' language; empty for the others.
QString CauseOf(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间已满");
    case EROFS:
        return QStringLiteral("文件系统是只读的");
    case EACCES:
    case EPERM:
        return QStringLiteral("权限被拒绝");
    default:
        return {};
    }
}

} // namespace

TError::TError(const QString& message, const QString& detail)
    : message_(message), detail_(detail) {}

TError TError::FromErrno(const QString& message, const QString& detail, int error) {
    const QString reason = QString::fromStdString(std::generic_category().message(error));
    const QString cause = CauseOf(error);
    // The message must not be empty: an error such as ENOENT has no cause here, so the message
    // stands alone, and IsError tests nothing else.
    return TError(cause.isEmpty() ? message : cause + QStringLiteral("：") + message,
                  detail.isEmpty() ? reason : detail + QStringLiteral(": ") + reason);
}

QString TError::Text() const {
    return detail_.isEmpty() ? message_ : message_ + u'\n' + detail_;
}
