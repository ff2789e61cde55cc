/*
 * Prefixes fixed absolute paths with the QM_SYSROOT value, which is read again on every call, so
 * nothing is cached here.
 */
#include "SystemRoot.h"

#include <QDir>

QString SystemRoot() {
    QString root = qEnvironmentVariable("QM_SYSROOT");
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    // A bare "/" counts as no root, so "/opt/" does not turn into "//opt/".
    return root == QStringLiteral("/") ? QString() : root;
}

QString SystemPath(const QString& absolutePath) {
    return SystemRoot() + absolutePath;
}

QString ProgramFilesLocation() {
    return SystemPath(QStringLiteral("/opt/"));
}

QString CommonProgramsLocation() {
    return SystemPath(QStringLiteral("/usr/local/share/applications"));
}

QString RegistryStoreLocation() {
    return SystemPath(QStringLiteral("/var/lib/qm/registry.db"));
}

QString SystemToolsLocation() {
    return SystemPath(QStringLiteral("/usr/local/libexec/qm/"));
}
