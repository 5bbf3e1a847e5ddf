// The synchronisation of one instance.
#include "admin/SyncClient.h"

#include "platform/Text.h"
#include "store/AppInfo.h"
#include "store/AppList.h"
#include "store/Clock.h"
#include "store/FileStream.h"
#include "store/InstanceInfo.h"
#include "store/InstanceList.h"
#include "store/LocalPages.h"
#include "store/Log.h"
#include "store/NamedStream.h"
#include "store/PrettyXml.h"
#include "store/StreamFormatTarget.h"
#include "store/UniqueName.h"

#include <xercesc/framework/XMLFormatter.hpp>

#include <memory>
#include <vector>

using namespace xercesc;

namespace admin {

namespace {

bool isUrlSafe(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

SyncClient::SyncClient(store::InstanceInfo &record) : record_(record) {}

std::u16string SyncClient::encodeAnchor(const std::u16string &anchor) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : platform::toUtf8(anchor)) {
        if (isUrlSafe(c)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return platform::toUtf16(out);
}

DOMDocument *SyncClient::loadDocument() {
    return responseParser_.load(url_);
}

bool SyncClient::fetch() {
    try {
        url_ = record_.getSyncRef();
    } catch (...) {
        return false;
    }
    std::u16string anchor;
    try {
        anchor = record_.getStringValue(u"syncAnchor");
    } catch (...) {
        // No anchor recorded yet: the request goes without one.
    }
    if (url_.find(u"anchor=") != std::u16string::npos)
        url_ += encodeAnchor(anchor);
    const uint32_t now = store::Clock::current().seconds();

    int32_t force = 0;
    try {
        force = record_.getLongValue(u"syncForce");
        record_.setLongValue(u"syncForce", 0);
    } catch (...) {
        // A syncForce that cannot be read or cleared forces nothing; the due check decides.
    }
    if (force == 0) {
        const auto read = [&](const char16_t *name) -> uint64_t {
            try {
                return static_cast<uint32_t>(record_.getLongValue(name));
            } catch (...) {
                return 0;
            }
        };
        // Both read as unsigned and added in 64 bits: no interval or time overflows the sum.
        const uint64_t interval = read(u"syncTtl");
        const uint64_t last = read(u"syncLastTime");
        if (interval != 0 && now < last + interval)
            return false;
    }

    response_ = loadDocument();
    if (!response_)
        return false;
    // The stored copy as it is; reading it never makes a cache record for a copy that is missing.
    std::unique_ptr<store::Stream> local(record_.getStream());
    auto *file = dynamic_cast<store::FileStream *>(local.get());
    if (!file)
        return false;
    localPath_ = file->getName();
    localDocument_ = localParser_.parse(*file);
    if (!localDocument_)
        return false;
    try {
        record_.setLongValue(u"syncLastTime", static_cast<int32_t>(now));
    } catch (...) {
        store::Log::instance().write(4, u"SyncClient: syncLastTime of " + url_ + u" could not be recorded");
    }
    return true;
}

std::optional<std::u16string> SyncClient::applyCommands(DOMElement *sync, bool &changed) {
    changed = false;
    // Every replacement is made ready first, so that an answer is applied whole or not at all.
    std::vector<DOMNode *> replacements;
    const auto discard = [&] {
        for (DOMNode *node : replacements)
            node->release();
        replacements.clear();
    };
    for (DOMNode *child = sync->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE)
            continue;
        DOMElement *data = findElement(child, u"Data");
        if (!data)
            continue;
        if (!ServerDocumentParser::isNamed(child, u"replace"))
            continue;
        const auto target = getFirstText(findElement(child, u"LocURI"));
        // Only a replace of the whole copy is understood; one aimed at a part of it changes nothing.
        if (target && !target->empty())
            continue;
        DOMElement *content = ServerDocumentParser::getFirstElement(data);
        if (!content) {
            discard();
            return u"a replace carries no element";
        }
        // The copy is found by its root element at every run: data of another name would leave a
        // copy that no later answer fits.
        if (!ServerDocumentParser::isNamed(content, u"root")) {
            discard();
            return u"a replace carries the element " + std::u16string(content->getNodeName()) + u", not root";
        }
        DOMNode *imported = ServerDocumentParser::importExpanded(localDocument_, content);
        if (!imported) {
            discard();
            return u"a replace refers to an entity whose content is unknown";
        }
        replacements.push_back(imported);
    }
    if (replacements.empty())
        return std::nullopt;
    DOMElement *root = findElement(localDocument_, u"root");
    if (!root) {
        discard();
        return u"the local copy has no root element";
    }
    // Each replace takes the place of the whole copy in turn: the last one is what remains.
    for (DOMNode *imported : replacements) {
        root->getParentNode()->replaceChild(imported, root)->release();
        root = static_cast<DOMElement *>(imported);
    }
    changed = true;
    return std::nullopt;
}

bool SyncClient::saveLocalDocument() {
    return store::replaceXmlFile(localPath_, localDocument_, false, 0644);
}

void SyncClient::run() {
    try {
        if (!fetch()) {
            if (!responseParser_.failure().empty() && !url_.empty())
                store::Log::instance().write(4, u"SyncClient: the answer for " + url_ + u" was refused: " +
                                                    responseParser_.failure());
            else if (!localParser_.failure().empty())
                store::Log::instance().write(4, u"SyncClient: the local copy " + localPath_ +
                                                    u" cannot be read: " + localParser_.failure());
            return;
        }
        DOMElement *sync = findElement(response_, u"sync");
        if (!sync)
            return;
        bool changed = false;
        auto refused = applyCommands(sync, changed);
        if (!refused && changed && !saveLocalDocument())
            refused = u"the local copy could not be written";
        if (refused) {
            store::Log::instance().write(4, u"SyncClient: the answer for " + url_ +
                                                u" was refused, the anchor stays: " + *refused);
            return;
        }
        // The answer's own Next: one inside the data is part of the data.
        if (auto anchor = getFirstText(ServerDocumentParser::findElement(response_, u"Next", u"Data"))) {
            try {
                record_.setStringValue(u"syncAnchor", *anchor);
            } catch (...) {
                store::Log::instance().write(4, u"SyncClient: the new anchor of " + url_ +
                                                    u" could not be recorded");
            }
        }
        uint32_t dump = 0;
        try {
            store::Registry key(platform::HKEY_LOCAL_MACHINE, KEY);
            dump = static_cast<uint32_t>(key.readLong(u"debugDump"));
        } catch (...) {
            // No debugDump value: no dump.
        }
        if (dump != 0)
            writeDocument(store::getInstallPath(true) + u"store/" + DUMP_FILE, localDocument_);
    } catch (...) {
        store::Log::instance().write(4, u"SyncClient: synchronising " + url_ + u" failed");
    }
}

void SyncClient::writeDocument(const std::u16string &path, DOMDocument *document) {
    try {
        if (document)
            store::replaceXmlFile(path, document, true, 0600);
    } catch (...) {
        store::Log::instance().write(4, u"SyncClient: " + path + u" could not be written");
    }
}

bool SyncClient::forceSync(std::u16string path) {
    const size_t slash = path.find(u'/');
    if (slash == std::u16string::npos)
        return false;
    const std::u16string appName = path.substr(0, slash);
    const size_t end = path.find(u'/', slash + 1);
    const std::u16string instanceName =
        path.substr(slash + 1, end == std::u16string::npos ? end : end - slash - 1);
    if (appName.empty() || instanceName.empty())
        return false;
    try {
        store::AppList apps;
        store::RegObj *found = nullptr;
        if (!apps.find(appName, found))
            return false;
        std::unique_ptr<store::RegObj> app(found);
        std::unique_ptr<store::InstanceList> instances(static_cast<store::AppInfo &>(*app).getInstanceList());
        instances->reset();
        while (instances->hasNext()) {
            std::unique_ptr<store::RegObj> instance(instances->next());
            std::u16string name;
            try {
                name = instance->getName();
            } catch (...) {
                name = u"No name";
            }
            if (name == instanceName) {
                instance->setLongValue(u"syncForce", 1);
                return true;
            }
        }
    } catch (...) {
        store::Log::instance().write(4,
                                     u"SyncClient: the application list could not be read to force " + path);
    }
    return false;
}

} // namespace admin
