// One binding at a time, driven from reports. The host's sink only records a report and queues it;
// the host acts on the queue after each call returns (reads after a data report, Continue after a
// Switch, the filter after the incoming protocol's report), so no object is re-entered from inside
// its own call and nothing is ever polled: when the queue is empty and no result came, the binding
// has stalled.
#include "platform/urlmon/BindHost.h"

#include "platform/Text.h"
#include "platform/com/Activation.h"
#include "platform/com/Registrar.h"
#include "platform/urlmon/HttpProtocol.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

namespace platform::urlmon {

using namespace com;

namespace {

using From = Report::From;
using Kind = Report::Kind;

inline constexpr HRESULT INET_E_USE_DEFAULT_SETTING = resultCode(0x800C0011);
// More reports than this in one binding mean a protocol that never ends.
constexpr size_t MAX_REPORTS = 1000000;
// The most body the host reserves room for at once from a data report.
constexpr uint32_t MAX_RESERVE = 64u * 1024 * 1024;
// Reads in a row that return S_OK without data before the read loop gives up.
constexpr int MAX_EMPTY_READS = 3;

// The table is indexed by the enumerator's number without a check, so its order has to follow
// Report::From, and a new enumerator needs its name added here.
const char *nameOf(From from) {
    static constexpr const char *names[] = {"protocol", "incoming", "filter", "host"};
    return names[static_cast<int>(from)];
}

// One queued report, with its own copy of the text, since the caller's pointer need not last
// beyond the call. What code means depends on kind: the status for Progress, the BSCF flags for
// Data.
struct Event {
    Event(From from, Kind kind) : from(from), kind(kind) {}
    From from;
    Kind kind;
    uint32_t code = 0;
    uint32_t progress = 0;
    uint32_t progressMax = 0;
    HRESULT hr = S_OK;
    uint32_t error = 0;
    std::u16string text;
    PROTOCOLDATA data;
};

// The state of one binding, shared by the host's objects (which a faulty protocol may keep alive
// past the binding).
struct Session {
    explicit Session(const Apartment &apartment) : apartment(apartment) {}

    // True on the apartment's thread; otherwise the call is a fault.
    bool onThread(From from, const char *call) {
        if (apartment.isCurrent())
            return true;
        // Off-thread calls go to a separate list under the lock, because the binding's transcript
        // and faults are written without one by the apartment's thread. navigate joins the two
        // lists at the end.
        std::lock_guard<std::mutex> hold(offThreadLock);
        offThread.push_back(std::string(nameOf(from)) + " called " + call + " from another thread");
        return false;
    }
    void fault(std::string text) { binding.faults.push_back(std::move(text)); }
    // Adds a line of the host's own to the transcript. It sets only the text and is not queued, so
    // pump never sees it.
    void note(std::u16string text) {
        Report report;
        report.text = std::move(text);
        binding.transcript.push_back(std::move(report));
    }

    const Apartment &apartment;
    Binding binding;
    std::deque<Event> events;
    std::mutex offThreadLock;
    std::vector<std::string> offThread;
};

// Tells whether a content type is the form encoding, whatever its case or parameters:
// "Application/X-WWW-Form-Urlencoded ; charset=utf-8" is cut at the semicolon, lowered and
// stripped of trailing spaces, and then matches. Leading spaces are not stripped, so a type that
// starts with one does not match.
bool isUrlEncodedType(const std::u16string &type) {
    std::u16string bare = type.substr(0, type.find(u';'));
    for (auto &c : bare)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    while (!bare.empty() && bare.back() == u' ')
        bare.pop_back();
    return bare == u"application/x-www-form-urlencoded";
}

// Answers what a protocol asks about the request while it starts or runs: verb, post data, URL. It
// has its own copies of the URL and options and shares the session, so it does not depend on the
// Driver that made it.
class HostBindInfo final : public Object<IInternetBindInfo> {
public:
    HostBindInfo(std::shared_ptr<Session> session, std::u16string url, const BindOptions &options)
        : session_(std::move(session)), url_(std::move(url)), options_(options) {}

