#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Profile files (INI texts) read the way the programs' manifest is read: section and
// key names match without regard to case, blanks around keys and values are ignored,
// and a file that is missing or cannot be made sense of yields the caller's defaults.
// The file is read afresh at every call; nothing is cached and nothing is written.
class TIniFile {
  public:
    explicit TIniFile(const QString& fileName);

    // The value of `key` in `section`, cut after 2047 characters; `defaultValue` when
    // the file, the section or the key is missing. A key with an empty value reads "".
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

    // The value as a 32-bit integer: decimal, or hexadecimal with a leading "0x" or "$";
    // `defaultValue` when the key is missing or its text is not a whole number.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;

  private:
    QString fileName_;
};

// The text of a profile file's bytes: UTF-16 LE with a byte-order mark, UTF-8 with or
// without one, or else one byte per character.
QString DecodeProfileText(const QByteArray& bytes);

// Parses an integer as ReadInteger does; empty when the text is not a whole number.
std::optional<int> ParseProfileInteger(const QString& text);
