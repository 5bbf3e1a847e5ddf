// The registry on SQLite. Keys form a tree in table `keys` (ids never reused, so a re-created key is
// a new key and a handle on a deleted one can tell); values live in `vals` with a per-key sequence
// that keeps their creation order. Every call is one transaction on the process's one connection to
// the file, in WAL mode, so other processes see each write as soon as the call returns; inside a
// transaction or a read scope the call joins that one.
#include "platform/WinReg.h"

#include "platform/ReadOnlyThread.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>
#include <wctype.h>

namespace platform {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kBusyTimeoutMs = 5000;
constexpr std::int64_t kRootIds[] = {1, 2, 3}; // HKEY_CLASSES_ROOT, _CURRENT_USER, _LOCAL_MACHINE
constexpr const char16_t *kRootNames[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE"};

std::int64_t rootId(HKEY key) {
    if (key >= HKEY_CLASSES_ROOT && key <= HKEY_LOCAL_MACHINE)
        return kRootIds[key - HKEY_CLASSES_ROOT];
    return 0;
}

Bytes utf16le(std::u16string_view text) {
    Bytes out(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = std::uint8_t(text[i] & 0xFF);
        out[2 * i + 1] = std::uint8_t(text[i] >> 8);
    }
    return out;
}

std::u16string fromUtf16le(const void *data, int size) {
    auto *p = static_cast<const std::uint8_t *>(data);
    std::u16string out(std::size_t(size / 2), u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
    return out;
}

// Names compare by their upper-cased UTF-16 units. The folded form is stored big-endian so that
// SQLite's byte comparison orders keys by code unit. The mapping comes from a fixed C.UTF-8 locale,
// not the process's, so every process folds alike. ASCII, where that locale maps only a-z, is
// folded without it: most names are ASCII, and loading the locale is a good part of a short
// program's start.
Bytes fold(std::u16string_view name) {
    Bytes out(name.size() * 2);
    if (std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; })) {
        for (std::size_t i = 0; i < name.size(); ++i) {
            char16_t c = name[i];
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - 0x20);
            out[2 * i] = 0;
            out[2 * i + 1] = std::uint8_t(c);
        }
        return out;
    }
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    for (std::size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (c >= 0xD800 && c <= 0xDFFF)
            ; // surrogate halves stay as they are
        else if (loc)
            c = char16_t(towupper_l(wint_t(c), loc));
        else if (c >= u'a' && c <= u'z')
            c = char16_t(c - 0x20);
        out[2 * i] = std::uint8_t(c >> 8);
        out[2 * i + 1] = std::uint8_t(c & 0xFF);
    }
    return out;
}

// A database failure inside a transaction; busy ones are retried.
struct SqlError {
    int rc;
};

class Database;

// A cached prepared statement in use: bound on the way in, reset when the scope ends.
class Stmt {
public:
    Stmt(Database &db, const char *sql);
    ~Stmt() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    Stmt &bind(int i, std::int64_t v) {
        check(sqlite3_bind_int64(s_, i, v));
        return *this;
    }
    Stmt &bind(int i, const Bytes &b) {
        // An empty blob must stay a blob, not NULL, so a pointer is always passed.
        static const std::uint8_t empty = 0;
        check(sqlite3_bind_blob(s_, i, b.empty() ? &empty : b.data(), int(b.size()), SQLITE_STATIC));
        return *this;
    }
    // Steps once; true when a row came.
    bool step() {
        int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw SqlError{rc};
    }
    std::int64_t integer(int col) { return sqlite3_column_int64(s_, col); }
    bool isNull(int col) { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
    Bytes blob(int col) {
        auto *p = static_cast<const std::uint8_t *>(sqlite3_column_blob(s_, col));
        int n = sqlite3_column_bytes(s_, col);
        return p ? Bytes(p, p + n) : Bytes();
    }
    std::u16string text16(int col) {
        const void *p = sqlite3_column_blob(s_, col);
        return p ? fromUtf16le(p, sqlite3_column_bytes(s_, col)) : std::u16string();
    }

private:
    static void check(int rc) {
        if (rc != SQLITE_OK)
            throw SqlError{rc};
    }
    sqlite3_stmt *s_;
};

// One connection to one registry file, shared by every handle opened on it in this process.
class Database {
public:
    static std::shared_ptr<Database> open(const std::string &path, long &error);
    ~Database() {
        for (auto &[sql, s] : stmts_)
            sqlite3_finalize(s);
        sqlite3_close_v2(db_);
    }

    sqlite3_stmt *prepared(const char *sql) {
        auto it = stmts_.find(sql);
        if (it != stmts_.end())
            return it->second;
        sqlite3_stmt *s = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        if (rc != SQLITE_OK)
            throw SqlError{rc};
        stmts_.emplace(sql, s);
        return s;
    }

