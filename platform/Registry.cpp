/*
 * Keeps registry keys and values in an SQLite file and lays an interface with one open key,
 * TRegistry, over it. RegistryStore checks the key names and wraps each change in a
 * WriteTransaction, while its Database runs the SQL; a return before Commit rolls the change back.
 * Names are matched by their folded form, and the stored spelling is kept beside it. Writers first
 * queue on a lock file and then take SQLite's own write lock; reads do neither. The cause of a
 * failure is kept in the Database, where LastError turns it into text.
 */
#include "Registry.h"

#include "FileSystem.h"
#include "TrustedPath.h"

#include <QFileInfo>

#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr QChar Separator = u'\\';
// Long enough for another program's transaction of a few thousand values, short enough
// that a program which keeps the store locked is reported rather than waited for.
constexpr int LockWaitSeconds = 5;
// How long a writer of ours waits for the writers of ours before it: as long as the writes
// of a few whole installs on a busy machine take.
constexpr int QueueWaitSeconds = 120;
// The failure of a writer that waited its whole time in the queue.
constexpr int QueueTimedOut = -1;
// Beside the store, with its name as a prefix: the file whose lock the writers queue on.
constexpr const char* QueueSuffix = "-writers";

// Used both for the stored `folded` columns and for each lookup. A change here would leave
// existing rows that no lookup finds.
QString Fold(const QString& name) {
    return name.toCaseFolded();
}

// The key's full name without a trailing separator; empty when any part is empty.
std::optional<QString> CanonicalKey(QString key) {
    if (key.endsWith(Separator))
        key.chop(1);
    if (key.isEmpty() || key.split(Separator).contains(QString()))
        return std::nullopt;
    return key;
}

// DeleteKey and ReplaceKey refuse a root, because CreateKey can build keys only below a root that
// is stored.
bool IsRoot(const QString& key) {
    return !key.contains(Separator);
}

QString LastPart(const QString& key) {
    // Without a separator lastIndexOf gives -1, and the whole name is returned.
    return key.mid(key.lastIndexOf(Separator) + 1);
}

// REG_MULTI_SZ data: every string followed by a NUL, as the system lays it out.
QByteArray EncodeStrings(const QStringList& strings) {
    QByteArray data;
    for (const QString& s : strings)
        data.append(s.toUtf8()).append('\0');
    return data;
}

// Undoes EncodeStrings. Empty strings survive: "/a" and "" are stored as "/a", NUL, NUL and come
// back as two strings. Bytes after the last NUL are dropped.
QStringList DecodeStrings(const QByteArray& data) {
    QStringList strings;
    qsizetype start = 0;
    for (qsizetype end = data.indexOf('\0'); end >= 0; end = data.indexOf('\0', start)) {
        strings.append(QString::fromUtf8(data.mid(start, end - start)));
        start = end + 1;
    }
    return strings;
}

bool Execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A prepared statement that remembers whether anything went wrong. Preparing and binding only note
// a failure, so calls can be chained and the outcome asked once, from NextRow or Run. Parameters
// count from 1, columns from 0.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        // With a null connection nothing is prepared; the statement stays null, which
        // sqlite3_finalize accepts.
        ok_ = db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        return Check(
            sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    }
    Statement& Bind(int index, qint64 number) {
        return Check(sqlite3_bind_int64(stmt_, index, number));
    }
    Statement& BindBlob(int index, const QByteArray& data) {
        return Check(
            sqlite3_bind_blob(stmt_, index, data.constData(), int(data.size()), SQLITE_TRANSIENT));
    }

    // True while a row is available.
    bool NextRow() { return ok_ && sqlite3_step(stmt_) == SQLITE_ROW; }
    // For statements that need one step. A row counts as success too, not just the end of the
    // statement.
    bool Run() {
        if (!ok_)
            return false;
        const int rc = sqlite3_step(stmt_);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }

    QString Text(int column) const {
        // The text is fetched before its length, so that the length is that of the UTF-8 form.
        // Both hold until the next step, and the string made here is a copy.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column));
    }
    qint64 Integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    QByteArray Blob(int column) const {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        return QByteArray(data, sqlite3_column_bytes(stmt_, column));
    }

  private:
    Statement& Check(int rc) {
        // One failed bind marks the statement for good; later successes do not clear it.
        ok_ = ok_ && rc == SQLITE_OK;
        return *this;
    }

    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
};

