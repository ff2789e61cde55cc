#pragma once

#include <QString>
#include <QStringList>

// The family of the text face the program carries (the first font under ":/fonts/"), or
// an empty name when it carries none.
QString CarriedFaceFamily();

// Every character of the texts, blanks aside, has a glyph in the carried face, so that a
// machine without a CJK font still draws them.
void ExpectCarriedFaceHasGlyphsFor(const QStringList& texts);
