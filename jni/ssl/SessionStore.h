// The engine's session callbacks and the in-memory store they keep sessions in: records of a
// session key and its data, newest first. No context of this library binds a store, so a lookup
// without one reports that the session is not known and nothing is resumed.
#pragma once

#include "ssl/engine/sslctx.h"

#include <cstddef>
#include <list>
#include <mutex>
#include <vector>

namespace fernssl {

class SessionStore {
public:
    SessionStore() = default;
    SessionStore(const SessionStore &) = delete;
    SessionStore &operator=(const SessionStore &) = delete;
    ~SessionStore();

    std::size_t count() const;

private:
    struct Record {
        std::vector<unsigned char> key;
        std::vector<unsigned char> data; // holds the session's secrets: wiped when dropped
    };
    friend int nzjsuaddsession(SSLBuffer, SSLBuffer, void *);
    friend int nzjsugetsession(SSLBuffer, std::vector<unsigned char> *, void *);
    friend int nzjsudsession(SSLBuffer, void *);
    std::list<Record>::iterator find(SSLBuffer key);
    static void wipe(Record &record);

    mutable std::mutex mutex_;
    std::list<Record> records_;
};

// Keeps a copy of the data under the key, at the front; a known key's data is replaced and its
// record moves to the front. Without a store: 0 and nothing kept. -7000 when memory runs out.
int nzjsuaddsession(SSLBuffer key, SSLBuffer data, void *store);
// A fresh copy of the key's data; -6991 without a store or for an unknown key.
int nzjsugetsession(SSLBuffer key, std::vector<unsigned char> *data, void *store);
// Drops the key's record; -6991 without a store or for an unknown key.
int nzjsudsession(SSLBuffer key, void *store);

} // namespace fernssl
