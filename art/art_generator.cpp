// Draws every picture of the setup window and the uninstaller window into the folder
// given as the only argument, each twice: at its own size (`bk.png`) and, for screens of
// twice the density, drawn anew at twice the pixels each way (`bk@2x.png`). The pictures
// are made at build time from this source, so they can be changed and reviewed like code.

#include "Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

namespace {

// "bk.png" at a scale of 2 is "bk@2x.png".
QString FileName(const Picture& picture, int scale) {
    if (scale == 1)
        return picture.fileName;
    QString name = picture.fileName;
    return name.insert(name.lastIndexOf(u'.'), QStringLiteral("@%1x").arg(scale));
}

bool WritePicture(const Picture& picture, int scale, const QDir& folder) {
    Sketch sketch(picture.width, picture.height, scale);
    picture.draw(sketch);
    const QImage image = sketch.finish();
    for (const QString& text : sketch.missingGlyphs())
        std::fprintf(stderr, "art_generator: %s: the font has no glyph for part of \"%s\"\n",
                     qPrintable(FileName(picture, scale)), qPrintable(text));
    if (!sketch.missingGlyphs().isEmpty())
        return false;
    const QString path = folder.filePath(FileName(picture, scale));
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
    bool allWritten = WritePicture(ProductIcon(), 1, folder);
    for (const auto& pictures : {SetupPictures(), UninstallerPictures()}) {
        for (const Picture& picture : pictures) {
            for (const int scale : {1, 2})
                allWritten = WritePicture(picture, scale, folder) && allWritten;
        }
    }
    return allWritten ? 0 : 1;
}
