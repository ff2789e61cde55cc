#include "Error.h"

#include <system_error>

TError::TError(const QString& message, const QString& detail)
    : message_(message), detail_(detail) {}

TError TError::FromErrno(const QString& message, const QString& detail, int error) {
    const QString reason = QString::fromStdString(std::generic_category().message(error));
    return TError(message, detail.isEmpty() ? reason : detail + QStringLiteral(": ") + reason);
}

QString TError::Text() const {
    return detail_.isEmpty() ? message_ : message_ + u'\n' + detail_;
}
