// Identifiers, reference counting and interface lookup, class factories and the module's lock count.
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Module.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <thread>

using namespace platform::com;

namespace {

struct IFirst : IUnknown {
    static constexpr Guid IID = Guid::parse("{11111111-0000-0000-0000-000000000001}");
    using Base = IUnknown;
    virtual int first() = 0;

protected:
    ~IFirst() = default;
};

// Extends IFirst, as IInternetProtocol extends IInternetProtocolRoot.
struct IFirstMore : IFirst {
    static constexpr Guid IID = Guid::parse("{11111111-0000-0000-0000-000000000002}");
    using Base = IFirst;
    virtual int more() = 0;

protected:
    ~IFirstMore() = default;
};

struct ISecond : IUnknown {
    static constexpr Guid IID = Guid::parse("{11111111-0000-0000-0000-000000000003}");
    using Base = IUnknown;
    virtual int second() = 0;

protected:
    ~ISecond() = default;
};

class Thing final : public Object<IFirstMore, ISecond> {
public:
    explicit Thing(bool *destroyed = nullptr) : destroyed_(destroyed) {}
    ~Thing() override {
        if (destroyed_)
            *destroyed_ = true;
    }
    int first() override { return 1; }
    int more() override { return 2; }
    int second() override { return 3; }

private:
    bool *destroyed_;
};

TEST(GuidTest, ParsesTheBracedFormAndWritesItBackInUpperCase) {
    constexpr Guid g = Guid::parse("{6fbb0196-5328-4895-8F58-4B4427996B56}");
    EXPECT_EQ(g.data1, 0x6FBB0196u);
    EXPECT_EQ(g.data2, 0x5328u);
    EXPECT_EQ(g.data4[0], 0x8Fu);
    EXPECT_EQ(g.data4[7], 0x56u);
    EXPECT_EQ(g.toString(), u"{6FBB0196-5328-4895-8F58-4B4427996B56}");
    EXPECT_EQ(Guid::fromString(g.toString()), g);
}

TEST(GuidTest, RefusesTextThatIsNotTheBracedForm) {
    for (const char16_t *text :
         {u"", u"6FBB0196-5328-4895-8F58-4B4427996B56", u"{6FBB0196-5328-4895-8F58-4B4427996B5}",
          u"{6FBB0196-5328-4895-8F58-4B4427996B566}", u"{6FBB0196+5328-4895-8F58-4B4427996B56}",
          u"{6FBB0196-5328-4895-8F58-4B4427996BZ6}", u"{6FBB0196-5328-4895-8F58\u00e94B4427996B5}"})
        EXPECT_FALSE(Guid::fromString(text));
}

TEST(ObjectTest, AnswersItsInterfacesTheirBasesAndOneIdentity) {
    bool destroyed = false;
    {
        ComPtr<Thing> thing = makeObject<Thing>(&destroyed);
        ComPtr<IFirst> first = thing.as<IFirst>();
        ComPtr<IFirstMore> more = thing.as<IFirstMore>();
        ComPtr<ISecond> second = thing.as<ISecond>();
        ASSERT_TRUE(first && more && second);
        EXPECT_EQ(first->first() + more->more() + second->second(), 6);
        EXPECT_EQ(first.as<IUnknown>().get(), second.as<IUnknown>().get());
        EXPECT_FALSE(thing.as<IDispatch>());
        void *none = reinterpret_cast<void *>(1);
        EXPECT_EQ(thing->QueryInterface(IDispatch::IID, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(thing->QueryInterface(IFirst::IID, nullptr), E_POINTER);
        // thing, first, more, second and the two identities asked for above (released again).
        EXPECT_EQ(thing->AddRef(), 5u);
        EXPECT_EQ(thing->Release(), 4u);
    }
    EXPECT_TRUE(destroyed);
}

TEST(ObjectTest, LiveObjectsHoldTheModuleLock) {
    const long before = ModuleLock::current();
    {
        ComPtr<Thing> thing = makeObject<Thing>();
        EXPECT_EQ(ModuleLock::current(), before + 1);
    }
    EXPECT_EQ(ModuleLock::current(), before);
}

const Guid THING_CLSID = Guid::parse("{11111111-0000-0000-0000-0000000000AA}");
const Guid LISTED_CLSID = Guid::parse("{11111111-0000-0000-0000-0000000000BB}");

Module thingModule() {
    return Module({}, {{THING_CLSID, creatorOf<Thing>(), {}}, {LISTED_CLSID, nullptr, {}}});
}

TEST(ModuleTest, FactoriesCreateObjectsAndRefuseAggregation) {
    Module module = thingModule();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.getClassObject(THING_CLSID, IClassFactory::IID, factory.put()), S_OK);
    ComPtr<ISecond> second;
    ASSERT_EQ(factory->CreateInstance(nullptr, ISecond::IID, second.put()), S_OK);
    EXPECT_EQ(second->second(), 3);

    ComPtr<ISecond> aggregated;
    EXPECT_EQ(factory->CreateInstance(second.get(), ISecond::IID, aggregated.put()), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(aggregated);
    // An interface the class lacks: the new object goes again at once.
    const long live = ModuleLock::current();
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(factory->CreateInstance(nullptr, IDispatch::IID, dispatch.put()), E_NOINTERFACE);
    EXPECT_EQ(ModuleLock::current(), live);
}

TEST(ModuleTest, UnknownAndUnservedClassesAreNotAvailable) {
    Module module = thingModule();
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(module.getClassObject(LISTED_CLSID, IClassFactory::IID, factory.put()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(module.getClassObject(IFirst::IID, IClassFactory::IID, factory.put()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(factory);
}

TEST(ModuleTest, CanUnloadOnlyWithoutObjectsAndLocks) {
    Module module = thingModule();
    ASSERT_EQ(Module::canUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.getClassObject(THING_CLSID, IClassFactory::IID, factory.put()), S_OK);
    EXPECT_EQ(Module::canUnloadNow(), S_FALSE);
    factory->LockServer(true);
    factory.reset();
    EXPECT_EQ(Module::canUnloadNow(), S_FALSE);
    ASSERT_EQ(module.getClassObject(THING_CLSID, IClassFactory::IID, factory.put()), S_OK);
    factory->LockServer(false);
    factory.reset();
    EXPECT_EQ(Module::canUnloadNow(), S_OK);
}

TEST(ActivationTest, ProcessClassObjectsComeFirstAndUnregisteredClassesFail) {
    testsupport::TempRegistry registry;
    ComPtr<IClassFactory> factory = makeObject<ClassFactory>(creatorOf<Thing>());
    const uint32_t cookie = registerClassObject(THING_CLSID, factory.get());
    ComPtr<IFirst> first;
    const ServerLibrary *library = reinterpret_cast<const ServerLibrary *>(1);
    EXPECT_EQ(createInstance(THING_CLSID, IFirst::IID, first.put(), &library), S_OK);
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(first->first(), 1);
    revokeClassObject(cookie);
    // Not registered anywhere now (the test's registry has no CLSID key for it).
    ComPtr<IFirst> again;
    EXPECT_EQ(createInstance(THING_CLSID, IFirst::IID, again.put()), REGDB_E_CLASSNOTREG);
}

TEST(ApartmentTest, OnlyItsOwnThreadPasses) {
    Apartment apartment;
    EXPECT_EQ(apartment.check(), S_OK);
    HRESULT other = S_OK;
    std::thread([&] { other = apartment.check(); }).join();
    EXPECT_EQ(other, RPC_E_WRONG_THREAD);
}

TEST(DispatchTest, NamesMapToTheirIdentifiersWithoutCase) {
    const InterfaceInfo events{
        u"IEvents", IFirst::IID, u"", {{u"process", 1, u"", {}}, {u"processHint", 2, u"", {}}}};
    int32_t id = 0;
    EXPECT_EQ(dispatchIdOf(events, u"PROCESSHINT", &id), S_OK);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(dispatchIdOf(events, u"processHin", &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(resultName(DISP_E_UNKNOWNNAME), "DISP_E_UNKNOWNNAME");
    EXPECT_EQ(resultName(static_cast<HRESULT>(0x800C0008)), "0x800C0008");
}

} // namespace
