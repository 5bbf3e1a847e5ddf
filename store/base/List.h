// A collection of records that callers walk, add to, search and empty.
#pragma once

#include "store/base/Iterator.h"

#include <string>

namespace store {

class List : public Iterator {
public:
    // The entry of that name, made when missing; a new object the caller deletes.
    virtual RegObj *add(const std::u16string &name) = 0;
    virtual void removeItem(const std::u16string &name) = 0;
    virtual void removeAll() = 0;
    // True and a new record (the caller deletes it) when an entry of that name exists.
    virtual bool find(const std::u16string &name, RegObj *&record) = 0;
    // The list's element name in generated pages.
    virtual std::u16string getListName() = 0;
};

} // namespace store
