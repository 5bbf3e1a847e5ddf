// The Java engine bridge's exception: a code and message like every exception of the family, plus
// the HTTP status the Java side reported (-1 when the native side raised it).
#pragma once

#include "store/base/Exception.h"

#include <cstdint>
#include <string>

namespace sarnet {

class JNIException : public store::Exception {
public:
    // The bridge's own codes; an exception thrown by the Java side keeps the Java code it carries.
    static constexpr int32_t VM_FAILED = 100;         // "Can't create Java VM"
    static constexpr int32_t MISSING_METHOD = 101;    // a method or the JNIException class not found
    static constexpr int32_t MISSING_CLASS = 102;     // a class not found, or its object not made
    static constexpr int32_t PARSE_FAILED = 103;      // "Load and parse XML Document failed"
    static constexpr int32_t NO_DOCUMENT = 104;       // "No XML Document"
    static constexpr int32_t CONVERSION_FAILED = 105; // a value or method of the conversion not reached
    static constexpr int32_t ATTRIBUTE_FAILED = 106;  // "Failed to add attribute!"
    static constexpr int32_t CREATE_FAILED = 114;     // "Couldn't create JNIConnector object"

    JNIException(int32_t code, std::u16string message)
        : store::Exception(code, std::move(message)), httpErrorCode_(-1) {}
    JNIException(int32_t code, std::u16string message, int32_t httpErrorCode)
        : store::Exception(code, std::move(message)), httpErrorCode_(httpErrorCode) {}
    JNIException(const JNIException &) = default;

    int32_t getHttpErrorCode() const { return httpErrorCode_; }

private:
    int32_t httpErrorCode_;
};

} // namespace sarnet
