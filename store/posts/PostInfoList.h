// The post queue: the key PostList under the system's root, one entry per post named "p" followed
// by a unique part.
#pragma once

#include "store/posts/PostInfo.h"
#include "store/registry/SequenceList.h"

namespace store {

class PostInfoList : public SequenceList {
public:
    // The name new posts are added with; the list appends the unique part.
    static constexpr const char16_t *ENTRY_PREFIX = u"p";

    PostInfoList() : SequenceList(std::u16string(REGISTRY_ROOT), u"PostList") {}

    std::u16string getListName() override { return u"postlist"; }
    RegObj *createItem(const std::u16string &parentPath, const std::u16string &name, bool create) override {
        return new PostInfo(parentPath, name, create);
    }
};

} // namespace store