    // Runs body as one transaction. A write transaction takes the write lock at once, so it never
    // has to be upgraded; a body of one read statement runs in that statement's own transaction.
    // Busy failures are retried until the busy timeout has passed; any other failure rolls back and
    // gives ERROR_ACCESS_DENIED for a file that cannot be written, ERROR_BADDB for a damaged one,
    // else ERROR_REGISTRY_IO_FAILED.
    enum Mode { Write, Read, SingleRead };
    template <class Body> long transact(Mode mode, Body body) {
        // Inside a transaction of the thread's own the body simply joins it; a failure makes the
        // whole transaction roll back at its end.
        if (inTransaction_) {
            try {
                return body();
            } catch (const SqlError &e) {
                transactionFailed_ = true;
                return failure(e.rc);
            }
        }
        // Work done ahead of time writes nothing: it may be thrown away.
        if (mode == Write && ReadOnlyThread::refuses("a registry write"))
            return ERROR_ACCESS_DENIED;
        // Inside a read scope a read joins its snapshot. A write is refused: the snapshot could
        // only become a writer while no other process had committed since it was taken.
        if (reading_) {
            if (mode == Write)
                return ERROR_ACCESS_DENIED;
            try {
                return body();
            } catch (const SqlError &e) {
                return failure(e.rc);
            }
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
        for (int attempt = 0;; ++attempt) {
            int rc = SQLITE_OK;
            try {
                if (mode != SingleRead)
                    Stmt(*this, mode == Write ? "BEGIN IMMEDIATE" : "BEGIN").step();
                long result = body();
                if (mode != SingleRead)
                    Stmt(*this, "COMMIT").step();
                return result;
            } catch (const SqlError &e) {
                rc = e.rc;
            } catch (...) {
                // Out of memory in the body: never leave the connection inside a transaction.
                rollback();
                throw;
            }
            rollback();
            int primary = rc & 0xFF;
            if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
                std::chrono::steady_clock::now() >= deadline)
                return failure(rc);
            // A snapshot conflict returns at once, without the busy handler's wait: back off a little.
            std::this_thread::sleep_for(std::chrono::microseconds(50 << std::min(attempt, 8)));
        }
    }

    long failure(int rc) {
        lastFailure_ = rc;
        if ((rc & 0xFF) == SQLITE_READONLY)
            return ERROR_ACCESS_DENIED;
        if ((rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT)
            return ERROR_BADDB;
        return ERROR_REGISTRY_IO_FAILED;
    }
    bool isReadOnly() const { return readOnly_; }
    // Whether the last failed transaction failed because another connection held the file.
    bool lastFailureBusy() const {
        return (lastFailure_ & 0xFF) == SQLITE_BUSY || (lastFailure_ & 0xFF) == SQLITE_LOCKED;
    }

    // Starts a write transaction that the following calls join until endTransaction.
    long beginTransaction() {
        if (ReadOnlyThread::refuses("a registry transaction"))
            return ERROR_ACCESS_DENIED;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
        for (int attempt = 0;; ++attempt) {
            int result = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            if (result == SQLITE_OK)
                break;
            int primary = result & 0xFF;
            if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
                std::chrono::steady_clock::now() >= deadline)
                return failure(result);
            std::this_thread::sleep_for(std::chrono::microseconds(50 << std::min(attempt, 8)));
        }
        inTransaction_ = true;
        transactionFailed_ = false;
        return ERROR_SUCCESS;
    }
    long endTransaction(bool commit) {
        inTransaction_ = false;
        if (commit && !transactionFailed_ &&
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
            return ERROR_SUCCESS;
        rollback();
        return commit ? ERROR_REGISTRY_IO_FAILED : ERROR_SUCCESS;
    }

    // Starts the read transaction of a read scope; its snapshot is taken at the first read. A
    // deferred BEGIN takes no lock, so it cannot be busy.
    long beginRead() {
        try {
            Stmt(*this, "BEGIN").step();
        } catch (const SqlError &e) {
            return failure(e.rc);
        }
        reading_ = true;
        return ERROR_SUCCESS;
    }
    // Releases the snapshot. A failure inside may already have ended the transaction.
    void endRead() {
        reading_ = false;
        if (sqlite3_get_autocommit(db_))
            return;
        try {
            Stmt(*this, "COMMIT").step();
        } catch (const SqlError &) {
            rollback();
        }
    }
    bool isReading() const { return reading_; }

    // Changes whenever this connection or any other has committed a change to the file, and when
    // this connection rolled changes back (which its own change count does not show).
    std::array<std::int64_t, 3> stamp() {
        Stmt s(*this, "PRAGMA data_version");
        s.step();
        return {s.integer(0), sqlite3_total_changes64(db_), rollbacks_};
    }

    std::int64_t lastInsertId() { return sqlite3_last_insert_rowid(db_); }
    int changes() { return sqlite3_changes(db_); }

private:
    explicit Database(sqlite3 *db) : db_(db) {}
    // ERROR_SUCCESS, ERROR_BADDB, ERROR_CANTOPEN or READ_ONLY_FILE.
    long setUp();
    // SQLITE_OK when the tables and roots are there (and the file is in WAL mode, when asked);
    // SQLITE_EMPTY when they are still to be made; else the failure.
    int checkSetUp(bool needWal);
    void rollback() {
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        ++rollbacks_;
    }

    sqlite3 *db_;
    std::unordered_map<const char *, sqlite3_stmt *> stmts_; // keyed by the literal's address
    bool inTransaction_ = false;
    bool transactionFailed_ = false;
    bool reading_ = false; // in a read scope's transaction
    bool readOnly_ = false;
    int lastFailure_ = SQLITE_OK; // the SQLite result of the last failed transaction
    std::int64_t rollbacks_ = 0;
};

Stmt::Stmt(Database &db, const char *sql) : s_(db.prepared(sql)) {}

// Creates the folders above the database file (not the file's own name).
void makeParents(const std::string &path) {
    for (std::size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string dir = path.substr(0, pos);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return; // sqlite3_open reports the failure
    }
}

// The file cannot be written (by this user, or on this file system): read what can be read.
constexpr long READ_ONLY_FILE = -1;

bool isCorruption(int rc) {
    return (rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT;
}

// A path as a SQLite URI: the characters a URI gives a meaning to are escaped.
std::string fileUri(const std::string &path, const char *query) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7F) {
            static const char digits[] = "0123456789ABCDEF";
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        } else {
            uri += char(c);
        }
    }
    return uri + "?" + query;
}

