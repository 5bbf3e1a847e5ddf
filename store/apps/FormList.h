// The forms of one application: the key FormList below the application's record.
#pragma once

#include "store/apps/FormInfo.h"
#include "store/registry/RegList.h"

namespace store {

class FormList : public RegList {
public:
    explicit FormList(const std::u16string &applicationPath) : RegList(applicationPath, u"FormList") {}

    std::u16string getListName() override { return u"forms"; }
    RegObj *createItem(const std::u16string &parentPath, const std::u16string &name, bool create) override {
        return new FormInfo(parentPath, name, create);
    }
};

} // namespace store
