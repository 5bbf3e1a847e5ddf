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

// The protected destructor in each of these interfaces stops callers from deleting through an
// interface pointer; an object ends only through Release.
struct IFirst : IUnknown {
    static constexpr Guid IID = Guid::parse("{11111111-0000-0000-0000-000000000001}");
    using Base = IUnknown;
    virtual int first() = 0;

protected:
    ~IFirst() = default;
};

// Extends IFirst, as IInternetProtocol extends IInternetProtocolRoot.
struct IFirstMore : IFirst {
    // Thing lists this interface but not IFirst, so asking it for IFirst checks that inherited
    // interfaces are answered too.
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

// Its three methods return different numbers, so a call that lands in the wrong interface shows up
// as a wrong value.
class Thing final : public Object<IFirstMore, ISecond> {
public:
    // The flag is written by the destructor, so it must outlive the object. Null means nobody
    // wants to know.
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
    // Being constexpr, this parse runs in the compiler. The mixed-case input shows that letter
    // case does not affect the value, while toString writes capitals.
    constexpr Guid g = Guid::parse("{6fbb0196-5328-4895-8F58-4B4427996B56}");
    EXPECT_EQ(g.data1, 0x6FBB0196u);
    EXPECT_EQ(g.data2, 0x5328u);
    EXPECT_EQ(g.data4[0], 0x8Fu);
    EXPECT_EQ(g.data4[7], 0x56u);
    EXPECT_EQ(g.toString(), u"{6FBB0196-5328-4895-8F58-4B4427996B56}");
    EXPECT_EQ(Guid::fromString(g.toString()), g);
}

TEST(GuidTest, RefusesTextThatIsNotTheBracedForm) {
    // In turn: empty, no braces, one digit short, one digit too many, a plus for a dash, and a
    // letter that is no hex digit. The last has an accented letter for a dash and one digit fewer:
    // 37 UTF-16 units, but 38 bytes in UTF-8, the length of a valid identifier.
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
        // Thing inherits IUnknown twice, through IFirstMore and through ISecond, yet both routes
        // must give the same pointer, because callers compare identities that way.
        EXPECT_EQ(first.as<IUnknown>().get(), second.as<IUnknown>().get());
        EXPECT_FALSE(thing.as<IDispatch>());
        // Starts as a non-null value, so the check below proves that a failed query writes null
        // instead of leaving the pointer alone.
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
    // The count covers the whole process, so only the difference from this starting value is
    // tested.
    const long before = ModuleLock::current();
    {
        ComPtr<Thing> thing = makeObject<Thing>();
        EXPECT_EQ(ModuleLock::current(), before + 1);
    }
    EXPECT_EQ(ModuleLock::current(), before);
}

const Guid THING_CLSID = Guid::parse("{11111111-0000-0000-0000-0000000000AA}");
const Guid LISTED_CLSID = Guid::parse("{11111111-0000-0000-0000-0000000000BB}");

// The second class is listed with a null creator: the module knows its identifier but cannot make
// it.
Module thingModule() {
    return Module({}, {{THING_CLSID, creatorOf<Thing>(), {}}, {LISTED_CLSID, nullptr, {}}});
}

TEST(ModuleTest, FactoriesCreateObjects) {
    Module module = thingModule();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.getClassObject(THING_CLSID, IClassFactory::IID, factory.put()), S_OK);
    ComPtr<ISecond> second;
    ASSERT_EQ(factory->CreateInstance(nullptr, ISecond::IID, second.put()), S_OK);
    EXPECT_EQ(second->second(), 3);

    // An interface the class lacks: the new object goes again at once.
    const long live = ModuleLock::current();
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(factory->CreateInstance(nullptr, IDispatch::IID, dispatch.put()), E_NOINTERFACE);
    EXPECT_EQ(ModuleLock::current(), live);
}

// An object that offers ISecond through a Thing it aggregates, and IFirst of its own.
class Outer final : public Object<IFirst> {
public:
    HRESULT QueryInterface(const Guid &iid, void **object) override {
        // Only ISecond is passed on to the part. Every other query, IUnknown included, is answered
        // by the outer object itself; forwarding IUnknown as well would give the pair two
        // identities.
        if (iid == ISecond::IID && inner)
            return inner->QueryInterface(iid, object);
        return Object<IFirst>::QueryInterface(iid, object);
    }
    int first() override { return 10; }
    // Goes through IFirst to reach the IUnknown pointer that a query for IUnknown also returns;
    // the test compares the two.
    IUnknown *identity() { return static_cast<IFirst *>(this); }

    // Holds the part's inner unknown, whose count is separate from the outer object's. It is
    // released together with the outer object, and that ends the part.
    ComPtr<IUnknown> inner;
};

