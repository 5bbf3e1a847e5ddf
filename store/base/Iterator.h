// A walk over the records of a collection; every record handed out is a new object the caller deletes.
#pragma once

namespace store {

class RegObj;

class Iterator {
public:
    virtual ~Iterator() = default;
    // Back to before the first entry.
    virtual void reset() = 0;
    virtual RegObj *next() = 0;
    virtual RegObj *current() = 0;
    virtual bool hasNext() = 0;
};

} // namespace store
