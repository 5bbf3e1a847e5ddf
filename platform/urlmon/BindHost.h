// The browser's side of a binding, for tests and for plfhost: finds the protocol registered for an
// address's scheme, loads its library by the registered path and drives it as the browser does
// (Start, reads in the chunk size asked for until the end, Terminate, Release); for http and https
// it runs a network protocol and stacks the MIME filter registered for the document's type on it.
// Every report is kept in a transcript, and whatever a browser would not accept is a fault: a
// reference left after the release, a call from another thread, reads that make no progress.
#pragma once

#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/urlmon/Transcript.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::urlmon {

struct BindOptions {
    // The size of each Read.
    uint32_t chunk = 4096;
    // Room the body keeps beyond the size a data report announces, so that a caller can add a few
    // bytes to it without moving it.
    uint32_t room = 0;
    // Each read loop starts with a Read of 0 bytes, which must leave the data in place.
    bool zeroByteRead = false;
    // A POST with these bytes; the type "application/x-www-form-urlencoded" (the default) marks them
    // as URL-encoded.
    std::optional<std::string> postData;
    std::u16string postType = u"application/x-www-form-urlencoded";
    // Other bindings and pages hold objects of the same libraries meanwhile (a browser with many
    // windows): a library's live objects after this binding's release are then not its fault.
    bool librariesShared = false;
};

struct Binding {
    Transcript transcript;
    // The bytes the browser read.
    std::string body;
    // The last type reported to the browser.
    std::u16string mimeType;
    // The binding ended: a result was reported, or the last data were read to their end.
    bool complete = false;
    // The reported result, or the failure that ended the binding.
    HRESULT result = com::S_OK;
    std::vector<std::string> faults;

    // Complete with S_OK and without faults.
    bool ok() const { return complete && result == com::S_OK && faults.empty(); }
    // The transcript, then the faults, one a line.
    std::string text() const;
};

class BindHost {
public:
    // Creates the network protocol for an http or https address.
    using NetworkProtocolFactory = std::function<com::ComPtr<IInternetProtocol>(const std::u16string &url)>;

    // The calling thread is the host's apartment: every call of the binding must come on it.
    BindHost();

    // The network protocol for http and https addresses; by default HttpProtocol.
    void setNetworkProtocolFactory(NetworkProtocolFactory factory) { network_ = std::move(factory); }

    Binding navigate(const std::u16string &url, const BindOptions &options = {});

    // The class registered for a scheme (PROTOCOLS\Handler) or a MIME type (PROTOCOLS\Filter), if any.
    static std::optional<com::Guid> handlerClass(const std::u16string &scheme);
    static std::optional<com::Guid> filterClass(const std::u16string &mimeType);

    // A protocol found in a registered library for a scheme: kept for the host's life, as a browser
    // keeps the protocols it has loaded; a new host looks them up again.
    struct KnownProtocol {
        com::Guid clsid;
        const com::ServerLibrary *library;
    };

private:
    com::Apartment apartment_;
    NetworkProtocolFactory network_;
    std::map<std::u16string, KnownProtocol> protocols_;
    // What each Read reads into, kept from one binding to the next.
    std::vector<char> buffer_;
};

} // namespace platform::urlmon
