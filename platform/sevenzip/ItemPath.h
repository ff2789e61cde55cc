#pragma once

#include <QString>
#include <QStringList>

namespace sevenzip {

// Whether an archive item's stored path stays inside the folder it is extracted or
// copied to: not empty, not absolute, no ".." component, no NUL character.
bool IsSafeItemPath(const QString& path);

// The "/"-separated components of a safe item path, without empty and "." ones.
QStringList ItemPathComponents(const QString& path);

} // namespace sevenzip