    HRESULT GetBindInfo(uint32_t *bindFlags, BINDINFO *info) override {
        if (!session_->onThread(From::Host, "GetBindInfo"))
            return RPC_E_WRONG_THREAD;
        if (!bindFlags || !info)
            return E_POINTER;
        // A wrong cbSize is recorded as a fault but the call is still answered, so the binding can
        // go on and show what else happens.
        if (info->cbSize != BINDINFO_SIZE)
            session_->fault("GetBindInfo called with cbSize " + std::to_string(info->cbSize));
        *bindFlags = 0;
        // The caller's cbSize is kept across the reset and put back, so the caller finds the size
        // it passed in.
        const uint32_t size = info->cbSize;
        *info = BINDINFO{};
        info->cbSize = size;
        // Without post data the record keeps the values BINDINFO{} gave it. With post data,
        // hGlobal gets the address of the bytes and not a copy, so it is good only as long as that
        // data lives.
        if (options_.postData) {
            info->dwBindVerb = BINDVERB_POST;
            info->grfBindInfoF = isUrlEncodedType(options_.postType) ? BINDINFOF_URLENCODESTGMEDDATA : 0;
            info->stgmedData.tymed = TYMED_HGLOBAL;
            info->stgmedData.hGlobal = options_.postData->data();
            info->cbstgmedData = static_cast<uint32_t>(options_.postData->size());
        }
        return S_OK;
    }

    HRESULT GetBindString(uint32_t kind, std::u16string *strings, uint32_t count,
                          uint32_t *fetched) override {
        if (!session_->onThread(From::Host, "GetBindString"))
            return RPC_E_WRONG_THREAD;
        if (!strings || !fetched)
            return E_POINTER;
        *fetched = 0;
        if (count == 0)
            return E_INVALIDARG;
        // At most one string is given, whatever count allows. A kind with no answer here, such as
        // the post type when nothing is posted, returns INET_E_USE_DEFAULT_SETTING with fetched
        // already set to 0.
        if (kind == BINDSTRING_URL)
            strings[0] = url_;
        else if (kind == BINDSTRING_POST_DATA_MIME && options_.postData)
            strings[0] = options_.postType;
        else
            return INET_E_USE_DEFAULT_SETTING;
        *fetched = 1;
        return S_OK;
    }

private:
    std::shared_ptr<Session> session_;
    std::u16string url_;
    BindOptions options_;
};

// The sink a protocol (or filter, or the incoming protocol below it) reports to. The filter's sink
// also stands for the incoming protocol: asked for IInternetProtocol, it gives that one.
class HostSink final : public Object<IInternetProtocolSink> {
public:
    HostSink(std::shared_ptr<Session> session, From from, ComPtr<IInternetProtocol> below = nullptr)
        : session_(std::move(session)), from_(from), below_(std::move(below)) {}

    // A reference handed out through below_ is counted by the incoming protocol, not by this sink,
    // so one that the filter forgets shows up when the incoming protocol is released. After detach
    // the question goes to Object like any other.
    HRESULT QueryInterface(const Guid &iid, void **object) override {
        if (iid == IInternetProtocol::IID && below_)
            return below_->QueryInterface(iid, object);
        return Object::QueryInterface(iid, object);
    }

    // Drops the incoming protocol once the binding is over, so its count can be checked.
    void detach() { below_.reset(); }

