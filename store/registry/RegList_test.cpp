/*
 * Runs the registry lists against a temporary registry, using one list whose entries keep the name
 * given to add and one that makes up its own names. What a list reports is compared with the
 * sub-keys read straight from the registry, so a key made or left behind unnoticed shows up. Walks
 * are disturbed on purpose, by the same list or by a second one on the same key, to check that the
 * position stays right. Records from add, next and find belong to the caller, so they are deleted
 * or put in a unique_ptr.
 */
#include "store/apps/FormList.h"
#include "store/apps/ResourceList.h"
#include "store/base/Clock.h"
#include "store/base/Exception.h"

#include "platform/Text.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace store;

const std::u16string kApp = u"Software\\Tarvex\\Xforms\\AppList\\app";

std::vector<std::u16string> subKeys(const std::u16string &path) {
    // Opened without creating, so asking about a missing key throws instead of making it.
    Registry key(platform::HKEY_LOCAL_MACHINE, path, false);
    std::vector<std::u16string> names;
    std::u16string name;
    for (uint32_t i = 0;; ++i) {
        try {
            key.enumKey(i, name);
        } catch (const RegistryException &) {
            // The enumeration has no count to ask for: the exception past the last index is the
            // normal end.
            return names;
        }
        names.push_back(name);
    }
}

// Gives the code of a RegListException, 100 for no entry and 101 for a list that is not open, or
// -1 when nothing was thrown. Other exception types pass through and fail the test.
int32_t listError(const std::function<void()> &operation) {
    try {
        operation();
    } catch (const RegListException &e) {
        return e.getCode();
    }
    return -1;
}

class RegListTest : public ::testing::Test {
protected:
    // The owner key must exist first, because RegList::open opens the parent without creating it
    // and throws when it is missing.
    void SetUp() override { Registry app(platform::HKEY_LOCAL_MACHINE, kApp, true); }
    // The names a walk visits, removing those the predicate picks as it goes.
    std::vector<std::u16string> walk(RegList &list,
                                     const std::function<void(const std::u16string &)> &visit) {
        std::vector<std::u16string> seen;
        list.reset();
        while (list.hasNext()) {
            std::unique_ptr<RegObj> record(list.next());
            // The name is copied before visit runs, since visit may delete the very key it is read
            // from.
            seen.push_back(record->getName());
            visit(seen.back());
        }
        return seen;
    }
    // As a member it is in place before SetUp writes the owner key, and it outlives the lists
    // local to a test body.
    testsupport::TempRegistry registry;
};

TEST_F(RegListTest, EmptyListHasNoEntries) {
    FormList forms(kApp);
    forms.reset();
    EXPECT_FALSE(forms.hasNext());
    EXPECT_EQ(listError([&] { delete forms.next(); }), 100);
    EXPECT_EQ(forms.getListName(), u"forms");
    EXPECT_EQ(forms.getPath(), kApp + u"\\FormList");
}

TEST_F(RegListTest, FindCreatesNothingAndAddOpensAnExistingEntry) {
    FormList forms(kApp);
    RegObj *found = nullptr;
    EXPECT_FALSE(forms.find(u"f", found));
    EXPECT_TRUE(subKeys(forms.getPath()).empty());
    std::unique_ptr<RegObj> added(forms.add(u"f"));
    EXPECT_TRUE(added->isCreated());
    // Key names match regardless of case, so "F" opens the key made as "f", and the enumeration
    // below still shows the first spelling.
    std::unique_ptr<RegObj> again(forms.add(u"F"));
    EXPECT_FALSE(again->isCreated());
    EXPECT_EQ(subKeys(forms.getPath()), std::vector<std::u16string>{u"f"});
    ASSERT_TRUE(forms.find(u"f", found));
    std::unique_ptr<RegObj> owned(found);
    EXPECT_EQ(owned->getTypeName(), u"form");
    // A name holding "\" cannot reach a record below another entry.
    Registry deeper(platform::HKEY_LOCAL_MACHINE, forms.getPath() + u"\\f\\child", true);
    // The key f\child does exist here, so only the isValidName check, made before anything is
    // opened, can give false.
    EXPECT_FALSE(forms.find(u"f\\child", found));
}

