/*
 * Loads the font file embedded in the program's resources and asks QRawFont for its family and
 * glyphs. Both public functions read the bytes anew through CarriedFaceBytes, where an empty array
 * means no font or an unreadable one.
 */
#include "CarriedFace.h"

#include <QDir>
#include <QFile>
#include <QRawFont>

#include <gtest/gtest.h>

namespace {

QByteArray CarriedFaceBytes() {
    const QDir fonts(QStringLiteral(":/fonts"));
    const QStringList files = fonts.entryList(QDir::Files);
    if (files.isEmpty())
        return {};
    QFile file(fonts.filePath(files.first()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString CarriedFaceFamily() {
    return QRawFont(CarriedFaceBytes(), 12).familyName();
}

void ExpectCarriedFaceHasGlyphsFor(const QStringList& texts) {
    const QRawFont face(CarriedFaceBytes(), 12);
    ASSERT_TRUE(face.isValid()) << "the program carries no text face under :/fonts/";
    // Going through UCS-4 joins surrogate pairs, so a character beyond U+FFFF is looked up as one
    // code point and not as two halves.
    for (const QString& text : texts) {
        QString missing;
        for (const uint character : text.toUcs4())
            if (!QChar::isSpace(character) && !face.supportsCharacter(character))
                missing += QString::fromUcs4(reinterpret_cast<const char32_t*>(&character), 1);
        EXPECT_TRUE(missing.isEmpty()) << "\"" << text.toStdString() << "\" lacks glyphs for \""
                                       << missing.toStdString() << "\"";
    }
}