// The writers of the store (these programs and qmreg) take turns on an exclusive lock of
// the queue file, in the order the kernel wakes them, rather than polling the store's own
// lock, where a writer on a busy machine can miss every turn. The wait runs on a thread of
// its own, so that a writer can give up after its time: should the lock come later, the
// thread gives it back at once.
class WriterTurn {
  public:
    explicit WriterTurn(const QByteArray& queuePath) {
        // The file must exist already: the Database constructor creates it. O_NOFOLLOW refuses a
        // symbolic link in its place, and O_CLOEXEC keeps a started program from holding the open
        // file, and with it the lock, after the writer is done.
        const int file = ::open(queuePath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0) {
            failure_ = SQLITE_CANTOPEN;
            return;
        }
        // Shared by both threads, since the waiting one may still need it long after this
        // constructor has given up.
        auto wait = std::make_shared<Wait>();
        std::thread([wait, file] { wait->Take(file); }).detach();
        std::unique_lock<std::mutex> lock(wait->mutex);
        // The condition covers a lock that came before the wait began, as well as a wake-up
        // without cause.
        if (wait->ended.wait_for(lock, std::chrono::seconds(QueueWaitSeconds),
                                 [&] { return wait->done; })) {
            // The descriptor has one owner at each outcome: this object when the lock was taken,
            // the constructor when flock failed, and the thread when the time ran out.
            file_ = wait->locked ? file : -1;
            if (!wait->locked) {
                ::close(file);
                failure_ = SQLITE_IOERR_LOCK;
            }
        } else {
            // Set while the mutex is held, so the thread either sees it and closes the file, or
            // had finished before and was noticed above.
            wait->abandoned = true;
            failure_ = QueueTimedOut;
        }
    }
    // Closing the descriptor releases the lock and lets the next writer in.
    ~WriterTurn() {
        if (file_ >= 0)
            ::close(file_);
    }
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;

    // Why the turn was not taken; SQLITE_OK when it was.
    int Failure() const { return failure_; }

  private:
    // The mutex guards the three flags; flock itself runs outside it, or the waiting writer could
    // not give up in time.
    struct Wait {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        bool locked = false;
        bool abandoned = false;

        void Take(int file) {
            int taken;
            do
                taken = ::flock(file, LOCK_EX);
            while (taken != 0 && errno == EINTR);
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            locked = taken == 0;
            if (abandoned)
                ::close(file);
            ended.notify_one();
        }
    };

    int file_ = -1;
    int failure_ = SQLITE_OK;
};

