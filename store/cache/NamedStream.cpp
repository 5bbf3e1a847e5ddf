// Store streams bound to cache records, the cache purge, and the naming of store files.
#include "store/cache/NamedStream.h"

#include "platform/ReadOnlyThread.h"
#include "platform/Text.h"
#include "store/base/Clock.h"
#include "store/base/Exception.h"
#include "store/base/UniqueName.h"
#include "store/cache/FileMappingList.h"
#include "store/cache/StoreFile.h"
#include "store/log/Log.h"
#include "store/registry/InstallPath.h"
#include "store/registry/Registry.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace store {

namespace {

void logLine(LogLevel level, const std::u16string &text) {
    Log::instance().write(level, text);
}

} // namespace

std::u16string makeTempFilePath(const std::u16string &prefix) {
    // Work done ahead of time leaves no file behind: the stream's open then fails on the name.
    if (platform::ReadOnlyThread::refuses("a new file in the store"))
        return std::u16string();
    std::u16string folder = getInstallPath(true) + u"store/";
    std::u16string path;
    makeUniqueName(prefix, [&](const std::u16string &name) {
        path = folder + name + u".tmp";
        int fd = ::open(platform::toUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        // Only a name already taken is retried; any other failure (no store folder) is left to
        // the stream's open, which reports it.
        return errno != EEXIST;
    });
    return path;
}

NamedStream::NamedStream() = default;

NamedStream::NamedStream(const std::u16string &url) {
    attach(url);
}

NamedStream::~NamedStream() = default;

FileMapping &NamedStream::entry() {
    if (!entry_)
        throw RegObjException(RegObjException::NOT_OPEN, u"Reg not opened");
    return *entry_;
}

void NamedStream::attach(const std::u16string &url) {
    FileMappingList list;
    entry_.reset();
    // The stream's file becomes the record's `source`; a record without one (half made by a
    // program that stopped) gets a new store file like a new record.
    auto bindSource = [&] {
        try {
            setName(entry_->getSource());
            return true;
        } catch (const RegistryException &e) {
            if (e.getCode() != RegistryException::GET_FAILED)
                throw;
            return false;
        }
    };
    {
        // The record and its source, read as one state of the registry.
        RegistryReadScope lookup;
        RegObj *found = nullptr;
        if (list.find(url, found)) {
            entry_.reset(static_cast<FileMapping *>(found));
            if (bindSource())
                return;
        }
    }
    // The new file is held until the record names it; the record and its source are written in one
    // transaction, so another program attaching the same name at the same moment either finds
    // this one's file or gives it its own, never both.
    NewStoreFile file(u"m");
    try {
        RegistryTransaction transaction;
        entry_.reset(static_cast<FileMapping *>(list.add(url)));
        // A cache name the registry cannot hold (a "\", control characters, too long) is refused
        // whole rather than stored under some other name.
        if (!entry_->isOpen())
            throw RegistryException(RegistryException::PATH_FAILED, u"Error opening path");
        const bool ours = !bindSource();
        if (ours) {
            entry_->setSource(file.path());
            setName(file.path());
        }
        if (!entry_->findRetrieved())
            entry_->setRetrieved(false);
        transaction.commit();
        // Kept only once the record naming it is committed; otherwise it goes with this call.
        if (ours)
            file.keep();
    } catch (...) {
        entry_.reset();
        throw;
    }
}

void NamedStream::replaceDocument(const std::function<void(FileStream &)> &write,
                                  const std::function<void(bool hadCopy)> &facts) {
    NewStoreFile file(u"m");
    {
        FileStream copy;
        copy.setName(file.path());
        copy.open();
        write(copy);
        copy.open();
        copy.commit();
        copy.close();
    }
    close();
    const std::u16string cacheName = getEntryName();
    std::u16string old;
    for (int attempt = 0;; ++attempt) {
        try {
            RegistryTransaction transaction;
            old = entry().findSource().value_or(u"");
            FileStream oldCopy;
            oldCopy.setName(old);
            entry().setSource(file.path());
            if (facts)
                facts(!old.empty() && oldCopy.exists());
            transaction.commit();
            break;
        } catch (const RegistryException &) {
            // The record went (another program purged it) since this stream was bound: bound again
            // to the record as it is now, the copy goes in once more. Any other failure stands.
            FileMappingList list;
            RegObj *found = nullptr;
            if (attempt > 0 || list.find(cacheName, found)) {
                delete found;
                throw;
            }
            attach(cacheName);
        }
    }
    file.keep();
    setName(file.path());
    if (!old.empty() && old != file.path())
        ::unlink(platform::toUtf8(old).c_str());
}

bool NamedStream::openCopy() {
    close();
    // Bounded: a document replaced faster than it can be opened is reported as missing.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // A record without its source (being written or removed) names no copy to open.
        const auto source = entry().findSource();
        if (!source)
            return false;
        setName(*source);
        if (FileStream::openExisting())
            return true;
        const auto now = entry().findSource();
        if (!now || *now == *source)
            return false;
    }
    return false;
}