    HRESULT Switch(const PROTOCOLDATA *data) override {
        if (!session_->onThread(from_, "Switch"))
            return RPC_E_WRONG_THREAD;
        Event event(from_, Kind::Switch);
        if (data)
            event.data = *data;
        record(event);
        return S_OK;
    }
    HRESULT ReportProgress(uint32_t status, const char16_t *text) override {
        if (!session_->onThread(from_, "ReportProgress"))
            return RPC_E_WRONG_THREAD;
        Event event(from_, Kind::Progress);
        event.code = status;
        // A null text is stored as an empty string, so later steps need no null check but can no
        // longer tell the two apart.
        event.text = text ? text : u"";
        record(event);
        return S_OK;
    }
    HRESULT ReportData(uint32_t flags, uint32_t progress, uint32_t progressMax) override {
        if (!session_->onThread(from_, "ReportData"))
            return RPC_E_WRONG_THREAD;
        Event event(from_, Kind::Data);
        event.code = flags;
        event.progress = progress;
        event.progressMax = progressMax;
        record(event);
        return S_OK;
    }
    HRESULT ReportResult(HRESULT result, uint32_t error, const char16_t *text) override {
        if (!session_->onThread(from_, "ReportResult"))
            return RPC_E_WRONG_THREAD;
        Event event(from_, Kind::Result);
        event.hr = result;
        event.error = error;
        event.text = text ? text : u"";
        record(event);
        return S_OK;
    }

private:
    // Stores each report twice: in the transcript, which stays as the record of the binding, and
    // in the event queue, which pump empties. The transcript therefore shows the order of arrival,
    // not the order of handling.
    void record(const Event &event) {
        Report report;
        report.from = event.from;
        report.kind = event.kind;
        report.code = event.code;
        report.progress = event.progress;
        report.progressMax = event.progressMax;
        report.hr = event.hr;
        report.error = event.error;
        report.text = event.text;
        session_->binding.transcript.push_back(std::move(report));
        session_->events.push_back(event);
    }

    std::shared_ptr<Session> session_;
    From from_;
    ComPtr<IInternetProtocol> below_;
};

// One protocol object of the binding and what the host knows of it. The library stays null when
// the object did not come from a loaded library.
struct Layer {
    From from = From::Protocol;
    ComPtr<IInternetProtocol> protocol;
    const ServerLibrary *library = nullptr;
    // The last data notification has come.
    bool lastData = false;
};

// How a drain ended: End after S_FALSE, Pending after E_PENDING, when a later data report has to
// start the reading again, and Failed once the error is already stored in the binding.
enum class ReadEnd { End, Pending, Failed };

// Drives one binding from its first call to the releases.
class Driver {
public:
    // binding_ is taken from the member session_, because the parameter has been moved from by
    // then. This relies on session_ being declared before binding_.
    Driver(std::shared_ptr<Session> session, const std::u16string &url, const BindOptions &options,
           std::vector<char> &buffer)
        : session_(std::move(session)), binding_(session_->binding), url_(url), options_(options),
          buffer_(buffer) {
        // A chunk of 0 becomes 1, since drain reads whole buffers and a loop of reads of 0 bytes
        // could never bring data.
        buffer_.resize(options.chunk == 0 ? 1 : options.chunk);
        bindInfo_ = makeObject<HostBindInfo>(session_, url, options);
    }

    void bindProtocol(const std::u16string &scheme,
                      std::map<std::u16string, BindHost::KnownProtocol> &known) {
        // A plain protocol is the top layer from the start. bindNetwork leaves top_ null instead,
        // because there the MIME type first decides whether a filter goes on top.
        top_ = &protocol_;
        protocol_.from = From::Protocol;
        const auto found = known.find(scheme);
        if (found != known.end()) {
            if (!createFrom(found->second, protocol_))
                return;
        } else {
            const auto clsid = BindHost::handlerClass(scheme);
            if (!clsid) {
                fail(INET_E_UNKNOWN_PROTOCOL, u"no protocol registered for " + scheme);
                return;
            }
            if (!create(*clsid, protocol_, true))
                return;
            // Class objects of this process may come and go; only a library's class is kept.
            if (protocol_.library)
                known.emplace(scheme, BindHost::KnownProtocol{*clsid, protocol_.library});
        }
        sink_ = makeObject<HostSink>(session_, From::Protocol);
        // Reports made inside Start are only queued, and pump handles them once it has returned.
        // pump also runs after a failed Start: the queue is still emptied, and since the binding
        // is already complete no stall is noted.
        start(protocol_, url_.c_str(), sink_.get(), 0);
        pump();
    }

