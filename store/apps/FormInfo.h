// An entry of an application's form list: its name and the URL of its document in `source`.
#pragma once

#include "store/cache/SourceInfo.h"

namespace store {

class FormInfo : public SourceInfo {
public:
    FormInfo() = default;
    FormInfo(const std::u16string &parentPath, const std::u16string &name, bool create = true)
        : SourceInfo(parentPath, name, create) {}
    FormInfo(const FormInfo &) = default;

    std::u16string getTypeName() override { return u"form"; }
};

} // namespace store
