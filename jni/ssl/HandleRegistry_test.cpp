// The handle registry: ids checked by type, never reused, and objects kept alive for callers that
// still hold them when their id is removed.
#include "jni/ssl/HandleRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using fernssl::HandleRegistry;
using fernssl::HandleType;

// Walks one handle through its whole life: add, typed lookup, failed lookups, removal, and a fresh
// id afterwards. The registry is the process-wide one, so the test compares ids with each other
// and expects no fixed numbers.
TEST(HandleRegistryTest, IdsFindOnlyTheirOwnTypeAndAreNotReused) {
    HandleRegistry &registry = HandleRegistry::instance();
    auto object = std::make_shared<int>(42);
    std::uint32_t id = registry.add(object, HandleType::EncryptHolder);
    ASSERT_NE(0u, id);
    EXPECT_EQ(42, *registry.get<int>(id, HandleType::EncryptHolder));
    EXPECT_EQ(nullptr, registry.find(id, HandleType::DecryptHolder));
    EXPECT_EQ(nullptr, registry.remove(id, HandleType::RandomObject)) << "a wrong type removes nothing";
    EXPECT_EQ(nullptr, registry.find(0, HandleType::EncryptHolder));
    // Ids count up by one and nothing was added since, so id + 1000 has not been given out yet.
    EXPECT_EQ(nullptr, registry.find(id + 1000, HandleType::EncryptHolder));
    EXPECT_EQ(0u, registry.add(nullptr, HandleType::EncryptHolder));

    // Taken before the removal, so that after object.reset() this is the only owner left and the
    // 42 read below proves shared ownership.
    std::shared_ptr<int> held = registry.get<int>(id, HandleType::EncryptHolder);
    EXPECT_EQ(object, registry.take<int>(id, HandleType::EncryptHolder));
    EXPECT_EQ(nullptr, registry.find(id, HandleType::EncryptHolder)) << "a removed id finds nothing";
    object.reset();
    EXPECT_EQ(42, *held) << "a caller still holding the object keeps it alive";
    std::uint32_t next = registry.add(std::make_shared<int>(1), HandleType::EncryptHolder);
    EXPECT_GT(next, id) << "ids are not reused";
    registry.remove(next, HandleType::EncryptHolder);
}

// Eight threads make 2000 handles each, 16000 in all, through the single lock. Each stores its own
// number t, so an id that led to another thread's object would show a different value.
TEST(HandleRegistryTest, ManyThreadsAddFindAndRemove) {
    HandleRegistry &registry = HandleRegistry::instance();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&registry, &wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                std::uint32_t id = registry.add(std::make_shared<int>(t), HandleType::RandomObject);
                auto found = registry.get<int>(id, HandleType::RandomObject);
                // Failures are counted in an atomic and checked once after the joins.
                if (!found || *found != t || !registry.remove(id, HandleType::RandomObject))
                    ++wrong;
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
}

} // namespace