    void bindNetwork(ComPtr<IInternetProtocol> incoming) {
        incoming_.from = From::Incoming;
        incoming_.protocol = std::move(incoming);
        if (!incoming_.protocol) {
            fail(INET_E_UNKNOWN_PROTOCOL, u"no network protocol");
            return;
        }
        incomingSink_ = makeObject<HostSink>(session_, From::Incoming);
        start(incoming_, url_.c_str(), incomingSink_.get(), 0);
        pump();
    }

    // Terminates and releases every object of the binding and checks that none is left referenced.
    void finish() {
        // The order below makes the counts meaningful. filterAsSink_ is a second reference to the
        // filter, so it has to go before release looks at what is left of it.
        filterAsSink_.reset();
        if (filter_.protocol)
            release(filter_);
        // The filter's sink holds a reference to the incoming protocol. Unless it is dropped
        // first, releasing that protocol would report a leftover that is the host's own.
        if (filterSink_)
            filterSink_->detach();
        if (protocol_.protocol)
            release(protocol_);
        if (incoming_.protocol)
            release(incoming_);
        // The sinks and the bind information come after the protocols, which may hold references
        // to them until they are terminated and released. A count left now belongs to somebody who
        // should have let go.
        releaseHostObject(filterSink_, "filter's sink");
        releaseHostObject(sink_, "protocol's sink");
        releaseHostObject(incomingSink_, "incoming protocol's sink");
        releaseHostObject(bindInfo_, "bind information");
        // Libraries are asked last, when the host has given up its objects. With librariesShared
        // the question is skipped, since objects of other bindings may rightly keep a library in
        // use.
        for (const ServerLibrary *library : libraries_)
            if (!options_.librariesShared && library->canUnloadNow() != S_OK)
                session_->fault("library " + library->path() + " still has live objects");
    }

private:
    // Ends the binding before anything was started. It only records the outcome, so the caller
    // still has to return without calling pump.
    void fail(HRESULT hr, const std::u16string &why) {
        session_->note(why);
        binding_.complete = true;
        binding_.result = hr;
    }

    // Creates the layer's object through the registry; a required one that cannot be made ends the
    // binding.
    bool create(const Guid &clsid, Layer &layer, bool required) {
        const HRESULT hr =
            createInstance(clsid, IInternetProtocol::IID, layer.protocol.put(), &layer.library);
        // Only a required object ends the binding here. A filter that cannot be made is just
        // noted, and stackFilter then serves the document unfiltered.
        if (FAILED(hr)) {
            if (required)
                fail(hr, u"cannot create " + clsid.toString());
            else
                session_->note(u"cannot create " + clsid.toString() + u": " + toUtf16(resultName(hr)));
            return false;
        }
        if (layer.library &&
            std::find(libraries_.begin(), libraries_.end(), layer.library) == libraries_.end())
            libraries_.push_back(layer.library);
        return true;
    }

    // The protocol of a library already loaded for the scheme.
    bool createFrom(const BindHost::KnownProtocol &known, Layer &layer) {
        // Asks the remembered library for its class object directly, without looking in the
        // registry again. A failure ends the binding; there is no second try through the registry.
        ComPtr<IClassFactory> factory;
        HRESULT hr = known.library->getClassObject(known.clsid, IClassFactory::IID, factory.put());
        if (SUCCEEDED(hr))
            hr = factory->CreateInstance(nullptr, IInternetProtocol::IID, layer.protocol.put());
        if (FAILED(hr)) {
            fail(hr, u"cannot create " + known.clsid.toString());
            return false;
        }
        layer.library = known.library;
        track(layer.library);
        return true;
    }