// Taken in the writers' turn. BEGIN IMMEDIATE takes the write lock at once, so that a
// writer waits behind the busy timeout for another program's transaction instead of
// failing when a read lock cannot be upgraded. A transaction that ends without its commit
// leaves the cause of its failure in `failure`.
class WriteTransaction {
  public:
    // The turn is a member, so it is taken before the body begins the transaction and given back
    // after the destructor's body has rolled back. The write to the store thus lies wholly inside
    // the turn. `failure` must outlive the transaction.
    WriteTransaction(sqlite3* db, int* failure, const QByteArray& queuePath)
        : db_(db), failure_(failure), turn_(queuePath) {
        // With a null connection no failure is noted, so the reason why the store did not open
        // stays readable.
        if (db && turn_.Failure() != SQLITE_OK) {
            *failure_ = turn_.Failure();
            return;
        }
        active_ = db && Execute(db, "BEGIN IMMEDIATE");
        if (db && !active_)
            NoteFailure();
    }
    ~WriteTransaction() {
        if (!active_)
            return;
        // Read before the rollback, which would replace the error code. If the transaction was
        // left for a reason outside SQLite, such as a missing key, the last code is no error and
        // `failure` stays as it was.
        NoteFailure();
        Execute(db_, "ROLLBACK");
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    bool IsActive() const { return active_; }
    // A COMMIT that fails leaves the transaction active, so the destructor still notes the cause
    // and rolls back.
    bool Commit() {
        if (!active_ || !Execute(db_, "COMMIT"))
            return false;
        active_ = false;
        return true;
    }

  private:
    void NoteFailure() {
        const int code = sqlite3_extended_errcode(db_);
        if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
            *failure_ = code;
    }

    sqlite3* db_;
    int* failure_;
    WriterTurn turn_;
    bool active_ = false;
};

// The store file belongs to root or the running user and only its owner may write it,
// whatever the umask or an earlier program left; SQLite gives its journal and lock files
// the mode of the store file.
bool SecureStoreFile(const QByteArray& path) {
    struct stat status;
    if (::stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !IsTrustedOwner(status.st_uid))
        return false;
    const mode_t mode = status.st_mode & 07777;
    // 022 are the write permissions of group and others: 0664 becomes 0644, while 0644 needs no
    // change.
    return (mode & 022) == 0 || ::chmod(path.constData(), mode & ~mode_t(022)) == 0;
}

// The unique `folded` names allow one key per name and one value per name in a key, whatever the
// case; WriteValue's ON CONFLICT rests on that primary key. `data` has no declared type, so each
// value is stored in the form it was bound in: text, integer or blob.
const char* const SchemaSql = R"sql(
CREATE TABLE IF NOT EXISTS registry_keys(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    folded TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS registry_values(
    key_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data,
    PRIMARY KEY(key_id, folded));
)sql";

} // namespace

// Like the two makers below, fills the one data field that belongs to the type; readers must look
// at `type` first.
RegistryValue RegistryValue::String(const QString& name, const QString& text) {
    RegistryValue value;
    value.name = name;
    value.type = REG_SZ;
    value.text = text;
    return value;
}

RegistryValue RegistryValue::Dword(const QString& name, quint32 number) {
    RegistryValue value;
    value.name = name;
    value.type = REG_DWORD;
    value.number = number;
    return value;
}

RegistryValue RegistryValue::MultiString(const QString& name, const QStringList& strings) {
    RegistryValue value;
    value.name = name;
    value.type = REG_MULTI_SZ;
    value.strings = strings;
    return value;
}

// Other roots give an empty name, which TRegistry::FullName takes as a root it cannot serve.
QString RootKeyName(HKEY root) {
    return root == HKEY_LOCAL_MACHINE ? QStringLiteral("HKEY_LOCAL_MACHINE") : QString();
}

