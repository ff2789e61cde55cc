// qmreg: reads and edits the registry store in the manner of the system's `reg`.
//
//   qmreg query KEY [/v NAME | /ve]
//   qmreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   qmreg delete KEY [/v NAME | /ve] [/f]
//
// KEY starts with HKLM or HKEY_LOCAL_MACHINE. TYPE is REG_SZ (the default), REG_DWORD
// (decimal or 0x hexadecimal data) or REG_MULTI_SZ (strings separated by \0).

#include "Registry.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

const char* const InvalidSyntax = "ERROR: Invalid syntax.";
const char* const NotFound =
    "ERROR: The system was unable to find the specified registry key or value.";
const char* const AccessDenied = "ERROR: Access is denied.";
const char* const Done = "The operation completed successfully.";
// Two characters, a backslash and the digit 0, not a null character. It joins strings for display
// and splits them on input.
const QString MultiStringSeparator = QStringLiteral("\\0");

// The parsed command line. The optional fields tell an option that wasn't given from one given
// with empty text, and Add and Delete act on that difference.
struct Command {
    QString operation;
    QString key;
    // Unset means the key as a whole; set but empty, as /ve leaves it, means the key's default
    // value.
    std::optional<QString> valueName;
    std::optional<QString> type;
    std::optional<QString> data;
    bool force = false;
};

void Print(FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
}

int Fail(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    return 1;
}

int Succeed() {
    std::printf("%s\n", Done);
    return 0;
}

bool Is(const QString& argument, const char* option) {
    return argument.compare(QLatin1String(option), Qt::CaseInsensitive) == 0;
}

// Takes the option at `index` (and its argument) into `command`; false for an
// unknown, repeated or incomplete option.
bool TakeOption(const QStringList& args, qsizetype& index, Command& command) {
    const QString& option = args[index];
    const bool hasArgument = index + 1 < args.size();
    // Moves `index` onto the argument, and the loop in ParseCommand then steps past it: with /v at
    // 3 the next option is read at 5. The argument is taken whatever it looks like, so "/v /f"
    // names a value "/f".
    auto take = [&](std::optional<QString>& field) {
        if (field || !hasArgument)
            return false;
        field = args[++index];
        return true;
    };
    if (Is(option, "/v"))
        return take(command.valueName);
    if (Is(option, "/ve")) {
        // /v and /ve fill the same field, so giving both is refused in either order.
        if (command.valueName)
            return false;
        command.valueName = QString();
        return true;
    }
    if (Is(option, "/t") && command.operation == QLatin1String("add"))
        return take(command.type);
    if (Is(option, "/d") && command.operation == QLatin1String("add"))
        return take(command.data);
    // An option that doesn't fit the operation, such as /f with query, falls through to the
    // refusal below.
    if (Is(option, "/f") && command.operation != QLatin1String("query") && !command.force) {
        command.force = true;
        return true;
    }
    return false;
}

std::optional<Command> ParseCommand(const QStringList& args) {
    // The program name, the operation and KEY are the least a command needs.
    if (args.size() < 3)
        return std::nullopt;
    Command command;
    // Lower case here lets TakeOption and main compare the operation exactly.
    command.operation = args[1].toLower();
    if (command.operation != QLatin1String("query") && command.operation != QLatin1String("add") &&
        command.operation != QLatin1String("delete"))
        return std::nullopt;
    command.key = args[2];
    for (qsizetype index = 3; index < args.size(); ++index) {
        if (!TakeOption(args, index, command))
            return std::nullopt;
    }
    return command;
}

// The store's full name of KEY, whose root may be abbreviated; empty for another root.
std::optional<QString> FullKeyName(const QString& key) {
    // Without a backslash this is -1, and left(-1) returns the whole text, so a bare "HKLM" works.
    // Otherwise `rest` keeps its leading backslash: "HKLM\Software" splits into "HKLM" and
    // "\Software".
    const qsizetype separator = key.indexOf(u'\\');
    const QString root = key.left(separator);
    const QString rest = separator < 0 ? QString() : key.mid(separator);
    if (Is(root, "HKLM") || Is(root, "HKEY_LOCAL_MACHINE"))
        return RootKeyName(HKEY_LOCAL_MACHINE) + rest;
    return std::nullopt;
}

QString TypeName(quint32 type) {
    switch (type) {
    case REG_DWORD:
        return QStringLiteral("REG_DWORD");
    case REG_MULTI_SZ:
        return QStringLiteral("REG_MULTI_SZ");
    // Any other type is shown as REG_SZ, and DataText likewise prints its text field.
    default:
        return QStringLiteral("REG_SZ");
    }
}

QString DataText(const RegistryValue& value) {
    switch (value.type) {
    case REG_DWORD:
        // Lower-case hexadecimal without padding: 255 is shown as 0xff.
        return QStringLiteral("0x") + QString::number(value.number, 16);
    case REG_MULTI_SZ:
        return value.strings.join(MultiStringSeparator);
    default:
        return value.text;
    }
}

QString ValueLine(const RegistryValue& value) {
    const QString name = value.name.isEmpty() ? QStringLiteral("(Default)") : value.name;
    // The three texts go in through a single arg() call. With chained calls, a "%2" inside a name
    // would be replaced by the next text.
    return QStringLiteral("    %1    %2    %3\n").arg(name, TypeName(value.type), DataText(value));
}

