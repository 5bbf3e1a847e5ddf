// Deploying an application from its descriptor URL.
#include "browser/frontdoor/XADDeployment.h"

#include "browser/pages/ConnectorPageServices.h"
#include "store/deploy/DeployList.h"
#include "store/deploy/DocumentStream.h"
#include "store/deploy/XADParser.h"
#include "store/xmlio/SecureXml.h"
#include "store/xmlio/StreamInputSource.h"

#include <xercesc/framework/MemBufInputSource.hpp>

#include <memory>

namespace browser {

namespace {

struct FreeBuffer {
    void operator()(void *buffer) const { std::free(buffer); }
};

// The descriptor's bytes, read whole from its start into a buffer of its size.
std::unique_ptr<void, FreeBuffer> readWhole(store::Stream &descriptor, const InMemoryDescriptor &inMemory,
                                            uint32_t &size) {
    size = descriptor.size();
    if (size == 0)
        throw store::Exception(DescriptorCode::EMPTY, u"XAD is zero bytes");
    std::unique_ptr<void, FreeBuffer> buffer(inMemory.allocate(size));
    if (!buffer)
        throw store::Exception(DescriptorCode::NO_MEMORY, u"Not enough memory");
    descriptor.rewind();
    descriptor.readFully(buffer.get(), size);
    if (size == 0)
        throw store::Exception(DescriptorCode::EMPTY, u"XAD is zero bytes");
    return buffer;
}

// Runs read; a refusal of the version (OLD_VERSION) becomes the outcome's when acceptOld, any other failure
// passes on.
template <class Read> void acceptingOld(DeployOutcome &outcome, bool acceptOld, Read read) {
    try {
        read();
    } catch (const store::Exception &e) {
        if (e.getCode() != store::XADException::OLD_VERSION || !acceptOld)
            throw;
        outcome.oldVersion = e;
    }
}

} // namespace

InMemoryDescriptor &javaEngineDescriptors() {
    static InMemoryDescriptor reading;
    return reading;
}

DeployOutcome readDescriptor(store::Stream &descriptor, const std::u16string &url, bool acceptOld,
                             const InMemoryDescriptor *inMemory) {
    DeployOutcome outcome;
    std::unique_ptr<xercesc::InputSource> source;
    std::unique_ptr<void, FreeBuffer> bytes;
    if (inMemory) {
        uint32_t size = 0;
        bytes = readWhole(descriptor, *inMemory, size);
        if (inMemory->read) {
            acceptingOld(outcome, acceptOld,
                         [&] { inMemory->read(bytes.get(), size, url, outcome.firstForm, outcome.appName); });
            return outcome;
        }
        store::initializeXml();
        source = std::make_unique<xercesc::MemBufInputSource>(static_cast<const XMLByte *>(bytes.get()), size,
                                                              url.c_str());
    } else {
        store::initializeXml();
        auto streamed = std::make_unique<store::StreamInputSource>(&descriptor);
        streamed->releaseStream();
        source = std::move(streamed);
    }
    store::XADParser parser(*source);
    parser.setDescriptorUrl(url);
    acceptingOld(outcome, acceptOld, [&] { parser.parseXAD(); });
    // The parser knows the first form by the time it refuses an old version.
    parser.getFirstForm(outcome.firstForm, outcome.appName);
    return outcome;
}

DeployOutcome fetchDescriptor(const std::u16string &url, bool acceptOld, const InMemoryDescriptor *inMemory) {
    DeployOutcome outcome;
    store::DocumentStream descriptor(url);
    // A descriptor is read as it is now on the mid-tier, never from an older cached copy.
    descriptor.setForceRefresh(true);
    bool fetched = false;
    descriptor.setValidator([&](store::Stream &copy) {
        fetched = true;
        outcome = readDescriptor(copy, url, true, inMemory);
        // Refused as old: the registration stands and the cached descriptor stays as it was.
        if (outcome.oldVersion)
            throw *outcome.oldVersion;
    });
    try {
        descriptor.open();
    } catch (const store::Exception &) {
        if (!fetched || !outcome.oldVersion)
            throw;
    }
    if (!fetched)
        outcome = readDescriptor(descriptor, url, true, inMemory);
    if (outcome.oldVersion && !acceptOld)
        throw *outcome.oldVersion;
    return outcome;
}

DeployOutcome deployDescriptor(const std::u16string &url, ConnectorPageServices &services, bool acceptOld) {
    DeployOutcome outcome = fetchDescriptor(url, true);
    store::DeployList deploy;
    const bool background = deploy.isBackgroundDownload();
    // The same version again runs what an earlier run left queued (it was stopped, or the network
    // went), so the application completes, and is then refused.
    if (!background && !outcome.appName.empty())
        deploy.processDownloads(outcome.appName, services);
    if (outcome.oldVersion && !acceptOld)
        throw *outcome.oldVersion;
    outcome.downloaded = !background;
    return outcome;
}

} // namespace browser
