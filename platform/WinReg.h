// The system registry as the client's programs expect it: a tree of keys with typed values, shared
// by every process of the system, kept in one SQLite database file. The calls mirror the Windows
// registry functions and return Windows error numbers, so callers map failures as they would there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A key handle: one of the predefined roots, or a handle returned by regCreateKey/regOpenKey.
using HKEY = std::uint32_t;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

// Value types.
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_QWORD = 11;

// Dispositions reported by regCreateKey.
inline constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

// Windows error numbers returned by the calls.
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;            // no such key or value
inline constexpr long ERROR_ACCESS_DENIED = 5;             // deleting a key that still has sub-keys, or
                                                           // writing a registry file that may only be read
                                                           // or inside a read scope
inline constexpr long ERROR_INVALID_HANDLE = 6;            // not a handle of this process
inline constexpr long ERROR_INVALID_PARAMETER = 87;        // bad name, type or data size
inline constexpr long ERROR_MORE_DATA = 234;               // the caller's buffer is too small
inline constexpr long ERROR_NO_MORE_ITEMS = 259;           // enumeration index past the last entry
inline constexpr long ERROR_BADDB = 1009;                  // the registry file is damaged or not a registry
inline constexpr long ERROR_CANTOPEN = 1011;               // the registry database cannot be opened
inline constexpr long ERROR_REGISTRY_IO_FAILED = 1016;     // the database failed or stayed busy
inline constexpr long ERROR_KEY_DELETED = 1018;            // the handle's key was deleted
inline constexpr long ERROR_CHILD_MUST_BE_VOLATILE = 1021; // a lasting key asked for below a volatile one

// Longest key-name component and value name, in UTF-16 units.
inline constexpr std::size_t REG_MAX_NAME = 16383;

// Creates root\subKey and every missing key on the way, or opens it when it exists. subKey is a
// path of names separated by "\"; an empty path opens the key itself. disposition (may be null)
// tells which happened. With isVolatile the keys this call makes are volatile: they belong to the
// machine's boot that made them and are gone once the machine has restarted (the first process to
// open the registry file afterwards deletes them with their values). Below a volatile key only
// volatile keys can be made: a lasting one is refused with ERROR_CHILD_MUST_BE_VOLATILE. Opening a
// key that exists never changes whether it is volatile.
long regCreateKey(HKEY key, std::u16string_view subKey, bool isVolatile, HKEY *result,
                  std::uint32_t *disposition);

// Opens an existing key; a missing key gives ERROR_FILE_NOT_FOUND and creates nothing.
long regOpenKey(HKEY key, std::u16string_view subKey, HKEY *result);

// Releases a handle. Closing a predefined root does nothing.
long regCloseKey(HKEY key);

// Reads a value. With data null only *type and *size are set. Otherwise *size is the buffer size
// on entry and the value's size on return; a value larger than the buffer gives ERROR_MORE_DATA
// with the size needed. type may be null. The empty name is the key's default value.
long regQueryValue(HKEY key, std::u16string_view name, std::uint32_t *type, std::uint8_t *data,
                   std::uint32_t *size);

// Creates or replaces a value. REG_SZ and REG_EXPAND_SZ data are UTF-16LE bytes (even count),
// REG_DWORD data is 4 little-endian bytes, REG_QWORD data 8. A replaced value keeps its place in the
// enumeration.
long regSetValue(HKEY key, std::u16string_view name, std::uint32_t type, const std::uint8_t *data,
                 std::uint32_t size);

long regDeleteValue(HKEY key, std::u16string_view name);

// Deletes the key at subKey below key with its values. A key that has sub-keys is refused with
// ERROR_ACCESS_DENIED. Handles still open on the deleted key fail from then on.
long regDeleteKey(HKEY key, std::u16string_view subKey);

// The index-th sub-key's name, in case-folded name order; ERROR_NO_MORE_ITEMS past the last.
long regEnumKey(HKEY key, std::uint32_t index, std::u16string &name);

// The index-th value, in creation order; the data follow regQueryValue's buffer rules (data may be
// null, then size may be null too). ERROR_NO_MORE_ITEMS past the last.
long regEnumValue(HKEY key, std::uint32_t index, std::u16string &name, std::uint32_t *type,
                  std::uint8_t *data, std::uint32_t *size);

