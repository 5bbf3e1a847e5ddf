// Deploying an application from its descriptor URL, as the browser does when it receives a XAD:
// the descriptor is fetched, read and registered, and the application's documents are downloaded
// at once unless background download is switched on.
#pragma once

#include "store/base/Exception.h"
#include "store/io/Stream.h"

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>

namespace browser {

class ConnectorPageServices;

struct DeployOutcome {
    std::u16string firstForm; // the page the browser opens next
    std::u16string appName;
    bool downloaded = false; // false when the downloads were left to the admin program
    // The refusal of a descriptor whose version is already registered, when it was accepted.
    std::optional<store::Exception> oldVersion;
};

// The codes of the Exception the reading into memory throws before the parser sees the descriptor.
struct DescriptorCode {
    static constexpr int32_t NO_MEMORY = 100; // "Not enough memory"
    static constexpr int32_t EMPTY = 101;     // "XAD is zero bytes"
};

// How the Java-engine build reads a descriptor: whole into one buffer of its size (taken from
// allocate), parsed from there by read. An empty descriptor is refused with Exception EMPTY "XAD is
// zero bytes", one no buffer can be had for with Exception NO_MEMORY "Not enough memory", before any parse.
struct InMemoryDescriptor {
    // Reads and registers the descriptor in bytes that came from url, giving its first form and
    // application also when it refuses the descriptor with 1202.
    using Reader = void (*)(const void *bytes, size_t size, const std::u16string &url,
                            std::u16string &firstForm, std::u16string &appName);

    void *(*allocate)(size_t size) = std::malloc;
    // None: the reader of the C++ build (Xerces-C) reads the buffer.
    Reader read = nullptr;
};

// The reading of the Java-engine build's protocol handler. That build's library names its own reader
// here before it serves its first binding.
InMemoryDescriptor &javaEngineDescriptors();

// Reads and registers the descriptor in stream (kept by the caller; url is its address, the base of
// its links), streamed into the parser, or read into memory first when inMemory is given. Throws
// XADException for a bad descriptor, and Exception 1202 "Old XAD Version" when the same or a newer
// version is registered, unless acceptOld: then the first form is still given, with the refusal in
// oldVersion.
DeployOutcome readDescriptor(store::Stream &descriptor, const std::u16string &url, bool acceptOld = false,
                             const InMemoryDescriptor *inMemory = nullptr);

// The descriptor at url, fetched anew when online and read as readDescriptor reads it before it
// replaces the cached copy, so a refused descriptor (an old version too) leaves the cached one for
// offline use; offline the cached copy is read. Throws what DocumentStream::open and readDescriptor
// throw.
DeployOutcome fetchDescriptor(const std::u16string &url, bool acceptOld = false,
                              const InMemoryDescriptor *inMemory = nullptr);

// fetchDescriptor, then the downloads. Throws what fetchDescriptor throws and the downloads' failures;
// a version already registered is refused with 1202 once the downloads an earlier run left queued
// have run, so an interrupted deployment completes (with acceptOld the refusal is the outcome's
// oldVersion instead).
DeployOutcome deployDescriptor(const std::u16string &url, ConnectorPageServices &services,
                               bool acceptOld = false);

} // namespace browser