bool Confirm(const QString& question) {
    Print(stdout, question + QStringLiteral(" (Yes/No)? "));
    // The question doesn't end in a line break, so it might stay in the buffer while fgets waits.
    std::fflush(stdout);
    char answer[16] = {};
    // End of input counts as no, so a run without a terminal or /f changes nothing that needs an
    // answer.
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

int Cancelled() {
    std::printf("The operation was cancelled by the user.\n");
    return 1;
}

// A stricter test than toULongLong, which would also accept blanks around the number. Letters
// count only in base 16, and empty text fails.
bool IsDigits(QStringView text, int base) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.toLower().unicode();
        const bool decimal = u >= u'0' && u <= u'9';
        if (!decimal && !(base == 16 && u >= u'a' && u <= u'f'))
            return false;
    }
    return true;
}

// "0x1F" is read as the digits "1F" in base 16, giving 31; "0x" alone leaves no digits and is
// refused. The largest decimal accepted is 4294967295.
std::optional<quint32> ParseDword(const QString& text) {
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QStringView digits = QStringView(text).mid(hex ? 2 : 0);
    const int base = hex ? 16 : 10;
    if (!IsDigits(digits, base))
        return std::nullopt;
    bool ok = false;
    const qulonglong number = digits.toULongLong(&ok, base);
    if (!ok || number > 0xFFFFFFFFull)
        return std::nullopt;
    return quint32(number);
}

// Builds the value from the options, with an empty name, REG_SZ and empty data as defaults. An
// unknown type or a bad number gives nothing, and so does REG_DWORD without /d.
std::optional<RegistryValue> ValueToAdd(const Command& command) {
    const QString name = command.valueName.value_or(QString());
    const QString type = command.type.value_or(QStringLiteral("REG_SZ"));
    const QString data = command.data.value_or(QString());
    if (Is(type, "REG_SZ"))
        return RegistryValue::String(name, data);
    // Splitting empty text would give one empty string, so empty data is turned into an empty list
    // here.
    if (Is(type, "REG_MULTI_SZ"))
        return RegistryValue::MultiString(name, data.isEmpty() ? QStringList()
                                                               : data.split(MultiStringSeparator));
    if (Is(type, "REG_DWORD")) {
        if (const std::optional<quint32> number = ParseDword(data))
            return RegistryValue::Dword(name, *number);
    }
    return std::nullopt;
}

int Query(RegistryStore& store, const QString& key, const Command& command) {
    const std::optional<QString> name = store.KeyName(key);
    if (!name)
        return Fail(NotFound);
    // The output is gathered first and printed at the end, so a value that isn't found leaves no
    // half-written answer on standard output.
    QString output = QStringLiteral("\n") + *name + u'\n';
    if (command.valueName) {
        const std::optional<RegistryValue> value = store.Value(key, *command.valueName);
        if (!value)
            return Fail(NotFound);
        output += ValueLine(*value) + u'\n';
    } else {
        for (const RegistryValue& value : store.Values(key))
            output += ValueLine(value);
        output += u'\n';
        // Subkeys are listed by full name, without their own values.
        for (const QString& subKey : store.SubKeyNames(key))
            output += *name + u'\\' + subKey + u'\n';
    }
    Print(stdout, output);
    return 0;
}

int Add(RegistryStore& store, const QString& key, const Command& command) {
    // Checked before CreateKey, so a wrong type or number doesn't leave a new key behind.
    const std::optional<RegistryValue> value = ValueToAdd(command);
    if (!value)
        return Fail(InvalidSyntax);
    if (!store.CreateKey(key))
        return Fail(AccessDenied);
    // KEY alone only creates the key. Any of /v, /ve, /t or /d writes a value too: /d alone sets
    // the default value, /v alone an empty string.
    if (!command.valueName && !command.type && !command.data)
        return Succeed();
    // The question is asked only when the value is already there and /f is absent.
    if (!command.force && store.Value(key, value->name) &&
        !Confirm(QStringLiteral("Value %1 exists, overwrite").arg(value->name)))
        return Cancelled();
    return store.WriteValue(key, *value) ? Succeed() : Fail(AccessDenied);
}

int Delete(RegistryStore& store, const QString& key, const Command& command) {
    const std::optional<QString> name = store.KeyName(key);
    // Both checks come before any question, so the user isn't asked to confirm deleting something
    // that doesn't exist.
    if (!name || (command.valueName && !store.Value(key, *command.valueName)))
        return Fail(NotFound);
    // This branch must return in every case: falling out of it would go on to delete the whole
    // key.
    if (command.valueName) {
        if (!command.force &&
            !Confirm(QStringLiteral("Delete the registry value %1").arg(*command.valueName)))
            return Cancelled();
        return store.DeleteValue(key, *command.valueName) ? Succeed() : Fail(AccessDenied);
    }
    if (!command.force &&
        !Confirm(QStringLiteral("Permanently delete the registry key %1").arg(*name)))
        return Cancelled();
    return store.DeleteKey(key) ? Succeed() : Fail(AccessDenied);
}

QStringList Arguments(int argc, char** argv) {
    QStringList args;
    // The program name stays at index 0, which ParseCommand counts on.
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Command> command = ParseCommand(Arguments(argc, argv));
    if (!command)
        return Fail(InvalidSyntax);
    // The syntax and the root are checked before the store is opened, so these errors are reported
    // even when the store can't be.
    const std::optional<QString> key = FullKeyName(command->key);
    if (!key)
        return Fail("ERROR: Invalid key name.");
    RegistryStore store;
    if (!store.IsOpen())
        return Fail(AccessDenied);
    if (command->operation == QLatin1String("query"))
        return Query(store, *key, *command);
    if (command->operation == QLatin1String("add"))
        return Add(store, *key, *command);
    // ParseCommand lets only three operations through, so delete is what remains.
    return Delete(store, *key, *command);
}
