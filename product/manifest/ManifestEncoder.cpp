// Writes the setup manifest in its shipped form: UTF-16 LE with a byte-order mark, lines
// ended by CR LF, no line break after the last line.
//
//   qmmanifestencode TEXT_FILE MANIFEST_FILE
//
// TEXT_FILE holds the manifest's lines as UTF-8.

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

QString ManifestText(const QByteArray& utf8Lines) {
    QString text = QString::fromUtf8(utf8Lines);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n').join(QStringLiteral("\r\n"));
}

QByteArray Utf16LeWithBom(const QString& text) {
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qmmanifestencode TEXT_FILE MANIFEST_FILE\n");
        return 2;
    }
    QFile input(QFile::decodeName(argv[1]));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qmmanifestencode: cannot read %s\n", argv[1]);
        return 1;
    }
    QSaveFile output(QFile::decodeName(argv[2]));
    const QByteArray bytes = Utf16LeWithBom(ManifestText(input.readAll()));
    if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size() ||
        !output.commit()) {
        std::fprintf(stderr, "qmmanifestencode: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
