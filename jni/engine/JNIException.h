// The Java engine bridge's exception: a code and message like every exception of the family, plus
// the HTTP status the Java side reported (-1 when the native side raised it).
#pragma once

#include "store/base/Exception.h"

#include <cstdint>
#include <string>

namespace sarnet {

class JNIException : public store::Exception {
public:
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
