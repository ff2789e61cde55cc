#pragma once

#include <QStringList>

// True when one of the arguments, turned to upper case (ASCII letters only), is the
// switch: a switch matches only as a whole argument, at any position.
bool HasSwitch(const QStringList& arguments, const QString& upperCaseSwitch);