    // The libraries whose objects the binding used, checked for live objects at its end.
    void track(const ServerLibrary *library) {
        // Null stands for an object from no library. Each library is listed once, so that finish
        // asks it once and reports it at most once.
        if (library && std::find(libraries_.begin(), libraries_.end(), library) == libraries_.end())
            libraries_.push_back(library);
    }

    // Starts a layer and records the outcome. The Start entry is written after the call returns,
    // so reports made during Start stand before it in the transcript. A filter's failure does not
    // end the binding, because stackFilter can fall back to the raw document.
    HRESULT start(Layer &layer, const char16_t *what, IInternetProtocolSink *sink, uint32_t flags) {
        const HRESULT hr = layer.protocol->Start(what, sink, bindInfo_.get(), flags, 0);
        Report report;
        report.from = layer.from;
        report.kind = Kind::Start;
        report.hr = hr;
        report.text = what;
        binding_.transcript.push_back(std::move(report));
        if (FAILED(hr) && &layer != &filter_) {
            binding_.complete = true;
            binding_.result = hr;
        }
        return hr;
    }

    // Handles reports until the queue is empty, including those that handling adds. The route is
    // chosen anew for each one: if an incoming protocol queued a MIME type, data and a result
    // during Start, the first may stack a filter, and the other two then go to that filter
    // although they were queued before it existed.
    void pump() {
        size_t handled = 0;
        while (!session_->events.empty()) {
            // The count includes reports added while pumping, so a protocol that answers every
            // call with another report is stopped too: report 1000000 is still handled, the next
            // one ends the loop.
            if (++handled > MAX_REPORTS) {
                session_->fault("more than " + std::to_string(MAX_REPORTS) + " reports in one binding");
                binding_.complete = true;
                break;
            }
            // The event is taken off the queue before it is handled, because the calls made for it
            // may push new events.
            Event event = std::move(session_->events.front());
            session_->events.pop_front();
            if (event.from == From::Incoming && filterSink_)
                forwardToFilter(event);
            else if (event.from == From::Incoming && !top_)
                undecided(event);
            else
                handle(event, event.from == From::Filter     ? filter_
                              : event.from == From::Incoming ? incoming_
                                                             : protocol_);
        }
        // Completion does not end the loop, so reports that come after the result are still
        // handled. Only a queue that ran dry without completion counts as a stall.
        if (!binding_.complete)
            session_->note(u"stalled: no report pending and the binding has not ended");
    }

    // A report of the incoming protocol before its document found a filter or was taken raw.
    void undecided(const Event &event) {
        if (event.kind == Kind::Progress && (event.code == BINDSTATUS_MIMETYPEAVAILABLE ||
                                             event.code == BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE)) {
            // With a filter stacked, this report stops here: the filter was given the MIME type as
            // the text of its Start. Without one the incoming protocol has become the top layer,
            // and handle stores the type as the binding's own.
            stackFilter(event.text);
            if (!filterSink_)
                handle(event, incoming_);
            return;
        }
        // Data or a result before any MIME type settles the matter: the document is taken raw.
        // top_ has to be set before handle, which reads data only for the top layer, and a MIME
        // type reported later no longer stacks a filter.
        if (event.kind == Kind::Data || event.kind == Kind::Result)
            top_ = &incoming_;
        handle(event, incoming_);
    }

