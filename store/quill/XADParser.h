// The Java-engine build's reader of deployment descriptors: one SAX pass of quillxml over the
// descriptor's bytes that takes only the elements of the XAD namespace, and refuses an application
// that is already registered with "Application already installed". What it registers, and what it
// refuses as incomplete, is what the reader of the C++ build registers and refuses.
#pragma once

#include "store/deploy/XADParser.h"

#include <cstddef>
#include <string>

namespace store::quill {

class XADParser : public store::XADParser {
public:
    // The bytes are kept by the caller.
    XADParser(const void *bytes, size_t size);

    // Parses and registers. Throws XADException (1201 not well-formed, 1203 the parser cannot be set
    // up, 1204 a descriptor that misses or misnames what it must name) or Exception (1202
    // "Application already installed", registry failures).
    void parseXAD() override;

private:
    const void *bytes_;
    size_t size_;
};

// Reads and registers the descriptor in bytes that came from url, as parseXAD does; firstForm and
// appName are given also when it is refused with 1202.
void readDescriptor(const void *bytes, size_t size, const std::u16string &url, std::u16string &firstForm,
                    std::u16string &appName);

} // namespace store::quill
