/*
 * Writes small shell scripts for the process tests and reads back what they record. WriteRecorder
 * builds its script through WriteScript; once started, that script leaves a text file of prefixed
 * lines, which WaitForRecord awaits and ReadRecord turns into a Record. The waiting functions poll
 * the file system and give up after kPatienceMs.
 */
#include "ScriptRecorder.h"

#include "Polling.h"

#include <QFile>

namespace {

// Generous: a started program runs on its own, and a loaded machine may be slow.
constexpr int kPatienceMs = 30000;

} // namespace

bool WriteScript(const QString& path, const QString& body) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QByteArrayLiteral("#!/bin/sh\n") + QFile::encodeName(body);
    if (file.write(text) != text.size())
        return false;
    // Writes out the buffered text and lets go of the file, since Linux refuses to execute one
    // that is open for writing.
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                               QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                               QFile::ExeOther);
}

QString ShellQuoted(const QString& text) {
    QString quoted = text;
    // Within single quotes a shell has no escapes, so each quote closes the run, adds an escaped
    // quote and opens a new run: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

bool WriteRecorder(const QString& path, const QString& recordPath) {
    const QString part = ShellQuoted(recordPath + QStringLiteral(".part"));
    // The output target is read before the block redirects its output to the record. $$ names the
    // script's own shell even inside the substitution, whose output is a pipe.
    return WriteScript(
        path, QStringLiteral("out=$(readlink /proc/$$/fd/1)\n"
                             "{\n"
                             "  for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
                             "  printf 'stdout:%s\\nnice:%s\\ncwd:%s\\npid:%s\\n' "
                             "\"$out\" \"$(nice)\" \"$(pwd)\" \"$$\"\n"
                             "} > ") +
                  part + QStringLiteral("\nmv ") + part + u' ' + ShellQuoted(recordPath) + u'\n');
}

std::optional<Record> ReadRecord(const QString& recordPath) {
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Record record;
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        const QString line = QFile::decodeName(rawLine);
        // Takes everything after the first colon, so later colons survive: cwd:/a:b gives /a:b.
        const QString value = line.section(u':', 1);
        if (line.startsWith(QLatin1String("arg:")))
            record.arguments.append(value);
        else if (line.startsWith(QLatin1String("stdout:")))
            record.standardOutput = value;
        else if (line.startsWith(QLatin1String("nice:")))
            record.nice = value.toInt();
        else if (line.startsWith(QLatin1String("cwd:")))
            record.currentFolder = value;
        else if (line.startsWith(QLatin1String("pid:")))
            record.pid = value.toLong();
    }
    return record;
}

bool WaitForFile(const QString& path) {
    return WaitUntil([&] { return QFile::exists(path); }, kPatienceMs, 10);
}

std::optional<Record> WaitForRecord(const QString& recordPath) {
    if (!WaitForFile(recordPath))
        return std::nullopt;
    return ReadRecord(recordPath);
}

bool WaitUntilProcessGone(long pid) {
    // An ended process keeps its entry in /proc until its parent has collected it.
    return WaitUntil([pid] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); },
                     kPatienceMs, 10);
}