    void stackFilter(const std::u16string &mimeType) {
        const auto clsid = BindHost::filterClass(mimeType);
        if (!clsid) {
            top_ = &incoming_;
            return;
        }
        filter_.from = From::Filter;
        session_->note(u"filter " + mimeType + u" " + clsid->toString());
        if (!create(*clsid, filter_, false)) {
            top_ = &incoming_;
            return;
        }
        auto sink = makeObject<HostSink>(session_, From::Filter, incoming_.protocol);
        // A filter starts on the MIME type instead of the URL. Anything but S_OK declines, other
        // success codes included, and so does a filter that cannot be used as a sink, since it
        // could not be told of the incoming data.
        if (start(filter_, mimeType.c_str(), sink.get(), PI_FILTER_MODE) != S_OK ||
            !(filterAsSink_ = filter_.protocol.as<IInternetProtocolSink>())) {
            session_->note(u"filter declined: the document is served as it came");
            // Undoes the attempt in the same order as finish, so that each count is checked
            // without the host's own references. filterSink_ was never set, so incoming reports
            // are not forwarded.
            sink->detach();
            filterAsSink_.reset();
            release(filter_);
            releaseHostObject(sink, "filter's sink");
            top_ = &incoming_;
            return;
        }
        // From here on pump forwards the incoming protocol's reports to the filter, and only the
        // filter's own reports decide the body and the result.
        filterSink_ = sink;
        top_ = &filter_;
    }

    // The incoming protocol's reports go to the filter, which reads the document itself.
    void forwardToFilter(const Event &event) {
        HRESULT hr = S_OK;
        const char16_t *call = nullptr;
        switch (event.kind) {
        case Kind::Progress:
            hr = filterAsSink_->ReportProgress(event.code, event.text.c_str());
            call = u"ReportProgress";
            break;
        case Kind::Data:
            hr = filterAsSink_->ReportData(event.code, event.progress, event.progressMax);
            call = u"ReportData";
            break;
        case Kind::Result:
            // An empty text is passed on as null, the reverse of what HostSink did when it stored
            // it.
            hr = filterAsSink_->ReportResult(event.hr, event.error,
                                             event.text.empty() ? nullptr : event.text.c_str());
            call = u"ReportResult";
            break;
        case Kind::Switch:
            // Continue belongs to the protocol that called Switch, so the filter is not involved
            // and nothing is noted.
            incoming_.protocol->Continue(&event.data);
            return;
        default:
            return;
        }
        // The filter's answer is only noted. An error here does not end the binding; that takes a
        // result or a failed read of the filter itself.
        session_->note(u"filter " + std::u16string(call) + u" " + toUtf16(resultName(hr)));
    }

    // Acts on a report for the layer that made it. Only the top layer sets the MIME type, fills
    // the body and ends the binding; for another layer just the last-data mark and Switch have an
    // effect.
    void handle(const Event &event, Layer &layer) {
        switch (event.kind) {
        case Kind::Progress:
            if (&layer == top_ && (event.code == BINDSTATUS_MIMETYPEAVAILABLE ||
                                   event.code == BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE))
                binding_.mimeType = event.text;
            break;
        case Kind::Data:
            layer.lastData = layer.lastData || (event.code & BSCF_LASTDATANOTIFICATION);
            // Room for the size the report announces, as a browser sizes its buffer; a size beyond
            // reason is not taken on trust.
            if (&layer == top_ && event.progressMax <= MAX_RESERVE)
                binding_.body.reserve(static_cast<size_t>(event.progressMax) + options_.room);
            // The body is whole only when the layer has read to its end and has also announced its
            // last data. An end without that mark waits for another report, as does a pending
            // read. Once the binding is complete, the order of the tests keeps drain from being
            // called.
            if (&layer == top_ && !binding_.complete && drain(layer) == ReadEnd::End && layer.lastData)
                binding_.complete = true;
            break;
        case Kind::Result:
            // A result ends the binding without another read, so the body is what the data reports
            // before it brought in.
            if (&layer == top_) {
                binding_.complete = true;
                binding_.result = event.hr;
            }
            break;
        case Kind::Switch:
            layer.protocol->Continue(&event.data);
            break;
        default:
            break;
        }
    }

