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

SyncClient::SyncClient(store::InstanceInfo &record) : schedule_(record), record_(record) {}

DOMDocument *SyncClient::loadDocument() {
    return responseParser_.load(schedule_.url());
}

bool SyncClient::fetch() {
    if (!schedule_.due())
        return false;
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
    schedule_.recordAttempt();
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
            if (!responseParser_.failure().empty() && !schedule_.url().empty())
                store::Log::instance().write(4, u"SyncClient: the answer for " + schedule_.url() +
                                                    u" was refused: " + responseParser_.failure());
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
            store::Log::instance().write(4, u"SyncClient: the answer for " + schedule_.url() +
                                                u" was refused, the anchor stays: " + *refused);
            return;
        }
        // The answer's own Next: one inside the data is part of the data.
        if (auto anchor = getFirstText(ServerDocumentParser::findElement(response_, u"Next", u"Data")))
            schedule_.storeAnchor(*anchor);
        const std::u16string dump = SyncSchedule::dumpPath();
        if (!dump.empty())
            writeDocument(dump, localDocument_);
    } catch (...) {
        store::Log::instance().write(4, u"SyncClient: synchronising " + schedule_.url() + u" failed");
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

} // namespace admin