TEST(ModuleTest, AFactoryMakesPartsOfAnOuterObject) {
    bool destroyed = false;
    ComPtr<IClassFactory> factory =
        makeObject<ClassFactory>([&](IUnknown *outer, const Guid &iid, void **object) {
            // destroyed is captured by reference, so it is declared before the factory and
            // outlives every part made here.
            return createObject<Thing>(outer, iid, object, &destroyed);
        });
    const long before = ModuleLock::current();
    {
        ComPtr<Outer> outer = makeObject<Outer>();
        ComPtr<ISecond> refused;
        EXPECT_EQ(factory->CreateInstance(outer->identity(), ISecond::IID, refused.put()),
                  CLASS_E_NOAGGREGATION)
            << "a part is asked for its inner unknown alone";
        EXPECT_FALSE(refused);
        ASSERT_EQ(factory->CreateInstance(outer->identity(), IUnknown::IID, outer->inner.put()), S_OK);
        ASSERT_TRUE(outer->inner);
        // The two must differ: if the part handed back the outer object's own unknown, the outer
        // object would hold a reference to itself and never be destroyed.
        EXPECT_NE(outer->inner.get(), outer->identity());

        // The query runs through Outer::QueryInterface to the inner unknown, which returns the
        // part's ISecond.
        ComPtr<ISecond> second = outer.as<ISecond>();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->second(), 3);
        // Thing has an IFirst of its own that returns 1, so the 10 below proves that the query
        // went to the outer object.
        ComPtr<IFirst> first = second.as<IFirst>();
        ASSERT_TRUE(first) << "the part leads back to the outer object's interfaces";
        EXPECT_EQ(first->first(), 10);
        EXPECT_EQ(second.as<IUnknown>().get(), outer->identity()) << "one identity: the outer object's";
        EXPECT_FALSE(second.as<IFirstMore>())
            << "the outer object does not offer the part's other interfaces";

        // References through the part count on the outer object.
        const uint32_t counted = outer->AddRef();
        // outer, second and first hold three references, so counted is 4 and this call gives 5.
        // Both are released again below to restore the balance.
        EXPECT_EQ(second->AddRef(), counted + 1);
        second->Release();
        outer->Release();
        EXPECT_EQ(outer->inner->AddRef(), 2u) << "the inner unknown counts only the outer object's hold";
        outer->inner->Release();
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed) << "the part goes with its outer object";
    EXPECT_EQ(ModuleLock::current(), before);
}

TEST(ModuleTest, UnknownAndUnservedClassesAreNotAvailable) {
    Module module = thingModule();
    ComPtr<IClassFactory> factory;
    // The two refusals differ in cause: the first class is listed without a creator, the second
    // identifier is an interface's and is not listed at all. Both give the same result.
    EXPECT_EQ(module.getClassObject(LISTED_CLSID, IClassFactory::IID, factory.put()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(module.getClassObject(IFirst::IID, IClassFactory::IID, factory.put()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(factory);
}

TEST(ModuleTest, CanUnloadOnlyWithoutObjectsAndLocks) {
    Module module = thingModule();
    // The count is shared by the whole process, so this also requires that earlier tests left no
    // object or lock behind.
    ASSERT_EQ(Module::canUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.getClassObject(THING_CLSID, IClassFactory::IID, factory.put()), S_OK);
    // No Thing exists yet; the factory alone is enough to keep the module loaded.
    EXPECT_EQ(Module::canUnloadNow(), S_FALSE);
    // The server lock outlasts the factory that took it, so dropping the factory on the next line
    // does not make the module unloadable.
    factory->LockServer(true);
    factory.reset();
    EXPECT_EQ(Module::canUnloadNow(), S_FALSE);
    ASSERT_EQ(module.getClassObject(THING_CLSID, IClassFactory::IID, factory.put()), S_OK);
    // A different factory object undoes the lock, which shows that locks are counted for the
    // module and not for each factory.
    factory->LockServer(false);
    factory.reset();
    EXPECT_EQ(Module::canUnloadNow(), S_OK);
}

TEST(ActivationTest, ProcessClassObjectsComeFirstAndUnregisteredClassesFail) {
    testsupport::TempRegistry registry;
    ComPtr<IClassFactory> factory = makeObject<ClassFactory>(creatorOf<Thing>());
    const uint32_t cookie = registerClassObject(THING_CLSID, factory.get());
    ComPtr<IFirst> first;
    // A non-null start value, never dereferenced, makes the null check below prove that the lookup
    // wrote to it.
    const ServerLibrary *library = reinterpret_cast<const ServerLibrary *>(1);
    EXPECT_EQ(createInstance(THING_CLSID, IFirst::IID, first.put(), &library), S_OK);
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(first->first(), 1);
    // Revoking affects only later lookups; first keeps its object.
    revokeClassObject(cookie);
    // Not registered anywhere now (the test's registry has no CLSID key for it).
    ComPtr<IFirst> again;
    EXPECT_EQ(createInstance(THING_CLSID, IFirst::IID, again.put()), REGDB_E_CLASSNOTREG);
}

TEST(ApartmentTest, OnlyItsOwnThreadPasses) {
    Apartment apartment;
    EXPECT_EQ(apartment.check(), S_OK);
    HRESULT other = S_OK;
    // join makes it safe to read other afterwards. It starts as S_OK, so the test fails if the
    // check never ran.
    std::thread([&] { other = apartment.check(); }).join();
    EXPECT_EQ(other, RPC_E_WRONG_THREAD);
}

TEST(DispatchTest, NamesMapToTheirIdentifiersWithoutCase) {
    // One name is the beginning of the other, so "processHin" below, longer than the first and
    // shorter than the second, shows that only whole names match.
    const InterfaceInfo events{
        u"IEvents", IFirst::IID, u"", {{u"process", 1, u"", {}}, {u"processHint", 2, u"", {}}}};
    int32_t id = 0;
    EXPECT_EQ(dispatchIdOf(events, u"PROCESSHINT", &id), S_OK);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(dispatchIdOf(events, u"processHin", &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(resultName(DISP_E_UNKNOWNNAME), "DISP_E_UNKNOWNNAME");
    // A code without a known name is written as eight hexadecimal digits.
    EXPECT_EQ(resultName(static_cast<HRESULT>(0x800C0008)), "0x800C0008");
}

} // namespace