    // Joins a read to the last entry when layer, size and result code are the same. Reads of 4096
    // that return S_OK with 4096, 4096 and 100 bytes become one entry with count 3 and 8292 bytes;
    // the S_FALSE after them starts a new one. Only the last entry is compared, so the order stays
    // true.
    void recordRead(From from, uint32_t size, HRESULT hr, uint32_t bytes) {
        auto &transcript = binding_.transcript;
        if (!transcript.empty()) {
            Report &last = transcript.back();
            if (last.kind == Kind::Read && last.from == from && last.code == size && last.hr == hr) {
                ++last.count;
                last.bytes += bytes;
                return;
            }
        }
        Report report;
        report.from = from;
        report.kind = Kind::Read;
        report.code = size;
        report.hr = hr;
        report.count = 1;
        report.bytes = bytes;
        transcript.push_back(std::move(report));
    }

    // One Read; its bytes join the body.
    HRESULT readOnce(Layer &layer, uint32_t size) {
        // Starts at 0, so a protocol that fails without touching the count is taken to have read
        // nothing.
        uint32_t read = 0;
        const HRESULT hr = layer.protocol->Read(buffer_.data(), size, &read);
        // A count above the size asked for is a fault and is cut down, because append would
        // otherwise read past the end of the buffer.
        if (read > size) {
            session_->fault(std::string(nameOf(layer.from)) + " Read of " + std::to_string(size) +
                            " bytes claimed " + std::to_string(read));
            read = size;
        }
        // E_PENDING is a failure code but may come with bytes, so it is named here beside the
        // success codes. With other failures the bytes are left out of the body, though the
        // transcript still shows them.
        if (SUCCEEDED(hr) || hr == E_PENDING)
            binding_.body.append(buffer_.data(), read);
        recordRead(layer.from, size, hr, read);
        return hr;
    }

    ReadEnd drain(Layer &layer) {
        if (options_.zeroByteRead) {
            const size_t before = binding_.body.size();
            const HRESULT hr = readOnce(layer, 0);
            if (binding_.body.size() != before)
                session_->fault(std::string(nameOf(layer.from)) + " returned data for a Read of 0 bytes");
            // Only S_FALSE ends the drain at this point. Any other answer to the read of 0 bytes,
            // even an error, is left for the loop below to meet again.
            if (hr == S_FALSE)
                return ReadEnd::End;
        }
        int empty = 0;
        const uint32_t chunk = static_cast<uint32_t>(buffer_.size());
        for (;;) {
            const size_t before = binding_.body.size();
            const HRESULT hr = readOnce(layer, chunk);
            if (hr == S_FALSE)
                return ReadEnd::End;
            // This has to be tested before FAILED, which is true for E_PENDING as well and would
            // end the binding.
            if (hr == E_PENDING)
                return ReadEnd::Pending;
            if (FAILED(hr)) {
                binding_.complete = true;
                binding_.result = hr;
                return ReadEnd::Failed;
            }
            // The count covers reads in a row: two empty ones followed by data start again at 0,
            // while a third empty one ends the binding with E_FAIL instead of looping for ever.
            if (binding_.body.size() != before) {
                empty = 0;
            } else if (++empty >= MAX_EMPTY_READS) {
                session_->fault(std::string(nameOf(layer.from)) + " Read returned S_OK without data " +
                                std::to_string(MAX_EMPTY_READS) + " times in a row");
                binding_.complete = true;
                binding_.result = E_FAIL;
                return ReadEnd::Failed;
            }
        }
    }

    // Terminate comes first, as it is the protocol's chance to let go of its sink and bind
    // information. reset gives the count left after the host's own reference is gone, and anything
    // above 0 is recorded as a fault.
    void release(Layer &layer) {
        layer.protocol->Terminate(0);
        const uint32_t left = layer.protocol.reset();
        if (left != 0)
            session_->fault(std::string(nameOf(layer.from)) + " keeps " + std::to_string(left) +
                            " references after Terminate and Release");
    }

    template <class T> void releaseHostObject(ComPtr<T> &object, const char *what) {
        // Which sinks exist depends on the path the binding took, so a missing one is normal.
        if (!object)
            return;
        const uint32_t left = object.reset();
        if (left != 0)
            session_->fault(std::string("the ") + what + " keeps " + std::to_string(left) +
                            " references after the binding");
    }