void NamedStream::openReplacedCopy() {
    if (!FileStream::openExisting() && !openCopy())
        throw FileStreamException(FileStreamException::OPEN_FAILED, u"Failed to open a file");
}

std::u16string NamedStream::getEntryName() {
    return entry().getName();
}

int32_t NamedStream::remove() {
    auto report = [](auto step) {
        try {
            step();
        } catch (const Exception &e) {
            logLine(LogLevel{static_cast<uint32_t>(e.getCode())}, e.getMessage());
        } catch (...) {
            logLine(LogLevel::DEBUG1, u"Failed to remove NamedStream");
        }
    };
    // The record and the file are removed independently: a file already gone must not keep the
    // record, and a record that cannot be deleted must not keep the file.
    report([&] {
        FileMappingList list;
        list.removeItem(entry().keyName());
    });
    report([&] {
        close();
        FileStream::remove();
    });
    return 0;
}

void NamedStream::removeAll() {
    close();
    FileMappingList list;
    Registry keys(platform::HKEY_LOCAL_MACHINE, list.getPath(), false);
    uint32_t position = 0;
    std::u16string name;
    for (;;) {
        try {
            keys.enumKey(position, name);
        } catch (const RegistryException &) {
            break;
        }
        RegObj *found = nullptr;
        if (list.find(name, found)) {
            entry_.reset(static_cast<FileMapping *>(found));
            setName(entry_->findSource().value_or(u""));
            remove();
        }
        // A record that is still there could not be removed; it is stepped over so the purge ends.
        std::u16string now;
        try {
            keys.enumKey(position, now);
            if (now == name)
                ++position;
        } catch (const RegistryException &) {
            break;
        }
    }
    entry_.reset();
    setName(u"");
}

void NamedStream::setTtl(uint32_t ttl) {
    entry().setTtl(ttl);
}
uint32_t NamedStream::getTtl() {
    return entry().getTtl();
}
void NamedStream::setDocType(int32_t type) {
    entry().setDocType(type);
}
int32_t NamedStream::getDocType() {
    return entry().getDocType();
}
void NamedStream::setContentType(const std::u16string &type) {
    entry().setContentType(type);
}
std::u16string NamedStream::getContentType() {
    return entry().getContentType();
}
void NamedStream::setRetrieved(bool retrieved) {
    entry().setRetrieved(retrieved);
}
bool NamedStream::isRetrieved() {
    return entry().isRetrieved();
}
bool NamedStream::isJustRetrieved() {
    return entry().isJustRetrieved();
}
void NamedStream::setJustRetrieved(bool retrieved) {
    entry().setJustRetrieved(retrieved);
}

bool NamedStream::isExpired() {
    if (getDocType() == FileMapping::PERMANENT)
        return false;
    return Clock::current().seconds() > getTtl();
}

} // namespace store
