#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Texts in failure messages as text, not as bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// A fresh system root below $TMPDIR for one test: QM_SYSROOT points into it while the
// object lives, so the registry store and every system location are the test's own.
class SystemRootSandbox {
  public:
    SystemRootSandbox() : previous_(qgetenv("QM_SYSROOT")) {
        if (!dir_.isValid())
            ADD_FAILURE() << "cannot make a sandbox below $TMPDIR";
        qputenv("QM_SYSROOT", QFile::encodeName(dir_.path()));
    }
    ~SystemRootSandbox() { qputenv("QM_SYSROOT", previous_); }
    SystemRootSandbox(const SystemRootSandbox&) = delete;
    SystemRootSandbox& operator=(const SystemRootSandbox&) = delete;

    QString Path() const { return dir_.path(); }
    QString FilePath(const QString& name) const { return dir_.filePath(name); }

  private:
    QByteArray previous_;
    QTemporaryDir dir_;
};

// The lines as the shipped manifest is laid out: UTF-16 LE with a byte-order mark, CR LF
// between lines and none after the last.
inline QByteArray Utf16Manifest(const QStringList& lines) {
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : lines.join(QStringLiteral("\r\n")))
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
