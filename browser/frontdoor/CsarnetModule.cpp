// The module's registration as data. The module's own keys come first, then each class's in the
// object map's order, so where both write a key (the protocol handler's and the event object's
// ProgIDs and class keys) the class's value is the one that stays, as it does when the library's
// registration scripts run in that order.
#include "browser/frontdoor/CsarnetModule.h"

#include "browser/frontdoor/PLFFilter.h"
#include "browser/frontdoor/VeltoEventProc.h"
#include "browser/frontdoor/XADFilter.h"
#include "browser/frontdoor/XFormsFilter.h"

namespace browser {

using com::CoClassInfo;
using com::InterfaceInfo;
using com::RegKey;
using Removal = RegKey::Removal;

namespace {

// The three filter interfaces describe no methods of their own. They are there so that the type
// library and the Interface keys can name them.
const InterfaceInfo I_PLFFILTER{u"IPLFFilter", IPLFFilter::IID, u"IPLFFilter Interface", {}};
const InterfaceInfo I_XADFILTER{u"IXADFilter", IXADFilter::IID, u"IXADFilter Interface", {}};
const InterfaceInfo I_XFORMSFILTER{u"IXFormsFilter", IXFormsFilter::IID, u"IXFormsFilter Interface", {}};
// The event object's interface is the one with methods called by name. Each entry ties a name to
// its dispatch id and its parameter names, so a renamed method or a changed id has to be altered
// here as well as in the class that handles the call.
const InterfaceInfo I_VELTOEVENTPROC{u"IVeltoEventProc",
                                     com::Guid::parse("{F19E9D41-6F56-4DBC-81A2-93976343F9FB}"),
                                     u"IVeltoEventProc Interface",
                                     {{u"process", DISPID_PROCESS, u"method process", {u"EventSinkElement"}},
                                      {u"processHint", DISPID_PROCESS_HINT, u"method processHint", {}},
                                      {u"processCalendarInput",
                                       DISPID_PROCESS_CALENDAR_INPUT,
                                       u"method processCalendarInput",
                                       {u"PickedDateString"}}}};

// Each class record points at its interface record, which is why the interfaces are defined first.
// dispatchIdIn follows that pointer without a check, so a new class record needs an interface too.
const CoClassInfo C_PLFFILTER{u"CPLFFilter", CLSID_PLFFilter, u"PLFFilter Class", &I_PLFFILTER};
const CoClassInfo C_XADFILTER{u"CXADFilter", CLSID_XADFilter, u"XADFilter Class", &I_XADFILTER};
const CoClassInfo C_XFORMSFILTER{u"CXFormsFilter", CLSID_XFormsFilter, u"XFormsFilter Class",
                                 &I_XFORMSFILTER};
const CoClassInfo C_VELTOEVENTPROC{u"CVeltoEventProc", CLSID_VeltoEventProc, u"VeltoEventProc Class",
                                   &I_VELTOEVENTPROC};

// The application id is the module's own id, which also identifies the type library below.
const std::u16string APPID = MODULE_ID.toString();

// Shortens the nested tables below. A key without a value argument gets no default value at all,
// which is different from an empty one. Arguments are taken by value and moved on, so whole
// subtrees pass through without being copied.
RegKey key(std::u16string name, Removal removal = Removal::Normal,
           std::optional<std::u16string> value = std::nullopt, std::vector<com::RegValue> values = {},
           std::vector<RegKey> keys = {}) {
    return RegKey{std::move(name), removal, std::move(value), std::move(values), std::move(keys)};
}

// The ProgID pair of a class: the versioned one, and the version-independent one naming it as current.
std::vector<RegKey> progIds(const std::u16string &versioned, const std::u16string &independent,
                            const std::u16string &friendly, const com::Guid &clsid) {
    // Both names lead straight to the class id. For the event object, Sarnet.VeltoEventProc also
    // has CurVer set to Sarnet.VeltoEventProc.1, so a client can find the current version from the
    // name without a number.
    return {
        key(versioned, Removal::Normal, friendly, {}, {key(u"CLSID", Removal::Normal, clsid.toString())}),
        key(independent, Removal::Normal, friendly, {},
            {key(u"CLSID", Removal::Normal, clsid.toString()), key(u"CurVer", Removal::Normal, versioned)})};
}

// CLSID\{clsid} with its ProgIDs, server path, threading model and type library; the class scripts
// add the application id.
RegKey classKey(const com::Guid &clsid, const std::u16string &friendly, const std::u16string &versioned,
                const std::u16string &independent, const std::u16string &modulePath,
                const std::u16string &threading, bool withAppId) {
    std::vector<com::RegValue> values;
    if (withAppId)
        values.push_back({u"AppID", APPID});
    // CLSID itself is shared with the other classes on the machine, so NoRemove keeps it when this
    // module is unregistered. The class's own key is ForceRemove: it is cleared before it is
    // written, so nothing from an earlier registration is left under it.
    return key(u"CLSID", Removal::NoRemove, std::nullopt, {},
               {key(clsid.toString(), Removal::ForceRemove, friendly, std::move(values),
                    {key(u"ProgID", Removal::Normal, versioned),
                     key(u"VersionIndependentProgID", Removal::Normal, independent),
                     key(u"Programmable", Removal::ForceRemove),
                     key(u"InprocServer32", Removal::Normal, modulePath, {{u"ThreadingModel", threading}}),
                     key(u"TypeLib", Removal::Normal, MODULE_ID.toString())})});
}

// filters: with the MIME filters' keys.
std::vector<RegKey> moduleScript(const std::u16string &modulePath, bool filters = true) {
    // Both schemes, plf and plfs, name the same handler class. The Handler key is shared with
    // other protocols and stays on removal.
    std::vector<RegKey> handlers{
        key(u"Handler", Removal::NoRemove, std::nullopt, {},
            {key(u"plf", Removal::ForceRemove, u"Asynchronous Pluggable Protocol plf",
                 {{u"CLSID", CLSID_PLFFilter.toString()}}),
             key(u"plfs", Removal::ForceRemove, u"Asynchronous Pluggable Protocol plfs",
                 {{u"CLSID", CLSID_PLFFilter.toString()}})})};
    // These keys send two content types to the XAD and the XForms filter classes. They are left
    // out for a module that doesn't serve those classes, since they would otherwise point at class
    // ids it doesn't register.
    if (filters)
        handlers.push_back(
            key(u"Filter", Removal::NoRemove, std::nullopt, {},
                {key(u"application/vnd.tarvex.xad", Removal::ForceRemove,
                     u"Filter for Tarvex XForms Application Deployment (XAD) file",
                     {{u"CLSID", CLSID_XADFilter.toString()}}),
                 key(u"application/vnd.tarvex.xhtml+xf", Removal::ForceRemove,
                     u"Filter for Tarvex XForms file", {{u"CLSID", CLSID_XFormsFilter.toString()}})}));
    // The application id is written in two directions: its own key carries the module's name, and
    // the key named after the library file leads back to the id.
    std::vector<RegKey> keys{
        key(u"AppID", Removal::NoRemove, std::nullopt, {},
            {key(APPID, Removal::Normal, u"sarnet"),
             key(u"sarnet.DLL", Removal::Normal, std::nullopt, {{u"AppID", APPID}})}),
        key(u"PROTOCOLS", Removal::NoRemove, std::nullopt, {}, std::move(handlers)),
    };
    // Only the protocol handler and the event object get ProgIDs and class keys from the module
    // itself. The other two filters get theirs from classScript alone.
    for (RegKey &k : progIds(u"Sarnet.PLFFilter.1", u"Sarnet.PLFFilter", u"PLFFilter Class", CLSID_PLFFilter))
        keys.push_back(std::move(k));
    for (RegKey &k : progIds(u"Sarnet.VeltoEventProc.1", u"Sarnet.VeltoEventProc", u"VeltoEventProc Class",
                             CLSID_VeltoEventProc))
        keys.push_back(std::move(k));
    // Written without the application id, as false says. When classScript later writes the same
    // class key, it adds the id and its own friendly name.
    keys.push_back(classKey(CLSID_PLFFilter, u"PLFFilter Class", u"Sarnet.PLFFilter.1", u"Sarnet.PLFFilter",
                            modulePath, u"Apartment", false));
    keys.push_back(classKey(CLSID_VeltoEventProc, u"VeltoEventProc Class", u"Sarnet.VeltoEventProc.1",
                            u"Sarnet.VeltoEventProc", modulePath, u"Apartment", false));
    // The type library: its own key and one key per interface it describes.
    const std::u16string folder = modulePath.substr(0, modulePath.find_last_of(u'/') + 1);
    // The nesting follows the lookup: library id, version, language (0 for neutral), then platform
    // with the path of the file. The key 1.0 has to agree with the version numbers in
    // typeLibrary() and with the Version value under each interface.
    keys.push_back(key(
        u"TypeLib", Removal::NoRemove, std::nullopt, {},
        {key(MODULE_ID.toString(), Removal::Normal, std::nullopt, {},
             {key(u"1.0", Removal::Normal, u"sarnet 1.0 Type Library", {},
                  {key(u"0", Removal::Normal, std::nullopt, {}, {key(u"win32", Removal::Normal, modulePath)}),
                   key(u"FLAGS", Removal::Normal, u"0"), key(u"HELPDIR", Removal::Normal, folder)})})}));
    std::vector<RegKey> interfaces;
    // Taking the interfaces from typeLibrary() keeps the registered keys in step with the
    // library's list: an interface added there is registered without a change here. The filter
    // interfaces are written even when filters is false.
    for (const InterfaceInfo *info : typeLibrary().interfaces)
        interfaces.push_back(
            key(info->iid.toString(), Removal::Normal, info->name, {},
                {key(u"ProxyStubClsid32", Removal::Normal, u"{00020424-0000-0000-C000-000000000046}"),
                 key(u"TypeLib", Removal::Normal, MODULE_ID.toString(), {{u"Version", u"1.0"}})}));
    keys.push_back(key(u"Interface", Removal::NoRemove, std::nullopt, {}, std::move(interfaces)));
    return keys;
}

std::vector<RegKey> classScript(const CoClassInfo &info, const std::u16string &friendly,
                                const std::u16string &modulePath) {
    // Adding 1 to the name pointer skips the leading C, so CPLFFilter gives sarnet.PLFFilter.1 and
    // sarnet.PLFFilter. Registry key names ignore case, so these are the same keys that
    // moduleScript writes with a capital S. A class whose name lacks the C would lose its first
    // real letter.
    const std::u16string versioned = u"sarnet." + std::u16string(info.name + 1) + u".1";
    const std::u16string independent = u"sarnet." + std::u16string(info.name + 1);
    std::vector<RegKey> keys = progIds(versioned, independent, friendly, info.clsid);
    keys.push_back(classKey(info.clsid, friendly, versioned, independent, modulePath, u"apartment", true));
    return keys;
}

} // namespace

// Built on the first call and then shared, so callers may keep the reference and the pointers in
// it. Order counts for nothing in the lookups here, but a new interface or class has to be entered
// in these lists to become part of the library.
const com::TypeLibraryInfo &typeLibrary() {
    static const com::TypeLibraryInfo library{
        u"sarnet",
        MODULE_ID,
        1,
        0,
        u"sarnet 1.0 Type Library",
        {&I_PLFFILTER, &I_XADFILTER, &I_XFORMSFILTER, &I_VELTOEVENTPROC},
        {&C_PLFFILTER, &C_XADFILTER, &C_XFORMSFILTER, &C_VELTOEVENTPROC}};
    return library;
}

// This accessor and the three after it let other code reach the records, which are private to this
// file. Each returns a reference to a constant that lives as long as the module.
const CoClassInfo &classInfoPLFFilter() {
    return C_PLFFILTER;
}
const CoClassInfo &classInfoXADFilter() {
    return C_XADFILTER;
}
const CoClassInfo &classInfoXFormsFilter() {
    return C_XFORMSFILTER;
}
const CoClassInfo &classInfoVeltoEventProc() {
    return C_VELTOEVENTPROC;
}

// Names are looked up on the class's default interface alone. The function hands back the lookup's
// result unchanged, failures included.
com::HRESULT dispatchIdIn(const CoClassInfo &info, const char16_t *name, int32_t *dispid) {
    return com::dispatchIdOf(*info.defaultInterface, name, dispid);
}

// The pointer handed out is borrowed: it refers to the constant record itself, so the caller must
// not free it. A null out is answered with E_POINTER, and nothing is written.
com::HRESULT provideClassInfo(const CoClassInfo &info, const CoClassInfo **out) {
    if (!out)
        return com::E_POINTER;
    *out = &info;
    return com::S_OK;
}

namespace {

// The creator of a front-door class that renders forms through the process's renderer, asked for
// when each object is made.
template <class T> com::Creator rendering(PageRenderer &(*renderer)()) {
    // The lambda captures the function pointer and not a renderer. renderer() runs at each
    // creation, so a module can be made before the renderer exists, and a later object gets
    // whatever the function returns by then.
    return [renderer](com::IUnknown *outer, const com::Guid &iid, void **object) {
        return com::createObject<T>(outer, iid, object, renderer());
    };
}

// The same for the protocol handler of the build that runs pages through the Java engine.
com::Creator javaEngineHandler(PageRenderer &(*renderer)()) {
    // This can't go through rendering<CPLFFilter>, because that passes the renderer alone. The
    // additional true tells the handler which engine runs its pages.
    return [renderer](com::IUnknown *outer, const com::Guid &iid, void **object) {
        return com::createObject<CPLFFilter>(outer, iid, object, renderer(), true);
    };
}

} // namespace

// Each entry joins a class id, the creator of its objects and the registry keys of that class. The
// order of the entries is the order in which their keys follow the module's own. The event object
// is made without a renderer, so its creator comes directly from the class.
com::Module CsarnetModule::make(const std::u16string &modulePath, PageRenderer &(*renderer)()) {
    return com::Module(moduleScript(modulePath),
                       {
                           {CLSID_PLFFilter, rendering<CPLFFilter>(renderer),
                            classScript(C_PLFFILTER, u"CPLFFilter Object", modulePath)},
                           {CLSID_XADFilter, rendering<CXADFilter>(renderer),
                            classScript(C_XADFILTER, u"CXADFilter Object", modulePath)},
                           {CLSID_XFormsFilter, rendering<CXFormsFilter>(renderer),
                            classScript(C_XFORMSFILTER, u"CXFormsFilter Object", modulePath)},
                           {CLSID_VeltoEventProc, com::creatorOf<CVeltoEventProc>(),
                            classScript(C_VELTOEVENTPROC, u"CVeltoEventProc Object", modulePath)},
                       });
}

// The module has two classes here, the protocol handler and the event object, and false drops the
// matching content type keys. The caller supplies the event object's creator, but the object is
// still registered under the same class id and names as in make(). The creator is taken by value
// and moved into the map.
com::Module CsarnetModule::makeWithoutFilters(const std::u16string &modulePath, PageRenderer &(*renderer)(),
                                              com::Creator eventObject) {
    return com::Module(moduleScript(modulePath, false),
                       {
                           {CLSID_PLFFilter, javaEngineHandler(renderer),
                            classScript(C_PLFFILTER, u"CPLFFilter Object", modulePath)},
                           {CLSID_VeltoEventProc, std::move(eventObject),
                            classScript(C_VELTOEVENTPROC, u"CVeltoEventProc Object", modulePath)},
                       });
}

} // namespace browser
