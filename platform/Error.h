#pragma once

#include <QString>

// A failure on its way from where it arises to where the user is told: a sentence in the
// windows' language that says what failed and what to do, and a technical detail (paths,
// the system's error text) for whoever looks closer. A default-made value is no failure.
class TError {
  public:
    TError() = default;
    TError(const QString& message, const QString& detail = QString());

    // The failure of a system call: a full disk, a read-only file system or a refused
    // permission is named before the sentence, and the detail is `detail` followed by the
    // text of the error number, as "path: No space left on device".
    static TError FromErrno(const QString& message, const QString& detail, int error);

    bool IsError() const { return !message_.isEmpty(); }
    explicit operator bool() const { return IsError(); }
    QString Message() const { return message_; }
    QString Detail() const { return detail_; }
    // The sentence, then the detail on a line of its own when there is one.
    QString Text() const;

  private:
    QString message_;
    QString detail_;
};