TEST_F(RegListTest, ResourceNamesAreUniqueWithinOneTickAndCounted) {
    struct FixedClock : Clock {
        uint32_t seconds() const override { return 1071234567; }
        uint32_t ticks() const override { return 424242; }
    } clock;
    // With time standing still, only the counter can keep two names apart.
    Clock::install(&clock);
    ResourceList resources(kApp);
    Registry listKey(platform::HKEY_LOCAL_MACHINE, resources.getPath(), false);
    EXPECT_EQ(listKey.readLong(u"sequence"), 0);
    std::unique_ptr<RegObj> a(resources.add(u"r"));
    std::unique_ptr<RegObj> b(resources.add(u"r"));
    Clock::install(nullptr);
    EXPECT_NE(a->getName(), b->getName());
    // The names differ in their last four characters alone, which hold the count.
    EXPECT_EQ(a->getName().substr(0, a->getName().size() - 4),
              b->getName().substr(0, b->getName().size() - 4));
    EXPECT_EQ(listKey.readLong(u"sequence"), 2);
    EXPECT_EQ(resources.getListName(), u"resources");
}

TEST_F(RegListTest, AnEntryMadeElsewhereUnderTheNextNameIsNotShared) {
    struct FixedClock : Clock {
        uint32_t seconds() const override { return 1071234567; }
        uint32_t ticks() const override { return 77; }
    } clock;
    Clock::install(&clock);
    ResourceList resources(kApp);
    std::unique_ptr<RegObj> first(resources.add(u"r"));
    // Under the fixed clock the next name repeats all but the count, so putting 0001 in the last
    // four places foretells it.
    std::u16string next = first->getName();
    next.replace(next.size() - 4, 4, u"0001");
    // Another program took the name this one would make next.
    Registry other(platform::HKEY_LOCAL_MACHINE, resources.getPath() + u"\\" + next, true);
    std::unique_ptr<RegObj> second(resources.add(u"r"));
    Clock::install(nullptr);
    // Being created shows that add moved on to a free name; opening the taken key would have given
    // false.
    EXPECT_TRUE(second->isCreated());
    EXPECT_NE(second->getName(), next);
    EXPECT_EQ(subKeys(resources.getPath()).size(), 3u);
}

TEST_F(RegListTest, RemovingDuringAWalkVisitsEveryEntryOnce) {
    FormList forms(kApp);
    for (auto name : {u"a", u"b", u"c", u"d", u"e"})
        delete forms.add(name);
    // Removing the current entry, and removing one not yet visited.
    auto seen = walk(forms, [&](const std::u16string &name) {
        // The current entry b goes from position 1 and c moves up into it, so the index drops to 0
        // and the next step reads c.
        if (name == u"b")
            forms.removeItem(u"b");
        // Removing e leaves c at the current position, so the index must stay; moving it back
        // would visit c twice.
        if (name == u"c")
            forms.removeItem(u"e");
        // With a gone, d moves from position 2 to 1 and the index follows it, so the walk ends
        // instead of skipping or repeating.
        if (name == u"d")
            forms.removeItem(u"a");
    });
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
    EXPECT_EQ(subKeys(forms.getPath()), (std::vector<std::u16string>{u"c", u"d"}));
}

TEST_F(RegListTest, AnEntryRemovedElsewhereDuringAWalkIsNotBroughtBack) {
    FormList forms(kApp);
    for (auto name : {u"a", u"b", u"c"})
        delete forms.add(name);
    // A second list object has its own index, so the walk in forms is not told of the removal; it
    // stays at 0 and finds c at position 1.
    FormList other(kApp);
    auto seen = walk(forms, [&](const std::u16string &name) {
        if (name == u"a")
            other.removeItem(u"b");
    });
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"a", u"c"}));
    EXPECT_EQ(subKeys(forms.getPath()), (std::vector<std::u16string>{u"a", u"c"}));
}