    std::shared_ptr<Session> session_;
    // Refers into session_, which this object keeps alive.
    Binding &binding_;
    std::u16string url_;
    BindOptions options_;
    // Borrowed from the BindHost, which lends the same buffer to each navigation; the size is set
    // anew in the constructor.
    std::vector<char> &buffer_;
    ComPtr<HostBindInfo> bindInfo_;
    ComPtr<HostSink> sink_, incomingSink_, filterSink_;
    ComPtr<IInternetProtocolSink> filterAsSink_;
    Layer protocol_, incoming_, filter_;
    // The layer whose data becomes the body. It is null while an incoming document has not yet
    // been given to a filter or taken raw.
    Layer *top_ = nullptr;
    std::vector<const ServerLibrary *> libraries_;
};

std::u16string lowerScheme(const std::u16string &url) {
    const size_t colon = url.find(u':');
    if (colon == std::u16string::npos || colon == 0)
        return {};
    std::u16string scheme = url.substr(0, colon);
    for (auto &c : scheme) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        // A scheme names a registry key: only the characters a scheme may have.
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))
            return {};
    }
    return scheme;
}

std::optional<Guid> classUnder(const std::u16string &path) {
    const auto text = readStringValue(HKEY_CLASSES_ROOT, path, u"CLSID");
    return text ? Guid::fromString(*text) : std::nullopt;
}

} // namespace

std::string Binding::text() const {
    std::string text = formatTranscript(transcript);
    for (const std::string &fault : faults)
        text += "fault: " + fault + "\n";
    return text;
}

// The default maker ignores the URL and returns a new HttpProtocol on each call, so no two
// navigations share one.
BindHost::BindHost()
    : network_([](const std::u16string &) { return ComPtr<IInternetProtocol>(makeObject<HttpProtocol>()); }) {
}

std::optional<Guid> BindHost::handlerClass(const std::u16string &scheme) {
    // A separator in the scheme would make the path name some other key than a direct child of
    // Handler, so such a scheme has no class.
    if (scheme.empty() || scheme.find_first_of(u"\\/") != std::u16string::npos)
        return std::nullopt;
    return classUnder(u"PROTOCOLS\\Handler\\" + scheme);
}

std::optional<Guid> BindHost::filterClass(const std::u16string &mimeType) {
    // Only the backslash is refused, because the slash is part of a MIME type: "text/xml" is
    // looked up as the single key name below Filter. The type is used as it stands, parameters and
    // case included.
    if (mimeType.empty() || mimeType.find(u'\\') != std::u16string::npos)
        return std::nullopt;
    for (char16_t c : mimeType)
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
    return classUnder(u"PROTOCOLS\\Filter\\" + mimeType);
}

// Runs a whole binding before it returns: the scheme picks the network path or a registered
// handler, finish releases the objects, and only then is the outcome taken from the session.
Binding BindHost::navigate(const std::u16string &url, const BindOptions &options) {
    auto session = std::make_shared<Session>(apartment_);
    if (!apartment_.isCurrent()) {
        session->fault("navigate called from another thread than the host's");
        return session->binding;
    }
    {
        // The block ends the driver before the binding is moved out, since the driver refers into
        // the session.
        Driver driver(session, url, options, buffer_);
        const std::u16string scheme = lowerScheme(url);
        if (scheme == u"http" || scheme == u"https")
            driver.bindNetwork(network_(url));
        else
            driver.bindProtocol(scheme, protocols_);
        driver.finish();
    }
    Binding binding = std::move(session->binding);
    // An object that outlived the binding may still be calling from another thread, so the list is
    // read under its lock. Calls that come later are not in the returned binding.
    std::lock_guard<std::mutex> hold(session->offThreadLock);
    for (std::string &fault : session->offThread)
        binding.faults.push_back(std::move(fault));
    return binding;
}

} // namespace platform::urlmon
