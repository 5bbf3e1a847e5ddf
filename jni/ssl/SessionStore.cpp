// The session store: a list of key and data copies under one lock, newest first.
#include "jni/ssl/SessionStore.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <new>

namespace fernssl {

// Vectors free their memory without clearing it, so the data of the remaining records is wiped
// first.
SessionStore::~SessionStore() {
    for (Record &record : records_)
        wipe(record);
}

std::size_t SessionStore::count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

// The caller must hold mutex_, and keep it while using the iterator. Lengths are compared first,
// so std::equal reads exactly key.length bytes and a prefix never matches.
std::list<SessionStore::Record>::iterator SessionStore::find(SSLBuffer key) {
    return std::find_if(records_.begin(), records_.end(), [&](const Record &record) {
        return record.key.size() == key.length && std::equal(record.key.begin(), record.key.end(), key.data);
    });
}

void SessionStore::wipe(Record &record) {
    OPENSSL_cleanse(record.data.data(), record.data.size());
}

int nzjsuaddsession(SSLBuffer key, SSLBuffer data, void *ref) {
    auto *store = static_cast<SessionStore *>(ref);
    if (!store)
        return 0;
    try {
        // Copied before the lock is taken, so running out of memory here leaves the store
        // untouched and the allocation does not hold up other threads.
        std::vector<unsigned char> copy(data.data, data.data + data.length);
        std::lock_guard lock(store->mutex_);
        auto known = store->find(key);
        if (known != store->records_.end()) {
            // The wipe must come before the swap: afterwards the old buffer belongs to the local
            // copy and would be freed with the old secrets in it.
            SessionStore::wipe(*known);
            known->data.swap(copy);
            // Relinks the existing node at the front; nothing is allocated, so this step cannot
            // fail.
            store->records_.splice(store->records_.begin(), store->records_, known);
        } else {
            // The record goes in with empty data and receives the buffer by swap, so no second
            // copy of the secrets is made.
            store->records_.push_front({std::vector<unsigned char>(key.data, key.data + key.length), {}});
            store->records_.front().data.swap(copy);
        }
        return 0;
    } catch (const std::bad_alloc &) {
        return SSLMemoryErr;
    }
}

int nzjsugetsession(SSLBuffer key, std::vector<unsigned char> *data, void *ref) {
    auto *store = static_cast<SessionStore *>(ref);
    if (!store || !data)
        return SSLSessionNotFoundErr;
    try {
        std::lock_guard lock(store->mutex_);
        auto known = store->find(key);
        if (known == store->records_.end())
            return SSLSessionNotFoundErr;
        *data = known->data;
        return 0;
    } catch (const std::bad_alloc &) {
        return SSLMemoryErr;
    }
}

int nzjsudsession(SSLBuffer key, void *ref) {
    auto *store = static_cast<SessionStore *>(ref);
    if (!store)
        return SSLSessionNotFoundErr;
    std::lock_guard lock(store->mutex_);
    auto known = store->find(key);
    if (known == store->records_.end())
        return SSLSessionNotFoundErr;
    // Erasing frees the buffer, so the wipe has to happen while the record still exists.
    SessionStore::wipe(*known);
    store->records_.erase(known);
    return 0;
}

} // namespace fernssl
