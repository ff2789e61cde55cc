/*
 * Judges stored paths and splits them into the components used below a folder.
 */
#include "ItemPath.h"

namespace sevenzip {

bool IsSafeItemPath(const QString& path) {
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(QChar(u'\0')))
        return false;
    const QStringList components = path.split(u'/');
    // Paths such as "./" name nothing once split, so they are refused; "a/./b" passes as a, b.
    return !components.contains(QStringLiteral("..")) && !ItemPathComponents(path).isEmpty();
}

QStringList ItemPathComponents(const QString& path) {
    QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    components.removeAll(QStringLiteral("."));
    return components;
}

} // namespace sevenzip
