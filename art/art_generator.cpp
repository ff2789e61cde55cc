// Draws every picture of the setup window and the uninstaller window into the folder
// given as the only argument. The pictures are made at build time from this source, so
// they can be changed and reviewed like code.

#include "Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

namespace {

bool WritePicture(const Picture& picture, const QDir& folder) {
    Sketch sketch(picture.width, picture.height);
    picture.draw(sketch);
    const QImage image = sketch.finish();
    for (const QString& text : sketch.missingGlyphs())
        std::fprintf(stderr, "art_generator: %s: the font has no glyph for part of \"%s\"\n",
                     qPrintable(picture.fileName), qPrintable(text));
    if (!sketch.missingGlyphs().isEmpty())
        return false;
    const QString path = folder.filePath(picture.fileName);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "art_generator: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: art_generator <output folder>\n", stderr);
        return 1;
    }
    if (!ArtFontIsInstalled()) {
        std::fputs("art_generator: the font Noto Sans CJK SC is not installed\n", stderr);
        return 1;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "art_generator: cannot create %s\n", argv[1]);
        return 1;
    }
    bool allWritten = true;
    for (const auto& pictures :
         {SetupPictures(), UninstallerPictures(), std::vector<Picture>{ProductIcon()}}) {
        for (const Picture& picture : pictures)
            allWritten = WritePicture(picture, folder) && allWritten;
    }
    return allWritten ? 0 : 1;
}
