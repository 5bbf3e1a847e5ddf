// Queued posts: the property view of the post queue page, the stored instance data, removal with
// the documents that belong to the post.
#include "store/posts/PostInfo.h"

#include "store/base/Clock.h"
#include "store/base/Exception.h"
#include "store/cache/FileMappingList.h"
#include "store/cache/NamedStream.h"
#include "store/xmlio/PrettyXml.h"
#include "store/xmlio/StreamFormatTarget.h"

#include <xercesc/parsers/XercesDOMParser.hpp>

#include <memory>

namespace store {

std::u16string PostInfo::statusText(int32_t status) {
    switch (status) {
    case SENT_ONLINE:
        return u"Last submit is finished through online.";
    case SENT_LATER:
        return u"Last submit is finished during offline mode.";
    case KEPT_OFFLINE:
        return u"Current Post is not submitted due to offline mode.";
    case SEND_FAILED:
        return u"Last submit fails due to error occurs in the middle of submission.";
    case READ_FAILED:
        return u"Last submit fails due to error occurs in retrieving post data from persistent area.";
    case IN_PROGRESS:
        return u"Current post is in the middle of being submitted or modified.";
    case CANCELLED:
        return u"User cancel request has been received for current post due to submission failure.";
    case SAVED:
        return u"Post is saved until edited or submitted by user.";
    // The parameter is a plain integer, so a number outside the enum can arrive and ends here.
    default:
        return {};
    }
}

int PostInfo::getPropertyCount() {
    // The 10 must agree with the names array and the bound check in getProperty.
    return SourceInfo::getPropertyCount() + 10;
}

// The inherited properties come first, then the ten of this class: if the base had 5, index 8
// would give own = 3, the post time.
std::u16string PostInfo::getProperty(int index, std::u16string &name) {
    const int base = SourceInfo::getPropertyCount();
    if (index < base) {
        try {
            return SourceInfo::getProperty(index, name);
        } catch (const RegistryException &) {
            return {};
        }
    }
    // The positions matter: cases 3, 5, 7 and 8 below pick the entries that are not stored
    // strings, so a moved name needs its case moved too.
    static const char16_t *const names[] = {u"appName", u"displayName", u"docUrl",  u"postTime",
                                            u"postUrl", u"statusCode",  u"docName", u"isReturnDoc",
                                            u"loadUrl", u"statusMsg"};
    const int own = index - base;
    if (own >= 10)
        return {};
    // Set before the read, so a value that cannot be read is still listed under its name.
    name = names[own];
    try {
        switch (own) {
        case 3:
            return decimal(getPostTime());
        case 5:
            return decimal(getStatusCode());
        case 7:
            return isReturnDoc() ? u"true" : u"false";
        case 8:
            return getLoadUrl();
        default:
            return getStringValue(names[own]);
        }
    } catch (const RegistryException &) {
        return {};
    }
}

void PostInfo::setPostTime() {
    // Stored as a signed 32-bit value; getPostTime casts it back to unsigned, so a stored
    // -1294967296 reads as 3000000000.
    setLongValue(u"postTime", static_cast<int32_t>(Clock::current().seconds()));
}

std::unique_ptr<Stream> PostInfo::createInstanceStream() {
    std::unique_ptr<Stream> stream;
    try {
        stream.reset(createStream());
    } catch (const Exception &) {
        // An exception is treated like a null stream: both lead to the second attempt under the
        // post's own name.
        stream.reset();
    }
    if (!stream) {
        setSource(getName());
        // Outside the try block, so a failure of this second attempt reaches the caller.
        stream.reset(createStream());
    }
    if (!stream)
        throw RegObjException(RegObjException::NOT_OPEN, u"Reg not opened");
    return stream;
}

void PostInfo::saveInstanceData(xercesc::XercesDOMParser *parser) {
    if (!parser)
        return;
    // After release() this method no longer deletes the stream; it is handed to target. The steps
    // below run only if opening and writing did not throw, so a failed save keeps the old sendKey
    // and parser_.
    StreamFormatTarget target(createInstanceStream().release());
    writePrettyXml(parser->getDocument(), target);
    // New data is a new post to the server: its sends get a key of their own.
    setStringValue(u"sendKey", u"");
    // Only the pointer is kept, and copies of this object share it, so the parser must outlive
    // every use of getParser.
    parser_ = parser;
}

void PostInfo::remove() {
    // Kept outside the try block so that its failure is reported, unlike those of the instance
    // document's removal.
    requireOpen();
    try {
        const std::u16string instance = getInstanceId();
        FileMappingList cache;
        RegObj *found = nullptr;
        // The lookup serves only to learn whether the cache lists the document; the object it
        // returns is deleted unused.
        if (cache.find(instance, found)) {
            delete found;
            NamedStream(instance).remove();
        }
    } catch (const Exception &) {
        // No instance document, or it cannot be found: the post goes all the same.
    }
    // Comes last because the instance id is read from the post's own key, which this call removes.
    SourceInfo::remove();
}

} // namespace store
