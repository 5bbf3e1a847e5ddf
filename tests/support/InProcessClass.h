// A class served by the test process itself for one test: its class object registered with this
// process and, when a scheme or MIME type is given, a PROTOCOLS key naming it in the test's registry,
// so a bind host finds and creates it as it would a registered library's class.
#pragma once

#include "platform/com/Activation.h"
#include "platform/com/Registrar.h"

#include <stdexcept>
#include <string>

namespace testsupport {

class InProcessClass {
public:
    enum class Kind { Handler, Filter };

    InProcessClass(const platform::com::Guid &clsid, platform::com::Creator creator) {
        auto factory = platform::com::makeObject<platform::com::ClassFactory>(std::move(creator));
        cookie_ = platform::com::registerClassObject(clsid, factory.get());
        clsid_ = clsid;
    }
    // Also registered as the handler of a scheme or the filter of a MIME type.
    InProcessClass(const platform::com::Guid &clsid, platform::com::Creator creator, Kind kind,
                   const std::u16string &name)
        : InProcessClass(clsid, std::move(creator)) {
        using platform::com::RegKey;
        const RegKey entry{name, RegKey::Removal::ForceRemove, u"", {{u"CLSID", clsid.toString()}}, {}};
        const RegKey group{kind == Kind::Handler ? u"Handler" : u"Filter",
                           RegKey::Removal::NoRemove,
                           std::nullopt,
                           {},
                           {entry}};
        if (platform::com::registerKeys(
                platform::HKEY_CLASSES_ROOT,
                {{u"PROTOCOLS", RegKey::Removal::NoRemove, std::nullopt, {}, {group}}}) != 0)
            throw std::runtime_error("cannot register the test class");
    }
    ~InProcessClass() { platform::com::revokeClassObject(cookie_); }
    InProcessClass(const InProcessClass &) = delete;
    InProcessClass &operator=(const InProcessClass &) = delete;

private:
    uint32_t cookie_ = 0;
    platform::com::Guid clsid_;
};

} // namespace testsupport
