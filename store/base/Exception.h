// The exception family of the client's programs: a base carrying an English message and a code,
// and one member class per component, which adds only the names of its codes, so callers can catch
// by component.
#pragma once

#include <cstdint>
#include <string>

namespace store {

class Exception {
public:
    // The codes the base itself is thrown with: a failure no component's table names, and one whose
    // cause is not known.
    static constexpr int32_t GENERAL = 0;
    static constexpr int32_t UNEXPLAINED = -1;

    Exception(int32_t code, std::u16string message) : message_(std::move(message)), code_(code) {}
    Exception(const Exception &) = default;

    std::u16string getMessage() const { return message_; }
    int32_t getCode() const { return code_; }

private:
    std::u16string message_;
    int32_t code_;
};

// The members with codes of their own name them here; the numbers are fixed (stored logs, the
// programs' reports and the peers that read them know them) and listed in docs/reference/error-codes.md.

class FileStreamException : public Exception {
public:
    static constexpr int32_t NO_NAME = 0;        // "File name is not initialized"
    static constexpr int32_t BAD_DESCRIPTOR = 1; // "File descriptor is not valid": a seek failed
    static constexpr int32_t NOT_OPEN = 2;       // "File is not opened"
    static constexpr int32_t OPEN_FAILED = 3;    // "Failed to open a file"
    static constexpr int32_t NO_FILE = 4;        // "File does not exist"
    static constexpr int32_t READ_FAILED = 5;    // "Failed to read"
    static constexpr int32_t WRITE_FAILED = 6;   // "Failed to write"
    static constexpr int32_t REMOVE_FAILED = 7;  // "File cannot be removed"

    using Exception::Exception;
};

class BufferedStreamException : public Exception {
public:
    static constexpr int32_t GROW_FAILED = 0; // "buffer out of memory" while a write grows the buffer
    static constexpr int32_t NO_BUFFER = 1;   // no buffer could be made, or none exists to read
    static constexpr int32_t CLOSED = 4;      // "error operating on closed stream"
    static constexpr int32_t EMPTY_SEEK = 5;  // "error seeking empty buffer"

    using Exception::Exception;
};

// Besides the registry's own numbers (platform::WinReg), which it carries as they come.
class RegistryException : public Exception {
public:
    static constexpr int32_t SET_FAILED = 101;  // "Error setting string value" ...
    static constexpr int32_t GET_FAILED = 102;  // "Error getting string value" ...: also a missing value
    static constexpr int32_t PATH_FAILED = 103; // "Error opening path", "Path not opened" ...
    static constexpr int32_t DELETE_VALUE_FAILED = 104; // "Could not delete value"
    static constexpr int32_t DELETE_KEY_FAILED = 105;   // "Could not delete key"

    using Exception::Exception;
};

class RegObjException : public Exception {
public:
    static constexpr int32_t NOT_OPEN = 100; // "Reg not opened"

    using Exception::Exception;
};

class RegListException : public Exception {
public:
    static constexpr int32_t OTHER_KIND = 0; // a list made an entry of another kind than its own
    static constexpr int32_t NO_ENTRY = 100; // no entry at the position: the end of a walk
    static constexpr int32_t NOT_OPEN = 101; // "Registry not opened"

    using Exception::Exception;
};

class AppInfoException : public Exception {
public:
    static constexpr int32_t NOT_OPEN = 100;  // "AppInfo not opened"
    static constexpr int32_t NO_MEMORY = 101; // "No more memory"

    using Exception::Exception;
};

class KovaControllerException : public Exception {
public:
    static constexpr int32_t NOT_DELIVERED = 0; // "Cannot notify KOVA", "Cannot show list"

    using Exception::Exception;
};

// Besides an HTTP status other than 200, which it carries as its code.
class DocumentStreamException : public Exception {
public:
    static constexpr int32_t OFFLINE = 2;    // "Network not available or Forced Offline is ON"
    static constexpr int32_t REDIRECTED = 3; // the message is the cache form of the final URL

    using Exception::Exception;
};

// Besides an HTTP status other than 200 or an internet error number, which it carries as its code.
class TransportException : public Exception {
public:
    static constexpr int32_t NO_MEMORY = 0;      // "Not enough memory"
    static constexpr int32_t CONNECT_FAILED = 2; // "Failed to connect"

    using Exception::Exception;
};

class IpcException : public Exception {
public:
    static constexpr int32_t CREATE_FAILED = 0; // "Create event failed werc=..."
    static constexpr int32_t OPEN_FAILED = 1;   // "Open event failed werc=..."

    using Exception::Exception;
};

class InstanceSubmitManagerException : public Exception {
public:
    static constexpr int32_t NO_SUCH_POST = 0;  // "Error in accessing a nonexisting PostInfo from queue."
    static constexpr int32_t REMOVE_FAILED = 1; // "Error in removing a passed PostInfo from queue."

    using Exception::Exception;
};

class PostResultException : public Exception {
public:
    static constexpr int32_t NO_POST = 0; // "Error in obtaining PostInfo for a submitted post."

    using Exception::Exception;
};

// An application descriptor that cannot be deployed.
class XADException : public Exception {
public:
    static constexpr int32_t READER_FAILED = 1200;   // the XML reader failed: its message
    static constexpr int32_t NOT_WELL_FORMED = 1201; // not well-formed, or an external entity
    // The application is registered already (as a base Exception): "Old XAD Version", and in the
    // Java-engine build "Application already installed".
    static constexpr int32_t OLD_VERSION = 1202;
    static constexpr int32_t UNKNOWN_ERROR = 1203; // "plfxad:  unknown SAX parse error"
    static constexpr int32_t REFUSED = 1204; // no application, a missing id or href, a bad name or address

    using Exception::Exception;
};

} // namespace store
