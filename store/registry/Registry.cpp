// The registry wrapper over the platform registry calls: maps their error numbers to the
// RegistryException codes and texts callers catch.
#include "store/registry/Registry.h"

#include "platform/Text.h"
#include "store/base/StringBuilder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace store {

using namespace platform;

namespace {

[[noreturn]] void fail(int32_t code, const char16_t *text) {
    throw RegistryException(code, text);
}

// Splits each UTF-16 unit into two bytes, low byte first, whatever the host's byte order: U+20AC
// becomes AC 20. No terminating NUL is added, and empty text gives no bytes.
std::vector<uint8_t> toBytes(std::u16string_view text) {
    std::vector<uint8_t> out(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = uint8_t(text[i] & 0xFF);
        out[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    return out;
}

// The two types writeString accepts; both hold text in the same byte form.
bool isString(uint32_t type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// Why a file that cannot be opened cannot be, where the file system tells: " (it is a folder)".
std::u16string openFailure(const std::string &path) {
    struct stat st {};
    // The order matters: the file's kind is tested before its permissions, since a folder may well
    // be readable and writable and would then seem to have no problem.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return u" (it is a folder)";
        if (!S_ISREG(st.st_mode))
            return u" (it is not a regular file)";
        // An ordinary file that may be read and written offers no explanation, so the text stays
        // empty. When access fails, its errno is what the last return reports.
        if (::access(path.c_str(), R_OK | W_OK) == 0)
            return {};
    } else if (errno == ENOENT) {
        // The file is missing and could not be made: the folder it belongs in is the reason.
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        // The folder keeps its slash: "/a/b.db" gives "/a/". A path without a slash gives an empty
        // folder, because npos + 1 wraps to 0. Making a file needs write and search rights on the
        // folder, and a refusal here sets the errno reported below.
        if (folder.empty() || ::access(folder.c_str(), W_OK | X_OK) == 0)
            return {};
        return u" (" + platform::toUtf16(std::strerror(errno)) + u": " + platform::toUtf16(folder) + u")";
    }
    return u" (" + platform::toUtf16(std::strerror(errno)) + u")";
}

// What is wrong with the registry file itself, when that is why a call failed; empty otherwise.
std::u16string fileProblem(long rc) {
    // Stays null only on the default path, which returns before it is used.
    const char16_t *what = nullptr;
    switch (rc) {
    case ERROR_BADDB:
        what = u"Registry file is damaged or is not a registry: ";
        break;
    case ERROR_CANTOPEN:
        what = u"Registry file cannot be opened: ";
        break;
    case ERROR_ACCESS_DENIED:
        what = u"Registry file may only be read: ";
        break;
    default:
        return {};
    }
    const std::string path = registryPath();
    // Only a file that cannot be opened gets the extra reason; the other two texts end with the
    // path.
    return what + platform::toUtf16(path) + (rc == ERROR_CANTOPEN ? openFailure(path) : u"");
}

// The program holding the registry file, when that is why a call failed: "the registry file PATH is
// locked by another program (process 7, sqlite3)"; empty otherwise.
std::u16string heldBy(long rc) {
    // The lock reason is asked for only after an I/O failure; any other code gives an empty
    // string, which callers take as no holder known.
    return rc == ERROR_REGISTRY_IO_FAILED ? platform::toUtf16(regLockedReason()) : std::u16string();
}

// A failed call's exception: the file's problem when there is one, else the call's own text,
// followed by the program that holds the file when that is why.
[[noreturn]] void failCall(int32_t code, long rc, const char16_t *text) {
    // The file's own problem replaces the call's text, but the caller's code is kept. A write
    // refused with ERROR_ACCESS_DENIED thus still carries SET_FAILED, with a text that names the
    // file.
    const std::u16string problem = fileProblem(rc);
    if (!problem.empty())
        throw RegistryException(code, problem);
    const std::u16string holder = heldBy(rc);
    if (holder.empty())
        fail(code, text);
    // The parentheses are needed: they make a string of the separator and the holder first, as two
    // character pointers cannot be added.
    throw RegistryException(code, text + (u": " + holder));
}

// A failed transaction's exception: its own text, followed by what is wrong with the file or who
// holds it, when that is why.
[[noreturn]] void failTransaction(long rc, const char16_t *text) {
    // The condition covers both codes before the question mark. ERROR_ACCESS_DENIED goes to
    // heldBy, which has nothing for it, so the plain text is thrown.
    std::u16string reason = rc == ERROR_BADDB || rc == ERROR_CANTOPEN ? fileProblem(rc) : heldBy(rc);
    if (reason.empty())
        fail(RegistryException::SET_FAILED, text);
    // Any code but the I/O failure means the reason came from fileProblem, whose texts start with
    // a capital R. The holder's text is left as it is.
    if (rc != ERROR_REGISTRY_IO_FAILED)
        reason[0] = u'r'; // "Registry file ..." follows the text as "registry file ..."
    throw RegistryException(RegistryException::SET_FAILED, text + (u": " + reason));
}

// Stores four bytes, low byte first. Going through uint32_t keeps the bit pattern of negative
// numbers: 5 becomes 05 00 00 00 and -1 becomes FF FF FF FF. Callers check requireOpen before
// passing the handle.
void setDword(HKEY key, std::u16string_view name, int32_t value, const char16_t *error) {
    uint32_t v = uint32_t(value);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    if (long rc = regSetValue(key, name, REG_DWORD, bytes, 4))
        failCall(RegistryException::SET_FAILED, rc, error);
}

} // namespace

Registry::Registry(HKEY root, std::u16string path, bool create, bool isVolatile) {
    open(root, std::move(path), create, isVolatile);
}

// Opens a handle of its own by path, with create on, so copying can make the key again if it was
// deleted meanwhile, and can throw. isCreated then tells about the copy's own open. Copying a
// closed object leaves the defaults, path included.
Registry::Registry(const Registry &other) {
    if (other.opened_)
        open(other.root_, other.path_, true, false);
}

Registry &Registry::operator=(const Registry &other) {
    // Going on with itself would close and reopen the key and lose created_.
    if (this == &other)
        return *this;
    if (other.opened_) {
        // The old key is released before the new one is opened, so when this throws the target is
        // left closed.
        open(other.root_, other.path_, true, false);
    } else {
        // Unlike the copy constructor, assigning a closed object also takes over its root and
        // path.
        close();
        created_ = false;
        root_ = other.root_;
        path_ = other.path_;
    }
    return *this;
}

Registry::~Registry() {
    close();
}

void Registry::open(HKEY root, std::u16string path, bool create, bool isVolatile) {
    if (long rc = openKey(root, std::move(path), create, isVolatile))
        failCall(RegistryException::PATH_FAILED, rc, u"Error opening path");
}

bool Registry::openExisting(HKEY root, std::u16string path) {
    return openKey(root, std::move(path), false, false) == ERROR_SUCCESS;
}

// The one place that opens a key. It returns the platform's code so that open can throw while
// openExisting, readLongAt and findStringAt turn a failure into an answer. After a failure the
// object is closed but already holds the new root and path.
long Registry::openKey(HKEY root, std::u16string path, bool create, bool isVolatile) {
    // A key held from an earlier open is released rather than leaked.
    close();
    created_ = false;
    root_ = root;
    path_ = std::move(path);
    HKEY key = 0;
    long rc;
    // regOpenKey reports no disposition, so this starting value is what makes created_ false after
    // a plain open.
    uint32_t disposition = REG_OPENED_EXISTING_KEY;
    // Without create this is a plain open: nothing is made, so no other process can see (or lose)
    // a key that exists only for the length of this call.
    if (create)
        rc = regCreateKey(root_, path_, isVolatile, &key, &disposition);
    else
        rc = regOpenKey(root_, path_, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Set only after success, so opened_ is true exactly while handle_ is held and must be closed.
    handle_ = key;
    opened_ = true;
    created_ = disposition == REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

// May be called repeatedly: opened_ guards the handle against a second release. The path, the root
// and created_ keep their values.
void Registry::close() {
    if (opened_)
        regCloseKey(handle_);
    opened_ = false;
    handle_ = 0;
}

// Value and key operations pass through here first, directly or by way of a find method, so a
// closed object fails with PATH_FAILED before its zero handle is used.
void Registry::requireOpen() const {
    if (!opened_)
        fail(RegistryException::PATH_FAILED, u"Path not opened");
}

void Registry::getStringValue(std::u16string_view name, std::u16string &value) const {
    auto found = findStringValue(name);
    if (!found)
        fail(RegistryException::GET_FAILED, u"Error getting string value");
    // Assigned only once the value is found, so a failed read leaves the caller's string alone.
    value = std::move(*found);
}

std::optional<std::u16string> Registry::findStringValue(std::u16string_view name) const {
    requireOpen();
    // The limit is in bytes: 1023 characters of two bytes make 2046. A longer string gives none
    // instead of a shortened text.
    return regReadString(handle_, name, MAX_READ_CHARS * 2);
}

std::optional<int32_t> Registry::findLongValue(std::u16string_view name) const {
    requireOpen();
    // The stored bits are taken as signed again, the reverse of setDword: 0xFFFFFFFB reads as -5.
    if (const auto value = regReadDword(handle_, name))
        return int32_t(*value);
    return std::nullopt;
}

bool Registry::readString(std::u16string_view name, std::u16string &value, uint32_t *type) const {
    requireOpen();
    // No length limit is passed here, so text that writeString stored beyond findStringValue's
    // limit comes back whole.
    const long rc = regQueryString(handle_, name, value, type);
    if (rc == ERROR_FILE_NOT_FOUND)
        return false;
    if (rc != ERROR_SUCCESS)
        fail(RegistryException::GET_FAILED, u"Error getting string value");
    return true;
}

void Registry::getLongValue(std::u16string_view name, int32_t &value) const {
    const auto found = findLongValue(name);
    if (!found)
        fail(RegistryException::GET_FAILED, u"Error getting long value");
    value = *found;
}

int32_t Registry::readLong(std::u16string_view name) const {
    int32_t value = 0;
    getLongValue(name, value);
    return value;
}

bool Registry::readBool(std::u16string_view name) const {
    // Any number but 0 is true, so 2 and -1 are too, not just the 1 that setBoolValue stores.
    return readLong(name) != 0;
}

int32_t Registry::readLongAt(HKEY root, std::u16string path, std::u16string_view name, int32_t def) {
    Registry key;
    // Uses openKey and not open, so a failed open gives the default instead of an exception. The
    // two-argument readLong throws only on a closed key, which is ruled out here.
    if (key.openKey(root, std::move(path), true, false) != ERROR_SUCCESS)
        return def;
    return key.readLong(name, def);
}

std::optional<std::u16string> Registry::findStringAt(HKEY root, std::u16string path,
                                                     std::u16string_view name) {
    Registry key;
    if (key.openKey(root, std::move(path), true, false) != ERROR_SUCCESS)
        return std::nullopt;
    return key.findStringValue(name);
}

void Registry::getBinaryValue(std::u16string_view name, uint8_t *buffer, uint32_t &count) const {
    requireOpen();
    uint32_t type = 0;
    // Works on a copy of count, so a failed call leaves the caller's capacity as it was. The type
    // is checked after the read; on an exception the buffer's content means nothing.
    uint32_t size = count;
    if (regQueryValue(handle_, name, &type, buffer, &size) != ERROR_SUCCESS || type != REG_BINARY)
        fail(RegistryException::GET_FAILED, u"Error getting data value");
    count = size;
}

void Registry::setStringValue(std::u16string_view name, std::u16string_view value) {
    requireOpen();
    // The limit of 1022 is one below what a read takes. A longer text throws PATH_FAILED, not
    // SET_FAILED, and the message carries the length and the whole value, as in "Key value too
    // long:1023=...". Nothing is written, so the stored value stays.
    if (value.size() > MAX_WRITE_CHARS) {
        StringBuilder text(u"Key value too long:", false);
        text << uint32_t(value.size()) << u"=" << std::u16string(value);
        throw RegistryException(RegistryException::PATH_FAILED, text.str());
    }
    std::vector<uint8_t> bytes = toBytes(value);
    if (long rc = regSetValue(handle_, name, REG_SZ, bytes.data(), uint32_t(bytes.size())))
        failCall(RegistryException::SET_FAILED, rc, u"Error setting string value");
}

// Has no length limit, so its text may be too long for findStringValue and getStringValue;
// readString is the reader to pair it with.
void Registry::writeString(std::u16string_view name, std::u16string_view value, uint32_t type) {
    requireOpen();
    if (!isString(type))
        fail(RegistryException::SET_FAILED, u"Error setting string value");
    std::vector<uint8_t> bytes = toBytes(value);
    if (long rc = regSetValue(handle_, name, type, bytes.data(), uint32_t(bytes.size())))
        failCall(RegistryException::SET_FAILED, rc, u"Error setting string value");
}

void Registry::setLongValue(std::u16string_view name, int32_t value) {
    requireOpen();
    setDword(handle_, name, value, u"Error setting long value");
}

void Registry::setBoolValue(std::u16string_view name, bool value) {
    requireOpen();
    setDword(handle_, name, value ? 1 : 0, u"Error setting long value");
}

// Byte i takes bits 8i to 8i+7, low byte first: 0x0102 is stored as 02 01 and six zero bytes.
void Registry::setQwordValue(std::u16string_view name, uint64_t value) {
    requireOpen();
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    if (long rc = regSetValue(handle_, name, REG_QWORD, bytes, 8))
        failCall(RegistryException::SET_FAILED, rc, u"Error setting long value");
}

std::optional<uint64_t> Registry::findQwordValue(std::u16string_view name) const {
    requireOpen();
    uint8_t bytes[8] = {};
    uint32_t type = 0;
    uint32_t size = sizeof bytes;
    // Type and size must agree, so binary data of 4 or 8 bytes is not taken for a number. size
    // goes in as the capacity and comes back as the length read.
    if (regQueryValue(handle_, name, &type, bytes, &size) != ERROR_SUCCESS ||
        !((type == REG_QWORD && size == 8) || (type == REG_DWORD && size == 4)))
        return std::nullopt;
    // A four-byte value fills only the low half and is not sign-extended: FF FF FF FF reads as
    // 4294967295.
    uint64_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

void Registry::setBinaryValue(std::u16string_view name, const uint8_t *bytes, uint32_t count) {
    requireOpen();
    if (long rc = regSetValue(handle_, name, REG_BINARY, bytes, count))
        failCall(RegistryException::SET_FAILED, rc, u"Error setting data value");
}

void Registry::deleteValue(std::u16string_view name) {
    requireOpen();
    // A missing value is an error as well, and every cause gives the same text.
    if (regDeleteValue(handle_, name) != ERROR_SUCCESS)
        fail(RegistryException::DELETE_VALUE_FAILED, u"Could not delete value");
}

void Registry::deleteKey(std::u16string_view subKey) {
    requireOpen();
    // A key that still has sub-keys is refused, so a tree has to be deleted from the bottom up.
    if (regDeleteKey(handle_, subKey) != ERROR_SUCCESS)
        fail(RegistryException::DELETE_KEY_FAILED, u"Could not delete key");
}

void Registry::enumValue(uint32_t index, std::u16string &name, uint8_t *buffer, uint32_t &count) const {
    requireOpen();
    // Name and size are collected in locals and handed over together, so past the last value the
    // caller's name and count are unchanged.
    std::u16string found;
    uint32_t size = count;
    if (regEnumValue(handle_, index, found, nullptr, buffer, &size) != ERROR_SUCCESS)
        fail(RegistryException::GET_FAILED, u"Error getting data value");
    name = std::move(found);
    count = size;
}

void Registry::enumKey(uint32_t index, std::u16string &name) const {
    requireOpen();
    std::u16string found;
    if (regEnumKey(handle_, index, found) != ERROR_SUCCESS)
        fail(RegistryException::GET_FAILED, u"Error getting subkey");
    name = std::move(found);
}

std::optional<RegistryException> Registry::checkFile() {
    const long rc = regCheckFile();
    if (rc == ERROR_SUCCESS)
        return std::nullopt;
    // Takes the most telling text there is: the file's own problem, then the program holding it,
    // then the bare error number with the path. The exception is returned, not thrown.
    std::u16string problem = fileProblem(rc);
    if (problem.empty()) {
        const std::u16string holder = heldBy(rc);
        problem = holder.empty()
                      ? u"Registry file cannot be read (error " + platform::widenLatin1(std::to_string(rc)) +
                            u"): " + platform::toUtf16(registryPath())
                      : u"Registry file cannot be read: " + holder;
    }
    return RegistryException(RegistryException::PATH_FAILED, problem);
}

// When this throws, the destructor does not run, so a transaction that never began is not ended.
RegistryTransaction::RegistryTransaction() {
    if (long rc = regBeginTransaction())
        failTransaction(rc, u"Error starting a registry transaction");
}

RegistryTransaction::~RegistryTransaction() {
    // Still open means commit was not called, so the changes are undone. The result is ignored, as
    // a destructor must not throw.
    if (open_)
        regEndTransaction(false);
}

void RegistryTransaction::commit() {
    // Cleared before the call, so that a failed commit, which throws, is not followed by a second
    // end from the destructor. Call commit once only.
    open_ = false;
    if (long rc = regEndTransaction(true))
        failTransaction(rc, u"Error committing a registry transaction");
}

} // namespace store
