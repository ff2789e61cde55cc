/*
 * Finds single values in INI texts of several encodings. ReadString loads the whole file, has
 * DecodeProfileText choose the encoding, lets FindValue scan the lines and then strips quotes and
 * cuts the length. ReadInteger goes through ReadString and hands the text to ParseProfileInteger.
 * Helpers report what they cannot find or parse as an empty optional, which the two readers turn
 * into the caller's default.
 */
#include "ProfileFile.h"

#include <QFile>
#include <QStringDecoder>

#include <limits>

namespace {

// Values are read into a buffer of 2048 wide characters, one of them the terminator.
constexpr qsizetype MaxValueLength = 2047;

// The low byte comes first: 41 00 is "A". The casts to unsigned keep a byte above 7F from
// spreading its sign into the other half.
QString DecodeUtf16Le(const QByteArray& bytes, qsizetype start) {
    QString text;
    text.reserve((bytes.size() - start) / 2);
    // An odd final byte is half a character: it is dropped.
    for (qsizetype i = start; i + 1 < bytes.size(); i += 2) {
        const auto low = static_cast<unsigned char>(bytes[i]);
        const auto high = static_cast<unsigned char>(bytes[i + 1]);
        text.append(QChar(static_cast<char16_t>(low | (high << 8))));
    }
    return text;
}

std::optional<QString> DecodeStrictUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Asked after the decoding, whose errors it reports; a single bad byte rejects the whole text
    // as UTF-8.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QStringList SplitLines(QString text) {
    // The pair goes first, so that it counts as one line break and not as two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text.split(u'\n');
}

bool IsSectionHeader(const QString& line) {
    return line.startsWith(u'[');
}

// Text after the bracket is ignored, and without a closing bracket the rest of the line is the
// name: "[ Main ] x" and "[Main" both give "Main".
QString SectionName(const QString& header) {
    const qsizetype close = header.indexOf(u']');
    return header.mid(1, close < 0 ? -1 : close - 1).trimmed();
}

// Takes off one pair, and only when both ends match. The size test keeps a lone quote from
// counting as both ends.
QString WithoutEnclosingQuotes(const QString& value) {
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// The raw text of `key` in the first section named `section`.
std::optional<QString> FindValue(const QString& text, const QString& section, const QString& key) {
    bool inSection = false;
    for (const QString& rawLine : SplitLines(text)) {
        const QString line = rawLine.trimmed();
        if (IsSectionHeader(line)) {
            // The next header ends the search, so a later section of the same name is not looked
            // at.
            if (inSection)
                return std::nullopt;
            inSection = SectionName(line).compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        // The first "=" divides the line: "a=b=c" gives the key "a" the value "b=c". Of equal keys
        // the first one wins.
        const qsizetype equals = line.indexOf(u'=');
        if (!inSection || equals < 0)
            continue;
        if (line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

// The value of an ASCII digit in base 16, or -1.
int DigitValue(QChar c) {
    const char16_t u = c.toLower().unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// The limit is tested after each digit, so the value is at most 4294967295 before the next
// multiplication and cannot overflow 64 bits, however long the text is.
std::optional<quint64> ParseDigits(QStringView digits, int base) {
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : digits) {
        const int digit = DigitValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        if (value > std::numeric_limits<quint32>::max())
            return std::nullopt;
    }
    return value;
}

} // namespace

// Byte-order marks decide first. Without one, strict UTF-8 is tried, and Latin-1 comes last
// because it accepts any bytes and would hide the other encodings.
QString DecodeProfileText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE"))
        return DecodeUtf16Le(bytes, 2);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (std::optional<QString> text = DecodeStrictUtf8(bytes))
        return *text;
    return QString::fromLatin1(bytes);
}

// Reads a sign, then a base prefix, then digits to the end: "-$10" is -16, while "-" and "12 " are
// refused.
std::optional<int> ParseProfileInteger(const QString& text) {
    QStringView rest(text);
    const bool negative = rest.startsWith(u'-');
    if (negative || rest.startsWith(u'+'))
        rest = rest.mid(1);
    int base = 10;
    if (rest.startsWith(u'$')) {
        base = 16;
        rest = rest.mid(1);
    } else if (rest.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        rest = rest.mid(2);
    }
    const std::optional<quint64> magnitude = ParseDigits(rest, base);
    if (!magnitude)
        return std::nullopt;
    qint64 value = 0;
    if (base == 16) {
        // Hexadecimal text names the 32 bits themselves: "$FFFFFFFF" is -1.
        value = static_cast<qint32>(static_cast<quint32>(*magnitude));
    } else {
        value = static_cast<qint64>(*magnitude);
        // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
        // The sum is done in 64 bits so that this magnitude fits before the sign is applied.
        const qint64 limit =
            negative ? -qint64(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    const std::optional<QString> value = FindValue(DecodeProfileText(file.readAll()), section, key);
    if (!value)
        return defaultValue;
    // The quotes go before the cut, so they do not count toward the length.
    return WithoutEnclosingQuotes(*value).left(MaxValueLength);
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    // The empty default does not parse, so a missing key, an empty value and a malformed one all
    // end at `defaultValue`.
    return ParseProfileInteger(ReadString(section, key, QString())).value_or(defaultValue);
}
