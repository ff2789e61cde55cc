#pragma once

// Where the stand-in product and the registration tool are, and where they log.

#include <QProcessEnvironment>
#include <QString>

// The test's own environment with the product log pointed at logPath.
QProcessEnvironment EnvironmentWithLog(const QString& logPath);

QString PayloadFile(const QString& name);
QString BinFile(const QString& name);
