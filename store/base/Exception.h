// The exception family of the client's programs: a base carrying an English message and a code,
// and one member class per component that adds nothing, so callers can catch by component.
#pragma once

#include <cstdint>
#include <string>

namespace store {

class Exception {
public:
    Exception(int32_t code, std::u16string message) : message_(std::move(message)), code_(code) {}
    Exception(const Exception &) = default;

    std::u16string getMessage() const { return message_; }
    int32_t getCode() const { return code_; }

private:
    std::u16string message_;
    int32_t code_;
};

#define TVX_EXCEPTION_MEMBER(Name)                                                                           \
    class Name : public Exception {                                                                          \
    public:                                                                                                  \
        Name(int32_t code, std::u16string message) : Exception(code, std::move(message)) {}                  \
    }

TVX_EXCEPTION_MEMBER(FileStreamException);
TVX_EXCEPTION_MEMBER(BufferedStreamException);
TVX_EXCEPTION_MEMBER(RegistryException);
TVX_EXCEPTION_MEMBER(RegObjException);
TVX_EXCEPTION_MEMBER(RegListException);
TVX_EXCEPTION_MEMBER(AppInfoException);
TVX_EXCEPTION_MEMBER(KovaControllerException);
TVX_EXCEPTION_MEMBER(DocumentStreamException);
TVX_EXCEPTION_MEMBER(TransportException);
TVX_EXCEPTION_MEMBER(IpcException);
TVX_EXCEPTION_MEMBER(InstanceSubmitManagerException);
TVX_EXCEPTION_MEMBER(PostResultException);
TVX_EXCEPTION_MEMBER(XADException);

#undef TVX_EXCEPTION_MEMBER

} // namespace store
