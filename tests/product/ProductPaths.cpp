/*
 * Joins file names to folders fixed at build time, and adds the log variable to a copy of the
 * environment, so the test process's own environment stays unchanged.
 */
#include "ProductPaths.h"

#include <QDir>

QProcessEnvironment EnvironmentWithLog(const QString& logPath) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_PRODUCT_LOG"), logPath);
    return environment;
}

QString PayloadFile(const QString& name) {
    return QDir(QStringLiteral(QM_PAYLOAD_DIR)).filePath(name);
}

QString BinFile(const QString& name) {
    return QDir(QStringLiteral(QM_BIN_DIR)).filePath(name);
}