long dropEndedVolatileKeys(Database &db);

std::shared_ptr<Database> Database::open(const std::string &path, long &error) {
    makeParents(path);
    // Each connection's page cache takes its pages from the heap as it needs them, rather than
    // allocating and linking a block of twenty at once: a short program reads a few pages of a
    // small file, and touching the block's memory was the largest single cost of its open. This
    // must come before SQLite is first used in the process; once it has been, the call changes
    // nothing.
    static const bool pagesOnDemand = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;
    (void)pagesOnDemand;
    sqlite3 *raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::shared_ptr<Database> db(new Database(raw));
    if (rc != SQLITE_OK) {
        error = ERROR_CANTOPEN;
        return nullptr;
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    sqlite3_extended_result_codes(raw, 1);
    error = db->setUp();
    if (error == ERROR_SUCCESS)
        error = dropEndedVolatileKeys(*db);
    if (error == ERROR_SUCCESS)
        return db;
    if (error != READ_ONLY_FILE)
        return nullptr;
    // A registry this program may only read: opened for reading, and where even that needs files
    // it cannot make beside it, read as it stands on the disk.
    for (const char *query : {"mode=ro", "immutable=1"}) {
        raw = nullptr;
        rc = sqlite3_open_v2(fileUri(path, query).c_str(), &raw,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        db.reset(new Database(raw));
        if (rc != SQLITE_OK)
            continue;
        sqlite3_busy_timeout(raw, kBusyTimeoutMs);
        sqlite3_extended_result_codes(raw, 1);
        rc = db->checkSetUp(false);
        if (rc == SQLITE_OK) {
            db->readOnly_ = true;
            error = ERROR_SUCCESS;
            return db;
        }
        if (isCorruption(rc)) {
            error = ERROR_BADDB;
            return nullptr;
        }
    }
    error = ERROR_CANTOPEN;
    return nullptr;
}

int Database::checkSetUp(bool needWal) {
    // Reading needs no lock that a writer holds, so a process can start while another one is in
    // the middle of a transaction.
    // Runs sql and hands its first row to read; SQLITE_OK once a row was read.
    const auto firstRow = [&](const char *sql, const auto &read) {
        sqlite3_stmt *s = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                read(s);
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(s);
        return rc;
    };
    const auto scalar = [&](const char *sql, int &value) {
        return firstRow(sql, [&](sqlite3_stmt *s) { value = sqlite3_column_int(s, 0); });
    };
    int value = 0;
    int rc = scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('keys', 'vals', 'vals_order')", value);
    if (rc != SQLITE_OK)
        return rc;
    if (value != 3)
        return SQLITE_EMPTY;
    if ((rc = scalar("SELECT count(*) FROM keys WHERE parent IS NULL", value)) != SQLITE_OK)
        return rc;
    if (value != 3)
        return SQLITE_EMPTY;
    if (!needWal)
        return SQLITE_OK;
    // The plain pragma rather than its table form: that one builds a virtual table, a good part
    // of the work of opening the registry in a short program.
    bool wal = false;
    rc = firstRow("PRAGMA main.journal_mode", [&](sqlite3_stmt *s) {
        const auto *mode = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        wal = mode && sqlite3_stricmp(mode, "wal") == 0;
    });
    if (rc != SQLITE_OK)
        return rc;
    return wal ? SQLITE_OK : SQLITE_EMPTY;
}

long Database::setUp() {
    const int ready = checkSetUp(true);
    if (isCorruption(ready))
        return ERROR_BADDB;
    if (sqlite3_db_readonly(db_, "main") == 1)
        return READ_ONLY_FILE;
    if (ready == SQLITE_OK)
        return sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK
                   ? ERROR_SUCCESS
                   : ERROR_CANTOPEN;
    // Switching to WAL needs a moment without other writers; the busy handler waits for it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            break;
        if (isCorruption(rc))
            return ERROR_BADDB;
        if ((rc & 0xFF) == SQLITE_READONLY)
            return READ_ONLY_FILE;
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            return ERROR_CANTOPEN;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // In WAL mode NORMAL keeps the file consistent on a crash; only the last commits before a power
    // loss can be lost, which a settings store can afford.
    if (sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        return ERROR_CANTOPEN;
    long rc = transact(Write, [&] {
        Stmt(*this, "CREATE TABLE IF NOT EXISTS keys("
                    "id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER, "
                    "name BLOB NOT NULL, fold BLOB NOT NULL, UNIQUE(parent, fold))")
            .step();
        Stmt(*this, "CREATE TABLE IF NOT EXISTS vals("
                    "key INTEGER NOT NULL, fold BLOB NOT NULL, seq INTEGER NOT NULL, name BLOB NOT NULL, "
                    "type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold)) WITHOUT ROWID")
            .step();
        Stmt(*this, "CREATE INDEX IF NOT EXISTS vals_order ON vals(key, seq)").step();
        for (int i = 0; i < 3; ++i) {
            Bytes name = utf16le(kRootNames[i]);
            Bytes folded = fold(kRootNames[i]);
            Stmt(*this, "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(?1, NULL, ?2, ?3)")
                .bind(1, kRootIds[i])
                .bind(2, name)
                .bind(3, folded)
                .step();
        }
        return ERROR_SUCCESS;
    });
    if (rc == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    return isCorruption(lastFailure_) ? ERROR_BADDB : ERROR_CANTOPEN;
}

// What a handle refers to. The enumeration snapshots make a walk over n entries cost O(n) instead
// of O(n^2); they are used only while the database is unchanged since they were taken.
template <class T> struct Snapshot {
    std::array<std::int64_t, 3> stamp{-1, -1, -1};
    std::vector<T> items;
};
struct Value {
    std::u16string name;
    std::uint32_t type;
    Bytes data;
};
struct OpenKey {
    OpenKey() = default;
    OpenKey(std::shared_ptr<Database> d, std::int64_t i) : db(std::move(d)), id(i) {}
    std::shared_ptr<Database> db;
    std::int64_t id = 0;
    Snapshot<std::u16string> keys;
    Snapshot<Value> vals;
};

// The process's handles and connections. One lock serialises the calls; the connection is not
// shared between threads otherwise. A thread in a transaction or read scope holds it from begin to
// end, so the other threads' calls wait rather than join a transaction that is not theirs.
struct State {
    std::recursive_mutex mutex;
    std::shared_ptr<Database> transaction; // the database of the open transaction
    int transactionDepth = 0;
    bool rollbackOnly = false;
    std::shared_ptr<Database> reading; // the open read scope's database (none when it joined a transaction)
    int readDepth = 0;
    // The file $TVX_REGISTRY named at the last call on a root stays connected; files that handles
    // still use stay connected through them.
    std::string currentPath;
    std::shared_ptr<Database> current;
    std::map<std::string, std::weak_ptr<Database>> databases;
    std::unordered_map<HKEY, OpenKey> handles;
    HKEY next = 1;
};

State &state() {
    static State s;
    return s;
}

// Resolves a handle to its database and key id; roots use the database $TVX_REGISTRY names now.
long resolve(State &st, HKEY key, std::shared_ptr<Database> &db, std::int64_t &id, OpenKey **open) {
    *open = nullptr;
    if (std::int64_t root = rootId(key)) {
        std::string path = registryPath();
        if (!st.current || st.currentPath != path) {
            std::erase_if(st.databases, [](const auto &e) { return e.second.expired(); });
            auto &slot = st.databases[path];
            db = slot.lock();
            if (!db) {
                long error = ERROR_SUCCESS;
                db = Database::open(path, error);
                if (!db)
                    return error;
                slot = db;
            }
            st.current = db;
            st.currentPath = path;
        }
        db = st.current;
        id = root;
        return ERROR_SUCCESS;
    }
    auto it = st.handles.find(key);
    if (it == st.handles.end())
        return ERROR_INVALID_HANDLE;
    db = it->second.db;
    id = it->second.id;
    *open = &it->second;
    return ERROR_SUCCESS;
}

// One call of the registry: holds the process's lock and finds the key the handle names.
struct Call {
    explicit Call(HKEY key) : rc(resolve(st, key, db, id, &open)) {}

    // The handle's entry; a root gets a temporary one, so enumeration treats both alike.
    OpenKey &entry() {
        if (!open) {
            temp = OpenKey{db, id};
            open = &temp;
        }
        return *open;
    }

    State &st = state();
    std::lock_guard<std::recursive_mutex> lock{st.mutex};
    std::shared_ptr<Database> db;
    std::int64_t id = 0;
    OpenKey *open = nullptr;
    OpenKey temp;
    long rc; // declared last: set once the members above are ready
};

bool keyExists(Database &db, std::int64_t id) {
    return Stmt(db, "SELECT 1 FROM keys WHERE id=?1").bind(1, id).step();
}

// The session of volatile keys: the machine's boot, as the kernel names it. Every process of one
// boot shares it, so a volatile key lives across programs until the machine restarts.
const Bytes &bootSession() {
    static const Bytes id = [] {
        std::ifstream file("/proc/sys/kernel/random/boot_id");
        std::string text;
        std::getline(file, text);
        return Bytes(text.begin(), text.end());
    }();
    return id;
}

// The table of volatile keys and the boot each was made in; made with the first volatile key.
bool hasVolatileTable(Database &db) {
    return Stmt(db, "SELECT 1 FROM sqlite_master WHERE name='volatile_keys'").step();
}

bool isVolatileKey(Database &db, std::int64_t id) {
    return hasVolatileTable(db) && Stmt(db, "SELECT 1 FROM volatile_keys WHERE key=?1").bind(1, id).step();
}

void markVolatile(Database &db, std::int64_t id) {
    Stmt(db, "CREATE TABLE IF NOT EXISTS volatile_keys(key INTEGER PRIMARY KEY, boot BLOB NOT NULL)").step();
    Stmt(db, "INSERT OR REPLACE INTO volatile_keys(key, boot) VALUES(?1, ?2)")
        .bind(1, id)
        .bind(2, bootSession())
        .step();
}

// Deletes the volatile keys of earlier boots with their values. The keys below a volatile key are
// volatile too, so each earlier boot's keys go as whole sub-trees.
long dropEndedVolatileKeys(Database &db) {
    bool stale = false;
    long rc = db.transact(Database::Read, [&] {
        stale = hasVolatileTable(db) &&
                Stmt(db, "SELECT 1 FROM volatile_keys WHERE boot<>?1 LIMIT 1").bind(1, bootSession()).step();
        return ERROR_SUCCESS;
    });
    if (rc || !stale)
        return rc;
    return db.transact(Database::Write, [&] {
        Stmt(db, "DELETE FROM vals WHERE key IN (SELECT key FROM volatile_keys WHERE boot<>?1)")
            .bind(1, bootSession())
            .step();
        Stmt(db, "DELETE FROM keys WHERE id IN (SELECT key FROM volatile_keys WHERE boot<>?1)")
            .bind(1, bootSession())
            .step();
        Stmt(db, "DELETE FROM volatile_keys WHERE boot<>?1").bind(1, bootSession()).step();
        return ERROR_SUCCESS;
    });
}

// Splits a "\"-separated path; an empty path is no components. Empty or over-long names are refused.
bool splitPath(std::u16string_view path, std::vector<std::u16string_view> &parts) {
    if (path.empty())
        return true;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find(u'\\', start);
        std::u16string_view part = path.substr(start, end == std::u16string_view::npos ? end : end - start);
        if (part.empty() || part.size() > REG_MAX_NAME)
            return false;
        parts.push_back(part);
        if (end == std::u16string_view::npos)
            return true;
        start = end + 1;
    }
}

std::int64_t findChild(Database &db, std::int64_t parent, const Bytes &folded) {
    Stmt s(db, "SELECT id FROM keys WHERE parent=?1 AND fold=?2");
    s.bind(1, parent).bind(2, folded);
    return s.step() ? s.integer(0) : 0;
}

// Walks path below id; sets id to the key found, or returns ERROR_FILE_NOT_FOUND.
long walk(Database &db, std::int64_t &id, const std::vector<std::u16string_view> &parts) {
    for (auto part : parts) {
        id = findChild(db, id, fold(part));
        if (!id)
            return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_SUCCESS;
}

HKEY newHandle(State &st, std::shared_ptr<Database> db, std::int64_t id) {
    // Handles count up and skip the predefined roots' range and handles still in use.
    while (st.next == 0 || st.next >= HKEY_CLASSES_ROOT || st.handles.count(st.next))
        st.next = st.next >= HKEY_CLASSES_ROOT ? 1 : st.next + 1;
    HKEY h = st.next++;
    st.handles.emplace(h, OpenKey{std::move(db), id});
    return h;
}

bool validName(std::u16string_view name) {
    return name.size() <= REG_MAX_NAME;
}

// Copies data into a caller's buffer by the registry's rules.
long deliver(const Bytes &data, std::uint8_t *out, std::uint32_t *size) {
    if (!size)
        return out ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    std::uint32_t have = *size;
    *size = std::uint32_t(data.size());
    if (!out)
        return ERROR_SUCCESS;
    if (have < data.size())
        return ERROR_MORE_DATA;
    if (!data.empty())
        std::memcpy(out, data.data(), data.size());
    return ERROR_SUCCESS;
}

// Serves the index-th entry of a key's sub-keys or values to use, from a snapshot that fill takes
// afresh (inside a read transaction) whenever the database changed since the last one.
template <class T, class Fill, class Use>
long enumerate(HKEY key, std::uint32_t index, Snapshot<T> OpenKey::*member, Fill fill, Use use) {
    Call c(key);
    if (c.rc)
        return c.rc;
    OpenKey &open = c.entry();
    Snapshot<T> &snap = open.*member;
    Database &db = *open.db;
    long rc = db.transact(Database::Read, [&] {
        auto now = db.stamp();
        if (now == snap.stamp)
            return ERROR_SUCCESS;
        if (!keyExists(db, open.id))
            return ERROR_KEY_DELETED;
        snap.items.clear();
        fill(db, open.id, snap.items);
        snap.stamp = now;
        return ERROR_SUCCESS;
    });
    if (rc)
        return rc;
    if (index >= snap.items.size())
        return ERROR_NO_MORE_ITEMS;
    return use(snap.items[index]);
}

} // namespace

std::string registryPath() {
    if (const char *p = std::getenv("TVX_REGISTRY"); p && *p)
        return p;
    std::string base;
    if (const char *x = std::getenv("XDG_STATE_HOME"); x && *x == '/') {
        base = x;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd *pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : "";
        }
        base = std::string(home) + "/.local/state";
    }
    return base + "/tarvex/registry.db";
}

namespace {

// Opens the key at subKey below key, creating what is missing when create is set.
long openKey(HKEY key, std::u16string_view subKey, bool create, bool isVolatile, HKEY *result,
             std::uint32_t *disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::u16string_view> parts;
    if (!splitPath(subKey, parts))
        return ERROR_INVALID_PARAMETER;
    Call c(key);
    if (c.rc)
        return c.rc;
    bool created = false;
    std::int64_t id = c.id;
    // Most keys asked for exist: they are found by a read, and only a missing one takes the write
    // lock to be made. A registry that may only be read, or a read scope, still opens the keys it
    // has; only making one is refused.
    bool making = false;
    bool missing = false;
    const auto body = [&] {
        created = missing = false;
        Database &db = *c.db;
        id = c.id;
        if (!keyExists(db, id))
            return ERROR_KEY_DELETED;
        for (auto part : parts) {
            Bytes folded = fold(part);
            std::int64_t child = findChild(db, id, folded);
            if (!child && !making) {
                missing = true;
                return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
            }
            if (!child) {
                if (!isVolatile && isVolatileKey(db, id))
                    return ERROR_CHILD_MUST_BE_VOLATILE;
                Bytes name = utf16le(part);
                Stmt(db, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)")
                    .bind(1, id)
                    .bind(2, name)
                    .bind(3, folded)
                    .step();
                child = db.lastInsertId();
                if (isVolatile)
                    markVolatile(db, child);
                created = true;
            }
            id = child;
        }
        return ERROR_SUCCESS;
    };
    long rc = c.db->transact(Database::Read, body);
    if (missing && create && !c.db->isReadOnly() && !c.db->isReading()) {
        making = true;
        rc = c.db->transact(Database::Write, body);
    }
    if (rc)
        return rc;
    *result = newHandle(c.st, c.db, id);
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

} // namespace

long regCreateKey(HKEY key, std::u16string_view subKey, bool isVolatile, HKEY *result,
                  std::uint32_t *disposition) {
    return openKey(key, subKey, true, isVolatile, result, disposition);
}

long regOpenKey(HKEY key, std::u16string_view subKey, HKEY *result) {
    return openKey(key, subKey, false, false, result, nullptr);
}

long regCloseKey(HKEY key) {
    if (rootId(key))
        return ERROR_SUCCESS;
    State &st = state();
    std::lock_guard lock(st.mutex);
    return st.handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

long regQueryValue(HKEY key, std::u16string_view name, std::uint32_t *type, std::uint8_t *data,
                   std::uint32_t *size) {
    if (!validName(name))
        return ERROR_INVALID_PARAMETER;
    Call c(key);
    if (c.rc)
        return c.rc;
    Bytes folded = fold(name);
    std::uint32_t t = 0;
    Bytes value;
    long rc = c.db->transact(Database::SingleRead, [&] {
        // One statement tells a deleted key from a missing value.
        Stmt s(*c.db, "SELECT v.type, v.data FROM keys k LEFT JOIN vals v ON v.key=k.id AND v.fold=?2 "
                      "WHERE k.id=?1");
        s.bind(1, c.id).bind(2, folded);
        if (!s.step())
            return ERROR_KEY_DELETED;
        if (s.isNull(0))
            return ERROR_FILE_NOT_FOUND;
        t = std::uint32_t(s.integer(0));
        value = s.blob(1);
        return ERROR_SUCCESS;
    });
    if (rc)
        return rc;
    if (type)
        *type = t;
    return deliver(value, data, size);
}

long regSetValue(HKEY key, std::u16string_view name, std::uint32_t type, const std::uint8_t *data,
                 std::uint32_t size) {
    if (!validName(name) || (size && !data))
        return ERROR_INVALID_PARAMETER;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        if (size % 2)
            return ERROR_INVALID_PARAMETER;
        break;
    case REG_DWORD:
        if (size != 4)
            return ERROR_INVALID_PARAMETER;
        break;
    case REG_QWORD:
        if (size != 8)
            return ERROR_INVALID_PARAMETER;
        break;
    case REG_BINARY:
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    Bytes nameBytes = utf16le(name);
    Bytes folded = fold(name);
    Bytes value(data, data + size);
    Call c(key);
    if (c.rc)
        return c.rc;
    return c.db->transact(Database::Write, [&] {
        if (!keyExists(*c.db, c.id))
            return ERROR_KEY_DELETED;
        // A replaced value keeps its sequence number, so it keeps its place in the enumeration.
        Stmt(*c.db, "INSERT INTO vals(key, fold, seq, name, type, data) "
                    "VALUES(?1, ?2, (SELECT COALESCE(MAX(seq), 0) + 1 FROM vals WHERE key=?1), ?3, ?4, ?5) "
                    "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data")
            .bind(1, c.id)
            .bind(2, folded)
            .bind(3, nameBytes)
            .bind(4, type)
            .bind(5, value)
            .step();
        return ERROR_SUCCESS;
    });
}

long regDeleteValue(HKEY key, std::u16string_view name) {
    if (!validName(name))
        return ERROR_INVALID_PARAMETER;
    Bytes folded = fold(name);
    Call c(key);
    if (c.rc)
        return c.rc;
    return c.db->transact(Database::Write, [&] {
        if (!keyExists(*c.db, c.id))
            return ERROR_KEY_DELETED;
        Stmt(*c.db, "DELETE FROM vals WHERE key=?1 AND fold=?2").bind(1, c.id).bind(2, folded).step();
        return c.db->changes() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

long regDeleteKey(HKEY key, std::u16string_view subKey) {
    std::vector<std::u16string_view> parts;
    if (!splitPath(subKey, parts) || parts.empty())
        return ERROR_INVALID_PARAMETER;
    Call c(key);
    if (c.rc)
        return c.rc;
    return c.db->transact(Database::Write, [&] {
        Database &db = *c.db;
        if (!keyExists(db, c.id))
            return ERROR_KEY_DELETED;
        std::int64_t target = c.id;
        if (long rc = walk(db, target, parts))
            return rc;
        if (Stmt(db, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1").bind(1, target).step())
            return ERROR_ACCESS_DENIED;
        Stmt(db, "DELETE FROM vals WHERE key=?1").bind(1, target).step();
        Stmt(db, "DELETE FROM keys WHERE id=?1").bind(1, target).step();
        return ERROR_SUCCESS;
    });
}

long regEnumKey(HKEY key, std::uint32_t index, std::u16string &name) {
    return enumerate(
        key, index, &OpenKey::keys,
        [](Database &db, std::int64_t id, std::vector<std::u16string> &out) {
            Stmt s(db, "SELECT name FROM keys WHERE parent=?1 ORDER BY fold");
            s.bind(1, id);
            while (s.step())
                out.push_back(s.text16(0));
        },
        [&](const std::u16string &found) {
            name = found;
            return ERROR_SUCCESS;
        });
}

long regEnumValue(HKEY key, std::uint32_t index, std::u16string &name, std::uint32_t *type,
                  std::uint8_t *data, std::uint32_t *size) {
    return enumerate(
        key, index, &OpenKey::vals,
        [](Database &db, std::int64_t id, std::vector<Value> &out) {
            Stmt s(db, "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY seq");
            s.bind(1, id);
            while (s.step())
                out.push_back(Value{s.text16(0), std::uint32_t(s.integer(1)), s.blob(2)});
        },
        [&](const Value &v) {
            name = v.name;
            if (type)
                *type = v.type;
            return deliver(v.data, data, size);
        });
}

namespace {

// Begins a transaction or read scope on the roots' database and keeps the database in slot. The
// caller holds the process's lock for the scope; a failure releases it.
long beginOnRoots(State &st, long (Database::*begin)(), std::shared_ptr<Database> &slot) {
    std::shared_ptr<Database> db;
    std::int64_t id = 0;
    OpenKey *open = nullptr;
    long rc = resolve(st, HKEY_LOCAL_MACHINE, db, id, &open);
    if (rc == ERROR_SUCCESS)
        rc = ((*db).*begin)();
    if (rc != ERROR_SUCCESS) {
        st.mutex.unlock();
        return rc;
    }
    slot = std::move(db);
    return ERROR_SUCCESS;
}

} // namespace

long regBeginTransaction() {
    State &st = state();
    st.mutex.lock();
    if (st.transactionDepth > 0) {
        ++st.transactionDepth;
        return ERROR_SUCCESS;
    }
    if (st.reading) {
        st.mutex.unlock();
        return ERROR_ACCESS_DENIED;
    }
    if (long rc = beginOnRoots(st, &Database::beginTransaction, st.transaction))
        return rc;
    st.transactionDepth = 1;
    st.rollbackOnly = false;
    return ERROR_SUCCESS;
}

long regEndTransaction(bool commit) {
    State &st = state();
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    if (st.transactionDepth == 0)
        return ERROR_INVALID_HANDLE;
    // Releases the lock begin took; the guard above keeps it until this call returns.
    st.mutex.unlock();
    if (!commit)
        st.rollbackOnly = true;
    if (--st.transactionDepth > 0)
        return ERROR_SUCCESS;
    std::shared_ptr<Database> db = std::move(st.transaction);
    const bool wanted = commit && !st.rollbackOnly;
    long rc = db->endTransaction(wanted);
    // A commit asked for at an inner level but undone by a rollback elsewhere is a failed commit.
    return commit && !wanted ? ERROR_REGISTRY_IO_FAILED : rc;
}

long regBeginRead() {
    State &st = state();
    st.mutex.lock();
    // Nested, or inside a transaction: the calls already share one state of the file.
    if (st.readDepth > 0 || st.transactionDepth > 0) {
        ++st.readDepth;
        return ERROR_SUCCESS;
    }
    if (long rc = beginOnRoots(st, &Database::beginRead, st.reading))
        return rc;
    st.readDepth = 1;
    return ERROR_SUCCESS;
}

long regChangeMark(std::array<std::int64_t, 3> &mark) {
    Call c(HKEY_LOCAL_MACHINE);
    if (c.rc)
        return c.rc;
    long rc = ERROR_SUCCESS;
    try {
        mark = c.db->stamp();
    } catch (const SqlError &e) {
        rc = c.db->failure(e.rc);
    }
    return rc;
}

long regEndRead() {
    State &st = state();
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    if (st.readDepth == 0)
        return ERROR_INVALID_HANDLE;
    // Releases the lock begin took; the guard above keeps it until this call returns.
    st.mutex.unlock();
    if (--st.readDepth == 0 && st.reading)
        std::exchange(st.reading, nullptr)->endRead();
    return ERROR_SUCCESS;
}

std::optional<std::uint32_t> regReadDword(HKEY key, std::u16string_view name) {
    std::uint8_t b[4];
    std::uint32_t type = 0;
    std::uint32_t size = sizeof b;
    if (regQueryValue(key, name, &type, b, &size) != ERROR_SUCCESS || type != REG_DWORD || size != 4)
        return std::nullopt;
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

std::optional<std::u16string> regReadString(HKEY key, std::u16string_view name, std::uint32_t maxBytes) {
    std::u16string text;
    if (regQueryString(key, name, text, nullptr, maxBytes) != ERROR_SUCCESS)
        return std::nullopt;
    return text;
}

long regQueryString(HKEY key, std::u16string_view name, std::u16string &value, std::uint32_t *type,
                    std::uint32_t maxBytes) {
    auto isString = [](std::uint32_t t) { return t == REG_SZ || t == REG_EXPAND_SZ; };
    // The size first, then the data; a value that changed between the two calls is asked for again.
    for (;;) {
        std::uint32_t stored = 0;
        std::uint32_t size = 0;
        long rc = regQueryValue(key, name, &stored, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (!isString(stored))
            return ERROR_INVALID_PARAMETER;
        if (size > maxBytes)
            return ERROR_MORE_DATA;
        std::vector<std::uint8_t> data(size);
        rc = regQueryValue(key, name, &stored, data.data(), &size);
        if (rc == ERROR_MORE_DATA)
            continue;
        if (rc != ERROR_SUCCESS)
            return rc;
        if (!isString(stored))
            return ERROR_INVALID_PARAMETER;
        // UTF-16LE up to the first NUL.
        std::u16string text;
        text.reserve(size / 2);
        for (std::uint32_t i = 0; i + 1 < size; i += 2) {
            const char16_t c = char16_t(data[i] | (data[i + 1] << 8));
            if (c == u'\0')
                break;
            text.push_back(c);
        }
        value = std::move(text);
        if (type)
            *type = stored;
        return ERROR_SUCCESS;
    }
}

long regCheckFile() {
    Call c(HKEY_LOCAL_MACHINE);
    if (c.rc)
        return c.rc;
    bool whole = false;
    const long rc = c.db->transact(Database::Read, [&] {
        // The first row says "ok" only when no page or index of the file is damaged.
        Stmt check(*c.db, "PRAGMA quick_check(1)");
        whole = check.step() && check.blob(0) == Bytes{'o', 'k'};
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    return whole ? ERROR_SUCCESS : ERROR_BADDB;
}

namespace {

// Another process that holds a write lock on any byte from first to last of file, as the kernel's
// list of locks shows it (asking through a descriptor of the file would drop this process's own
// locks on it when the descriptor closes): its pid, -1 when the lock names none, 0 when there is no
// such lock.
long writeLockHolder(const std::string &file, long long first, long long last) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return 0;
    char inode[64];
    std::snprintf(inode, sizeof inode, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: POSIX  ADVISORY  WRITE 19515 fe:00:10953217 120 120"; waiting requests read "1: -> ...".
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where, from, to;
        if (!(fields >> number >> kind >> mode >> access >> pid >> where >> from >> to) || kind == "->" ||
            access != "WRITE" || where != inode)
            continue;
        const long long start = std::strtoll(from.c_str(), nullptr, 10);
        const long long end = to == "EOF" ? LLONG_MAX : std::strtoll(to.c_str(), nullptr, 10);
        if (end < first || start > last)
            continue;
        const long owner = std::strtol(pid.c_str(), nullptr, 10);
        if (owner == getpid())
            continue;
        return owner > 0 ? owner : -1;
    }
    return 0;
}

} // namespace

std::string regLockedReason() {
    std::string path;
    {
        State &st = state();
        std::lock_guard<std::recursive_mutex> lock(st.mutex);
        if (!st.current || !st.current->lastFailureBusy())
            return {};
        path = st.currentPath;
    }
    // A writer of a file in WAL mode holds the write, checkpoint or recovery byte of its index
    // (-shm); a writer in the other modes, or one that keeps the file to itself, locks the file's
    // own lock bytes (from 1 GiB on).
    long holder = writeLockHolder(path + "-shm", 120, 122);
    if (holder == 0)
        holder = writeLockHolder(path, 0x40000000LL, 0x40000000LL + 511);
    if (holder == 0)
        return {};
    std::string text = "the registry file " + path + " is locked by another program";
    if (holder < 0)
        return text;
    std::ifstream comm("/proc/" + std::to_string(holder) + "/comm");
    std::string name;
    std::getline(comm, name);
    return text + " (process " + std::to_string(holder) + (name.empty() ? "" : ", " + name) + ")";
}

const char *regErrorText(long error) {
    switch (error) {
    case ERROR_SUCCESS:
        return "success";
    case ERROR_FILE_NOT_FOUND:
        return "no such key or value";
    case ERROR_ACCESS_DENIED:
        return "access denied (the key has sub-keys, or the registry file may only be read)";
    case ERROR_BADDB:
        return "the registry file is damaged or is not a registry";
    case ERROR_INVALID_HANDLE:
        return "invalid handle";
    case ERROR_INVALID_PARAMETER:
        return "invalid parameter";
    case ERROR_MORE_DATA:
        return "more data than the buffer holds";
    case ERROR_NO_MORE_ITEMS:
        return "no more items";
    case ERROR_CANTOPEN:
        return "the registry database cannot be opened";
    case ERROR_REGISTRY_IO_FAILED:
        return "the registry database failed";
    case ERROR_KEY_DELETED:
        return "the key has been deleted";
    case ERROR_CHILD_MUST_BE_VOLATILE:
        return "a key below a volatile key must be volatile";
    default:
        return "unknown error";
    }
}

} // namespace platform