// Owns the SQLite connection. A null handle means that the store is not open, and `error_` then
// says why. The methods expect canonical key names; those that write expect the caller to hold a
// WriteTransaction.
class RegistryStore::Database {
  public:
    explicit Database(const QString& fileName) : fileName_(fileName) {
        // Made 0755 whatever the umask: the store is root's, never writable by others.
        const QString folder = QFileInfo(fileName).absolutePath();
        ForceDirectories(folder);
        // Tested before the file is opened, because whoever can change the folder can also put
        // another file in the store's place.
        if (!IsTrustedFolder(folder)) {
            error_ = QStringLiteral("the folder of the registry store %1 can be changed by "
                                    "another user")
                         .arg(fileName);
            return;
        }
        const QByteArray path = QFile::encodeName(fileName);
        if (sqlite3_open_v2(path.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            // SQLite hands out a connection even when opening fails; the error code is read from
            // it before Fail closes it.
            Fail(sqlite3_extended_errcode(db_));
            return;
        }
        if (!SecureStoreFile(path)) {
            error_ = QStringLiteral("the registry store %1 belongs to another user").arg(fileName);
            Close();
            return;
        }
        queuePath_ = path + QueueSuffix;
        // Creates the file that each WriterTurn opens later, and closes it at once: the lock is
        // taken per transaction, not for as long as the store is open.
        const int queue =
            ::open(queuePath_.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (queue < 0) {
            Fail(SQLITE_CANTOPEN);
            return;
        }
        ::close(queue);
        // Set before SetUp, whose statements may already meet another program's lock.
        sqlite3_busy_timeout(db_, LockWaitSeconds * 1000);
        // A store that can only be read is left as it is and stays open for reading.
        if (sqlite3_db_readonly(db_, "main") != 1 && !SetUp())
            Fail(failure_);
    }
    ~Database() { Close(); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* Handle() const { return db_; }
    const QByteArray& QueuePath() const { return queuePath_; }
    // Where the cause of a failed write transaction is kept.
    int* Failure() { return &failure_; }

    // Why the store could not be opened, or why the last failed write failed.
    QString Error() const {
        // The reason of a failed opening is final and goes before the code of a later write.
        if (!error_.isEmpty())
            return error_;
        // Compared before the masking below, which would turn -1 into 255.
        if (failure_ == QueueTimedOut)
            return QStringLiteral("the registry store %1 is being written by another run of "
                                  "these programs (waited %2 s)")
                .arg(fileName_)
                .arg(QueueWaitSeconds);
        // The low 8 bits of an extended code are its primary code: SQLITE_BUSY_SNAPSHOT, 517,
        // gives 5, SQLITE_BUSY.
        switch (failure_ & 0xFF) {
        case SQLITE_OK:
            return {};
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral("the registry store %1 is locked by another program "
                                  "(waited %2 s)")
                .arg(fileName_)
                .arg(LockWaitSeconds);
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return QStringLiteral("the registry store %1 is damaged").arg(fileName_);
        default:
            return QStringLiteral("the registry store %1: %2")
                .arg(fileName_, QString::fromUtf8(sqlite3_errstr(failure_)));
        }
    }

    std::optional<qint64> KeyId(const QString& key) {
        Statement find(db_, "SELECT id FROM registry_keys WHERE folded = ?1");
        find.Bind(1, Fold(key));
        if (!find.NextRow())
            return std::nullopt;
        return find.Integer(0);
    }

    std::optional<QString> StoredName(const QString& key) {
        Statement find(db_, "SELECT name FROM registry_keys WHERE folded = ?1");
        find.Bind(1, Fold(key));
        if (!find.NextRow())
            return std::nullopt;
        return find.Text(0);
    }

    // Inside a write transaction: the key's id, creating it and its missing parents.
    std::optional<qint64> CreateKey(const QString& key) {
        const QStringList parts = key.split(Separator);
        // The root must be stored already; a path under an unknown root creates nothing.
        std::optional<QString> stored = StoredName(parts.front());
        for (qsizetype i = 1; stored && i < parts.size(); ++i) {
            // Each level is built on the stored spelling of its parent. With
            // "HKEY_LOCAL_MACHINE\Software" present, creating "hkey_local_machine\SOFTWARE\Foo"
            // adds "HKEY_LOCAL_MACHINE\Software\Foo".
            const QString name = *stored + Separator + parts[i];
            Statement insert(db_,
                             "INSERT OR IGNORE INTO registry_keys(name, folded) VALUES(?1, ?2)");
            if (!insert.Bind(1, name).Bind(2, Fold(name)).Run())
                return std::nullopt;
            // Read back because the insert is ignored for an existing key, whose spelling may
            // differ from the one asked for.
            stored = StoredName(name);
        }
        return stored ? KeyId(key) : std::nullopt;
    }

    // Inside a write transaction: deletes the key with its subkeys and all their values.
    bool DeleteKey(const QString& key) {
        const QString folded = Fold(key);
        // Subkeys are found by a prefix that includes the separator: deleting "A\B" takes "A\B\C"
        // along and leaves "A\BC". substr compares literally, where LIKE would read "%" and "_" in
        // a name as wildcards.
        Statement values(db_, "DELETE FROM registry_values WHERE key_id IN "
                              "(SELECT id FROM registry_keys WHERE folded = ?1 "
                              "OR substr(folded, 1, length(?2)) = ?2)");
        Statement keys(db_, "DELETE FROM registry_keys WHERE folded = ?1 "
                            "OR substr(folded, 1, length(?2)) = ?2");
        // The values go first, since they are found through the key rows that the second statement
        // removes. Matching no row is a success too, which ReplaceKey needs for a key that does
        // not exist yet.
        return values.Bind(1, folded).Bind(2, folded + Separator).Run() &&
               keys.Bind(1, folded).Bind(2, folded + Separator).Run();
    }

    // Inside a write transaction: writes one value; an existing value of that name keeps
    // its place and its spelling.
    bool WriteValue(qint64 keyId, const RegistryValue& value) {
        Statement upsert(db_, "INSERT INTO registry_values(key_id, name, folded, type, data) "
                              "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(key_id, folded) "
                              "DO UPDATE SET type = excluded.type, data = excluded.data");
        upsert.Bind(1, keyId).Bind(2, value.name).Bind(3, Fold(value.name)).Bind(4, value.type);
        switch (value.type) {
        case REG_SZ:
            upsert.Bind(5, value.text);
            break;
        case REG_DWORD:
            // Widened to 64 bits, so 4294967295 is stored as a positive number; ValueOfRow narrows
            // it again.
            upsert.Bind(5, qint64(value.number));
            break;
        case REG_MULTI_SZ:
            upsert.BindBlob(5, EncodeStrings(value.strings));
            break;
        // A type that ValueOfRow could not give back unchanged is refused before anything is
        // written.
        default:
            return false;
        }
        return upsert.Run();
    }

    std::optional<RegistryValue> ReadValue(const QString& key, const QString& name) {
        Statement find(db_, "SELECT v.name, v.type, v.data FROM registry_values v "
                            "JOIN registry_keys k ON v.key_id = k.id "
                            "WHERE k.folded = ?1 AND v.folded = ?2");
        find.Bind(1, Fold(key)).Bind(2, Fold(name));
        if (!find.NextRow())
            return std::nullopt;
        return ValueOfRow(find);
    }

    QList<RegistryValue> ReadValues(const QString& key) {
        // Ordered by rowid, which an update of a value does not change, so a rewritten value keeps
        // its position in the list.
        Statement list(db_, "SELECT v.name, v.type, v.data FROM registry_values v "
                            "JOIN registry_keys k ON v.key_id = k.id "
                            "WHERE k.folded = ?1 ORDER BY v.rowid");
        list.Bind(1, Fold(key));
        QList<RegistryValue> values;
        while (list.NextRow())
            values.append(ValueOfRow(list));
        return values;
    }

    QStringList SubKeyNames(const QString& key) {
        // The name must begin with the key and a separator and hold no further separator: for "A"
        // that lists "A\B" but not "A\B\C". The order is that of the ids.
        Statement list(db_, "SELECT name FROM registry_keys "
                            "WHERE substr(folded, 1, length(?1)) = ?1 "
                            "AND instr(substr(folded, length(?1) + 1), '\\') = 0 ORDER BY id");
        list.Bind(1, Fold(key) + Separator);
        QStringList names;
        while (list.NextRow())
            names.append(LastPart(list.Text(0)));
        return names;
    }

  private:
    bool SetUp() {
        // WAL lets readers go on while one program writes; when another program holds
        // the file the switch may fail, and the rollback journal with the busy timeout
        // stays correct.
        Execute(db_, "PRAGMA journal_mode=WAL");
        // In WAL mode FULL syncs the log at each commit, so a committed change outlasts a power
        // failure.
        if (!Execute(db_, "PRAGMA synchronous=FULL")) {
            failure_ = sqlite3_extended_errcode(db_);
            return false;
        }
        if (HasSchema())
            return true;
        // Another program may have set up the store since HasSchema looked. IF NOT EXISTS and OR
        // IGNORE make a second run change nothing.
        WriteTransaction transaction(db_, &failure_, queuePath_);
        if (!transaction.IsActive() || !Execute(db_, SchemaSql))
            return false;
        Statement root(db_, "INSERT OR IGNORE INTO registry_keys(name, folded) VALUES(?1, ?2)");
        const QString machine = RootKeyName(HKEY_LOCAL_MACHINE);
        // The tables and the root key are committed together, so a failure in between leaves no
        // half-made schema.
        return root.Bind(1, machine).Bind(2, Fold(machine)).Run() && transaction.Commit();
    }

    // The tables and the root key are there: opening the store writes nothing, so that a
    // reader does not wait for the writers' turn.
    bool HasSchema() {
        Statement root(db_, "SELECT 1 FROM registry_keys WHERE folded = ?1");
        // A missing table makes the preparation fail, and so the statement too. LIMIT 0 asks for
        // no row: the table may be empty.
        return root.Bind(1, Fold(RootKeyName(HKEY_LOCAL_MACHINE))).NextRow() &&
               Statement(db_, "SELECT 1 FROM registry_values LIMIT 0").Run();
    }

    // Needs a statement that stands on a row and selects name, type and data in this order. Each
    // type reads the data in the form WriteValue bound it.
    static RegistryValue ValueOfRow(const Statement& row) {
        const QString name = row.Text(0);
        switch (row.Integer(1)) {
        case REG_DWORD:
            return RegistryValue::Dword(name, quint32(row.Integer(2)));
        case REG_MULTI_SZ:
            return RegistryValue::MultiString(name, DecodeStrings(row.Blob(2)));
        default:
            return RegistryValue::String(name, row.Text(2));
        }
    }

    void Fail(int code) {
        // The code is set first because Error builds its text from it.
        failure_ = code;
        error_ = Error();
        Close();
    }

    // May run twice, from Fail and again from the destructor: the handle is null by then, and
    // sqlite3_close accepts null.
    void Close() {
        sqlite3_close(db_);
        db_ = nullptr;
    }

    QString fileName_;
    QByteArray queuePath_;
    sqlite3* db_ = nullptr;
    int failure_ = SQLITE_OK;
    QString error_;
};

RegistryStore::RegistryStore(const QString& fileName) : db_(std::make_unique<Database>(fileName)) {}

RegistryStore::~RegistryStore() = default;

bool RegistryStore::IsOpen() const {
    return db_->Handle() != nullptr;
}

QString RegistryStore::LastError() const {
    return db_->Error();
}

// As in the other reading methods, a malformed name and a store that is not open look just like an
// absent key; LastError tells the second case.
bool RegistryStore::KeyExists(const QString& key) {
    const std::optional<QString> canonical = CanonicalKey(key);
    return canonical && IsOpen() && db_->KeyId(*canonical);
}

std::optional<QString> RegistryStore::KeyName(const QString& key) {
    const std::optional<QString> canonical = CanonicalKey(key);
    if (!canonical || !IsOpen())
        return std::nullopt;
    return db_->StoredName(*canonical);
}

QStringList RegistryStore::SubKeyNames(const QString& key) {
    const std::optional<QString> canonical = CanonicalKey(key);
    if (!canonical || !IsOpen())
        return {};
    return db_->SubKeyNames(*canonical);
}

QList<RegistryValue> RegistryStore::Values(const QString& key) {
    const std::optional<QString> canonical = CanonicalKey(key);
    if (!canonical || !IsOpen())
        return {};
    return db_->ReadValues(*canonical);
}

std::optional<RegistryValue> RegistryStore::Value(const QString& key, const QString& name) {
    const std::optional<QString> canonical = CanonicalKey(key);
    if (!canonical || !IsOpen())
        return std::nullopt;
    return db_->ReadValue(*canonical, name);
}

// Succeeds as well when the key exists already. If the store is not open, the null handle leaves
// the transaction inactive and the call fails.
bool RegistryStore::CreateKey(const QString& key) {
    const std::optional<QString> canonical = CanonicalKey(key);
    if (!canonical)
        return false;
    WriteTransaction transaction(db_->Handle(), db_->Failure(), db_->QueuePath());
    return transaction.IsActive() && db_->CreateKey(*canonical) && transaction.Commit();
}

bool RegistryStore::DeleteKey(const QString& key) {
    const std::optional<QString> canonical = CanonicalKey(key);
    if (!canonical || IsRoot(*canonical))
        return false;
    WriteTransaction transaction(db_->Handle(), db_->Failure(), db_->QueuePath());
    // The key is looked up inside the transaction, where no other writer can remove it in between.
    // The lookup is needed because deleting nothing would count as a success.
    return transaction.IsActive() && db_->KeyId(*canonical) && db_->DeleteKey(*canonical) &&
           transaction.Commit();
}

bool RegistryStore::WriteValue(const QString& key, const RegistryValue& value) {
    const std::optional<QString> canonical = CanonicalKey(key);
    if (!canonical)
        return false;
    WriteTransaction transaction(db_->Handle(), db_->Failure(), db_->QueuePath());
    if (!transaction.IsActive())
        return false;
    // The key must exist: unlike AppendToMultiString, this does not create it.
    const std::optional<qint64> keyId = db_->KeyId(*canonical);
    return keyId && db_->WriteValue(*keyId, value) && transaction.Commit();
}

bool RegistryStore::DeleteValue(const QString& key, const QString& name) {
    const std::optional<QString> canonical = CanonicalKey(key);
    if (!canonical)
        return false;
    WriteTransaction transaction(db_->Handle(), db_->Failure(), db_->QueuePath());
    if (!transaction.IsActive())
        return false;
    const std::optional<qint64> keyId = db_->KeyId(*canonical);
    // Checked first, since a DELETE that matches no row succeeds and the caller would not learn
    // that the value was missing.
    if (!keyId || !db_->ReadValue(*canonical, name))
        return false;
    Statement remove(db_->Handle(),
                     "DELETE FROM registry_values WHERE key_id = ?1 AND folded = ?2");
    return remove.Bind(1, *keyId).Bind(2, Fold(name)).Run() && transaction.Commit();
}

// The old key goes with its subkeys and the new one is written in the same transaction. Other
// programs see the old state or the complete new one, and a value that cannot be written brings
// the old key back.
bool RegistryStore::ReplaceKey(const QString& key, const QList<RegistryValue>& values) {
    const std::optional<QString> canonical = CanonicalKey(key);
    if (!canonical || IsRoot(*canonical))
        return false;
    WriteTransaction transaction(db_->Handle(), db_->Failure(), db_->QueuePath());
    if (!transaction.IsActive() || !db_->DeleteKey(*canonical))
        return false;
    const std::optional<qint64> keyId = db_->CreateKey(*canonical);
    if (!keyId)
        return false;
    for (const RegistryValue& value : values) {
        if (!db_->WriteValue(*keyId, value))
            return false;
    }
    return transaction.Commit();
}

// Reading, extending and writing back happen in one transaction, so two programs that append at
// once do not lose each other's strings. The key and the value are created when missing: appending
// "/c" and "" to "/a" and "/b" leaves four strings.
bool RegistryStore::AppendToMultiString(const QString& key, const QString& name,
                                        const QStringList& strings) {
    const std::optional<QString> canonical = CanonicalKey(key);
    if (!canonical)
        return false;
    WriteTransaction transaction(db_->Handle(), db_->Failure(), db_->QueuePath());
    if (!transaction.IsActive())
        return false;
    const std::optional<qint64> keyId = db_->CreateKey(*canonical);
    if (!keyId)
        return false;
    RegistryValue value =
        db_->ReadValue(*canonical, name).value_or(RegistryValue::MultiString(name, {}));
    // A value of another type is someone else's: it is left as it is.
    if (value.type != REG_MULTI_SZ)
        return false;
    value.strings.append(strings);
    return db_->WriteValue(*keyId, value) && transaction.Commit();
}

TRegistry::TRegistry() : TRegistry(KEY_ALL_ACCESS) {}

TRegistry::TRegistry(quint32 access) : Access(access) {}

// Names are taken from the root, not from the open key, and one leading separator is dropped:
// "\Software\X" and "Software\X" both give "HKEY_LOCAL_MACHINE\Software\X". An empty name means
// the root itself.
std::optional<QString> TRegistry::FullName(const QString& key) const {
    const QString root = RootKeyName(RootKey);
    if (root.isEmpty())
        return std::nullopt;
    const QString relative = key.startsWith(Separator) ? key.mid(1) : key;
    return relative.isEmpty() ? root : root + Separator + relative;
}

bool TRegistry::KeyExists(const QString& key) {
    const std::optional<QString> name = FullName(key);
    return name && store_.KeyExists(*name);
}

bool TRegistry::DeleteKey(const QString& key) {
    const std::optional<QString> name = FullName(key);
    // Tests Access, not the rights of the open key, because no key needs to be open here.
    return name && (Access & KEY_SET_VALUE) && store_.DeleteKey(*name);
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    // The old key is closed first, so a failed call leaves no key open.
    CloseKey();
    const std::optional<QString> name = FullName(key);
    if (!name)
        return false;
    // A missing key is created only when the caller allows it and Access holds the right to create
    // subkeys.
    if (!store_.KeyExists(*name) &&
        !(canCreate && (Access & KEY_CREATE_SUB_KEY) && store_.CreateKey(*name)))
        return false;
    currentKey_ = *name;
    currentPath_ = key.startsWith(Separator) ? key.mid(1) : key;
    // Copied at the opening: a later change of Access does not affect the key that is open.
    currentAccess_ = Access;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key) {
    CloseKey();
    const std::optional<QString> name = FullName(key);
    if (!name || !store_.KeyExists(*name))
        return false;
    currentKey_ = *name;
    currentPath_ = key.startsWith(Separator) ? key.mid(1) : key;
    // The key is open for reading whatever Access holds, so the write methods refuse it.
    currentAccess_ = KEY_READ;
    return true;
}

// An empty key name is the mark that none is open; the read and write methods test for it.
void TRegistry::CloseKey() {
    currentKey_.clear();
    currentPath_.clear();
    currentAccess_ = 0;
}

// No open key, no right to read, a missing value and one of another type all give the same null
// string.
QString TRegistry::ReadString(const QString& name) {
    if (currentKey_.isEmpty() || !(currentAccess_ & KEY_QUERY_VALUE))
        return QString();
    const std::optional<RegistryValue> value = store_.Value(currentKey_, name);
    return value && value->type == REG_SZ ? value->text : QString();
}

bool TRegistry::CanWriteOpenKey() const {
    return !currentKey_.isEmpty() && (currentAccess_ & KEY_SET_VALUE);
}

bool TRegistry::WriteString(const QString& name, const QString& value) {
    return CanWriteOpenKey() && store_.WriteValue(currentKey_, RegistryValue::String(name, value));
}

bool TRegistry::WriteInteger(const QString& name, int value) {
    // Stores the 32 bits of the number: -1 is kept as 4294967295.
    return CanWriteOpenKey() &&
           store_.WriteValue(currentKey_, RegistryValue::Dword(name, static_cast<quint32>(value)));
}
