// One synchronisation of one instance document, written once for both XML libraries the admin
// program builds on: when the instance is due (or forced) one GET of its synchronisation address; the
// answer's replace commands are applied to the local copy, which is saved through the store, and only
// then does the instance's anchor move on. An answer that cannot be applied whole, or whose anchor
// cannot be kept whole, is refused whole and logged: the copy stays as it was and the next answer is
// read afresh.
#pragma once

#include "admin/sync/SyncSchedule.h"
#include "store/apps/InstanceInfo.h"
#include "store/io/FileStream.h"
#include "store/log/Log.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace admin {

// Documents is a build's document layer with:
//   type Parser: a server document reader with Document *load(url), Document *parse(FileStream &),
//     failure() and release(), and the element search of ServerDocumentWalk as statics;
//   types Document, Node and Element;
//   static Node *importCopy(Document *, Element *): a deep copy for the document, or nullptr, and
//     IMPORT_REFUSED, why a replace is refused then;
//   static void discard(Node *): frees a copy that was never linked;
//   static void replace(Node *old, Node *copy): puts the copy in the old node's place and frees it;
//   static bool save(path, Document *): writes the local copy in place of its store file;
//   static void dump(path, Document *): the diagnostic dump, never throws.
template <class Documents> class InstanceSync {
public:
    using Parser = typename Documents::Parser;
    using Document = typename Documents::Document;
    using Node = typename Documents::Node;
    using Element = typename Documents::Element;

    // record is kept by the caller while the synchronisation lives.
    explicit InstanceSync(store::InstanceInfo &record) : schedule_(record), record_(record) {}

    // Synchronises the instance when it is due. Never throws; every failure is logged and leaves the
    // anchor where it was. Both documents are freed when it returns.
    void run() {
        try {
            if (!fetch())
                logFailedFetch();
            else if (Element *sync = Parser::findElement(response_, u"sync"))
                applyAnswer(sync);
        } catch (...) {
            store::Log::instance().write(store::LogLevel::DEBUG1,
                                         u"SyncClient: synchronising " + schedule_.url() + u" failed");
        }
        localParser_.release();
        responseParser_.release();
        local_ = response_ = nullptr;
    }

    // Due or forced, the answer fetched and parsed, the local copy parsed: true, and syncLastTime moves
    // to the time of the attempt. syncForce is cleared by every attempt.
    bool fetch() {
        if (!schedule_.due())
            return false;
        if (!loadResponse())
            return false;
        // The stored copy as it is; reading it never makes a cache record for a copy that is missing.
        std::unique_ptr<store::Stream> local(record_.getStream());
        auto *file = dynamic_cast<store::FileStream *>(local.get());
        if (!file)
            return false;
        localPath_ = file->getName();
        local_ = localParser_.parse(*file);
        if (!local_)
            return false;
        schedule_.recordAttempt();
        return true;
    }

    // The answer to a GET of the address; nullptr on any failure.
    Document *loadResponse() { return response_ = responseParser_.load(schedule_.url()); }

    // The address of the last fetch, with the anchor appended.
    const std::u16string &url() const { return schedule_.url(); }
    // The local copy after a fetch, or nullptr.
    Document *localDocument() const { return local_; }

private:
    void logFailedFetch() {
        if (!responseParser_.failure().empty() && !schedule_.url().empty())
            store::Log::instance().write(store::LogLevel::DEBUG1, u"SyncClient: the answer for " +
                                                                      schedule_.url() + u" was refused: " +
                                                                      responseParser_.failure());
        else if (!localParser_.failure().empty())
            store::Log::instance().write(store::LogLevel::DEBUG1, u"SyncClient: the local copy " +
                                                                      localPath_ + u" cannot be read: " +
                                                                      localParser_.failure());
    }

    void applyAnswer(Element *sync) {
        // The answer's own Next: one inside the data is part of the data. An anchor that cannot be
        // kept whole refuses the answer before anything of it is applied.
        const auto anchor = Parser::getFirstText(Parser::findElement(response_, u"Next", u"Data"));
        bool changed = false;
        auto refused = anchor ? schedule_.refusedAnchor(*anchor) : std::nullopt;
        if (!refused)
            refused = applyCommands(sync, changed);
        if (!refused && changed && !Documents::save(localPath_, local_))
            refused = u"the local copy could not be written";
        if (refused) {
            store::Log::instance().write(store::LogLevel::DEBUG1,
                                         u"SyncClient: the answer for " + schedule_.url() +
                                             u" was refused, the anchor stays: " + *refused);
            return;
        }
        if (anchor)
            schedule_.storeAnchor(*anchor);
        const std::u16string dump = SyncSchedule::dumpPath();
        if (!dump.empty())
            Documents::dump(dump, local_);
    }

    // Applies the sync element's replace commands to the local copy; why one cannot be applied
    // (nothing is applied then), or nothing. changed tells whether the copy was changed.
    std::optional<std::u16string> applyCommands(Element *sync, bool &changed) {
        changed = false;
        // Every replacement is made ready first, so that an answer is applied whole or not at all.
        std::vector<Node *> replacements;
        const auto refuse = [&](std::u16string why) {
            for (Node *node : replacements)
                Documents::discard(node);
            return std::optional<std::u16string>(std::move(why));
        };
        for (Node *child = sync->getFirstChild(); child; child = child->getNextSibling()) {
            // Other commands change nothing; a command without data is passed over.
            if (!Parser::isNamed(child, u"replace"))
                continue;
            Element *data = Parser::findElement(child, u"Data");
            if (!data)
                continue;
            const auto target = Parser::getFirstText(Parser::findElement(child, u"LocURI"));
            // Only a replace of the whole copy is understood; one aimed at a part of it changes nothing.
            if (target && !target->empty())
                continue;
            Element *content = Parser::getFirstElement(data);
            if (!content)
                return refuse(u"a replace carries no element");
            // The copy is found by its root element at every run: data of another name would leave a
            // copy that no later answer fits.
            if (!Parser::isNamed(content, u"root"))
                return refuse(u"a replace carries the element " + Parser::nameOf(content) + u", not root");
            Node *copy = Documents::importCopy(local_, content);
            if (!copy)
                return refuse(Documents::IMPORT_REFUSED);
            replacements.push_back(copy);
        }
        if (replacements.empty())
            return std::nullopt;
        Node *root = Parser::findElement(local_, u"root");
        if (!root)
            return refuse(u"the local copy has no root element");
        // Each replace takes the place of the whole copy in turn: the last one is what remains.
        for (Node *copy : replacements) {
            Documents::replace(root, copy);
            root = copy;
        }
        changed = true;
        return std::nullopt;
    }

    SyncSchedule schedule_;
    store::InstanceInfo &record_;
    Parser localParser_;
    Parser responseParser_;
    Document *local_ = nullptr;
    Document *response_ = nullptr;
    std::u16string localPath_;
};

} // namespace admin
