// The synchronisation of one instance on quillxml.
#include "admin/quill/SyncClient.h"

#include "store/FileStream.h"
#include "store/InstanceInfo.h"
#include "store/Log.h"
#include "store/ReplaceFile.h"

#include <memory>
#include <vector>

namespace admin::quill {

SyncClient::SyncClient(store::InstanceInfo &record) : schedule_(record), record_(record) {}

bool SyncClient::fetch() {
    if (!schedule_.due())
        return false;
    if (!loadSyncDocument())
        return false;
    // The stored copy as it is; reading it never makes a cache record for a copy that is missing.
    std::unique_ptr<store::Stream> local(record_.getStream());
    auto *file = dynamic_cast<store::FileStream *>(local.get());
    if (!file)
        return false;
    localPath_ = file->getName();
    if (!local_.parse(*file))
        return false;
    schedule_.recordAttempt();
    return true;
}

std::optional<std::u16string> SyncClient::importResponse(Element *sync, bool &changed) {
    changed = false;
    Document *document = local_.document();
    // Every replacement is made ready first, so that an answer is applied whole or not at all.
    // Imported nodes that are never linked go with the local copy's context.
    std::vector<Node *> replacements;
    for (Node *child = sync->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getType() != LPX_ELEMENT_NODE)
            continue;
        Element *data = findElement(child, u"Data");
        if (!data)
            continue;
        if (!ServerDocument::isNamed(child, u"replace"))
            continue;
        const auto target = getFirstText(findElement(child, u"LocURI"));
        // Only a replace of the whole copy is understood; one aimed at a part of it changes nothing.
        if (target && !target->empty())
            continue;
        Element *content = getFirstElement(data);
        if (!content)
            return u"a replace carries no element";
        // The copy is found by its root element at every run: data of another name would leave a
        // copy that no later answer fits.
        if (!ServerDocument::isNamed(content, u"root"))
            return u"a replace carries the element " + ServerDocument::nameOf(content) + u", not root";
        Node *imported = document->importNode(content, 1);
        if (!imported)
            return u"a replace could not be copied into the local copy";
        replacements.push_back(imported);
    }
    if (replacements.empty())
        return std::nullopt;
    Node *root = findElement(document, u"root");
    if (!root)
        return u"the local copy has no root element";
    // Each replace takes the place of the whole copy in turn: the last one is what remains.
    for (Node *imported : replacements) {
        root->replaceChild(imported);
        root = imported;
    }
    changed = true;
    return std::nullopt;
}

bool SyncClient::saveLocalDocument() {
    const std::string markup = local_.print();
    return !markup.empty() && store::replaceFile(localPath_, markup.data(), markup.size(), 0644);
}

void SyncClient::dumpNode(const std::u16string &path, const ServerDocument &document) {
    try {
        const std::string markup = document.print();
        if (!markup.empty() && !store::replaceFile(path, markup.data(), markup.size(), 0600))
            store::Log::instance().write(4, u"SyncClient: " + path + u" could not be written");
    } catch (...) {
        store::Log::instance().write(4, u"SyncClient: " + path + u" could not be written");
    }
}

void SyncClient::dumpDocument() {
    const std::u16string path = SyncSchedule::dumpPath();
    if (!path.empty())
        dumpNode(path, local_);
}

void SyncClient::run() {
    try {
        if (!fetch()) {
            if (!response_.failure().empty() && !schedule_.url().empty())
                store::Log::instance().write(4, u"SyncClient: the answer for " + schedule_.url() +
                                                    u" was refused: " + response_.failure());
            else if (!local_.failure().empty())
                store::Log::instance().write(4, u"SyncClient: the local copy " + localPath_ +
                                                    u" cannot be read: " + local_.failure());
        } else if (Element *sync = findElement(response_.document(), u"sync")) {
            bool changed = false;
            auto refused = importResponse(sync, changed);
            if (!refused && changed && !saveLocalDocument())
                refused = u"the local copy could not be written";
            if (refused) {
                store::Log::instance().write(4, u"SyncClient: the answer for " + schedule_.url() +
                                                    u" was refused, the anchor stays: " + *refused);
            } else {
                // The answer's own Next: one inside the data is part of the data.
                if (auto anchor =
                        getFirstText(ServerDocument::findElement(response_.document(), u"Next", u"Data")))
                    schedule_.storeAnchor(*anchor);
                dumpDocument();
            }
        }
    } catch (...) {
        store::Log::instance().write(4, u"SyncClient: synchronising " + schedule_.url() + u" failed");
    }
    local_.release();
    response_.release();
}

} // namespace admin::quill