// Readers for a value that may be missing. Each answers none when the value is missing, is of
// another type or cannot be read (a deleted key, a registry that does not answer), so a caller
// with a default writes `regReadDword(key, name).value_or(def)` instead of checking error numbers.
// A REG_DWORD value as stored.
std::optional<std::uint32_t> regReadDword(HKEY key, std::u16string_view name);
// A REG_SZ or REG_EXPAND_SZ value up to its first NUL; a value of more than maxBytes bytes is none
// too (the bound of a caller that reads into a fixed buffer).
std::optional<std::u16string> regReadString(HKEY key, std::u16string_view name,
                                            std::uint32_t maxBytes = UINT32_MAX);
// The same with the call's answer, for a caller that tells a missing value from one that cannot be
// read: ERROR_SUCCESS with the text and its type; the failed call's error (ERROR_FILE_NOT_FOUND for a
// missing value); ERROR_INVALID_PARAMETER for a value of another type, ERROR_MORE_DATA for one of
// more than maxBytes bytes. value and type are set only on success.
long regQueryString(HKEY key, std::u16string_view name, std::u16string &value, std::uint32_t *type = nullptr,
                    std::uint32_t maxBytes = UINT32_MAX);

// Transactions. The calls a thread makes between regBeginTransaction and regEndTransaction on the
// registry file of the roots take effect together, or not at all: a rollback, a failed call inside
// or the process's end before the commit leaves none of them. Other threads of the process wait for
// the end; other processes see nothing of it before the commit, and their writes wait for it (up to
// the busy timeout), so a transaction must stay short and never wait on the network. Transactions
// nest: only the outermost end commits, and a rollback at any depth undoes the whole; a commit of a
// transaction that cannot commit returns ERROR_REGISTRY_IO_FAILED.
long regBeginTransaction();
long regEndTransaction(bool commit);

// Read scopes. The calls a thread makes between regBeginRead and regEndRead on the registry file of
// the roots share one read transaction: they all see the file as it stood at the scope's first
// read, and what other processes commit meanwhile shows only after the end. In WAL mode a reader
// holds no lock that a writer waits for, so other processes keep writing; other threads of the
// process wait for the end, as for a transaction, so a scope must stay short and never wait on the
// network or on output. A scope only reads: a write inside it (setting or deleting a value,
// deleting a key, creating a missing key, beginning a transaction) is refused with
// ERROR_ACCESS_DENIED and changes nothing, since turning the snapshot into a writer fails whenever
// another process has committed since it was taken; creating a key that exists opens it. Scopes
// nest: only the outermost end releases the snapshot. A scope begun inside a transaction reads
// that transaction's own state, and its end ends nothing. regEndRead without a scope of the
// thread returns ERROR_INVALID_HANDLE.
long regBeginRead();
long regEndRead();

// A mark of the registry file of the roots that changes whenever any process commits a change to it
// (this one included) or this process rolls one back: two equal marks mean nothing changed between.
long regChangeMark(std::array<std::int64_t, 3> &mark);

// The database file new handles use: $TVX_REGISTRY, else $XDG_STATE_HOME/tarvex/registry.db, else
// ~/.local/state/tarvex/registry.db. Read at each call, so a changed variable takes effect for the
// keys opened afterwards; handles keep the database they were opened on.
std::string registryPath();

// Reads the whole registry file of the roots once, every page of it: ERROR_SUCCESS when it can serve,
// ERROR_BADDB when any part of it is damaged, or the error opening it gave. A program that will
// read its settings from many places over a long life asks once at its start.
long regCheckFile();

// Why the last call on the registry file of the roots failed, when it failed with
// ERROR_REGISTRY_IO_FAILED because another program held the file: "the registry file PATH is locked
// by another program (process PID, NAME)", without the parenthesis where the holder cannot be told
// (another container, a lock without an owner). Empty when the last failure was not a busy file, or
// no other process holds it now.
std::string regLockedReason();

// Text form of an error number, for messages of tools.
const char *regErrorText(long error);

} // namespace platform