TEST_F(RegListTest, TheLastEntriesRemovedElsewhereAsTheWalkReachesThemEndTheWalk) {
    // Another program removes the last entries after the walk saw that one followed, before it
    // opens it: the walk ends, where hasNext() followed by next() fails.
    struct RacedList : FormList {
        using FormList::FormList;
        // recordAt calls this after it has read the name b, so the removal falls between the
        // enumeration and the opening. The inner list is a plain FormList, which keeps the
        // override from calling itself. While the entries are being added, the removals find
        // nothing to remove.
        RegObj *createItem(const std::u16string &parent, const std::u16string &name, bool create) override {
            if (name == u"b") {
                FormList other(kApp);
                other.removeItem(u"b");
                other.removeItem(u"c");
            }
            return FormList::createItem(parent, name, create);
        }
    };
    for (const bool checkFirst : {false, true}) {
        SCOPED_TRACE(checkFirst ? "hasNext, then next" : "nextIfAny");
        RacedList forms(kApp);
        for (auto name : {u"a", u"b", u"c"})
            delete forms.add(name);
        forms.reset();
        std::unique_ptr<RegObj> first(forms.nextIfAny());
        ASSERT_TRUE(first);
        EXPECT_EQ(first->getName(), u"a");
        if (checkFirst) {
            // hasNext only enumerates and never calls createItem, so b and c are still there; next
            // then sets off their removal and has no record to return.
            EXPECT_TRUE(forms.hasNext());
            EXPECT_EQ(listError([&] { delete forms.next(); }), 100);
        } else {
            EXPECT_EQ(forms.nextIfAny(), nullptr);
            // Asked again because nextIfAny moves the index only when it has a record, so the end
            // stays the end.
            EXPECT_EQ(forms.nextIfAny(), nullptr);
        }
        // Only a is left by now; clearing it lets the second round start from an empty list.
        forms.removeAll();
    }
}

TEST_F(RegListTest, RemoveAllEmptiesTheListAndResetsTheSequence) {
    ResourceList resources(kApp);
    for (int i = 0; i < 3; ++i)
        delete resources.add(u"r");
    resources.removeAll();
    EXPECT_TRUE(subKeys(resources.getPath()).empty());
    Registry listKey(platform::HKEY_LOCAL_MACHINE, resources.getPath(), false);
    // The count is back at the value a new list has, so removing the entries alone would not be
    // enough.
    EXPECT_EQ(listKey.readLong(u"sequence"), 0);
}

TEST_F(RegListTest, RemoveAllEndsWhenAnEntryCannotBeRemoved) {
    FormList forms(kApp);
    for (auto name : {u"a", u"b", u"c"})
        delete forms.add(name);
    // A key with a sub-key of its own cannot be deleted.
    Registry stuck(platform::HKEY_LOCAL_MACHINE, forms.getPath() + u"\\b\\child", true);
    try {
        // a is deleted, b fails and is stepped over, then c is deleted at position 1; the failure
        // on b is thrown only after that.
        forms.removeAll();
        FAIL() << "the failure was not reported";
    } catch (const RegistryException &e) {
        EXPECT_EQ(e.getCode(), 105);
    }
    EXPECT_EQ(subKeys(forms.getPath()), std::vector<std::u16string>{u"b"});
    // destroy empties the list first, so the same failure stops it before the list key is deleted.
    EXPECT_THROW(forms.destroy(), RegistryException);
    EXPECT_EQ(subKeys(kApp), std::vector<std::u16string>{u"FormList"});
}

TEST_F(RegListTest, DestroyDeletesTheListKeyAndClosesTheList) {
    FormList forms(kApp);
    delete forms.add(u"a");
    forms.destroy();
    EXPECT_TRUE(subKeys(kApp).empty());
    RegObj *found = nullptr;
    EXPECT_EQ(listError([&] { forms.hasNext(); }), 101);
    EXPECT_EQ(listError([&] { delete forms.add(u"x"); }), 101);
    EXPECT_EQ(listError([&] { forms.find(u"a", found); }), 101);
    EXPECT_EQ(listError([&] { delete forms.next(); }), 101);
    // The calls above fail in requireOpen, before any key is opened, so none of them brings the
    // list key back.
    EXPECT_TRUE(subKeys(kApp).empty());
}

TEST_F(RegListTest, AListOfARemovedOwnerIsNotMadeAgain) {
    Registry apps(platform::HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Xforms\\AppList", false);
    // This works because the owner has no sub-keys yet; a list opened earlier would have put one
    // below it.
    apps.deleteKey(u"app");
    EXPECT_THROW(FormList forms(kApp), RegistryException);
    EXPECT_TRUE(subKeys(u"Software\\Tarvex\\Xforms\\AppList").empty());
}

} // namespace
