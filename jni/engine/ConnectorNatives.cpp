// The natives the engine asks the local store through: where a stored instance, form or post lives,
// the network state, the install folder, a document's saved state, log lines, and the registration
// of a resource a page links for offline use.
#include "jni/engine/JNIConverter.h"
#include "jni/engine/NativeBoundary.h"
#include "jni/engine/SubmitQueue.h"
#include "store/apps/AppList.h"
#include "store/apps/AppMidtier.h"
#include "store/apps/FormList.h"
#include "store/apps/InstanceList.h"
#include "store/apps/ResourceList.h"
#include "store/deploy/DeployList.h"
#include "store/log/Log.h"
#include "store/net/NetworkStatus.h"
#include "store/net/xurl.h"
#include "store/registry/InstallPath.h"

#include "tarvex_velto_connector_JNICLogger.h"
#include "tarvex_velto_connector_JNIConnector.h"
#include "tarvex_velto_connector_renderer_LinkRewriter.h"

#include <memory>
#include <optional>

namespace sarnet {

namespace {

void log(store::LogLevel level, const std::u16string &text) {
    store::Log::instance().write(level, text);
}

// Keeps a null argument apart from an empty string, a difference the natives below rely on.
std::optional<std::u16string> textOf(JNIEnv *env, jstring string) {
    if (!string)
        return std::nullopt;
    return jstringToWString(env, string);
}

// The application of that name, or none.
std::unique_ptr<store::AppInfo> findApplication(const std::u16string &name) {
    // The list hands out a bare pointer, which record takes over at once. The type is tested
    // before release, so a record of another type is still deleted on the way out.
    store::AppList apps;
    store::RegObj *found = nullptr;
    if (!apps.find(name, found))
        return nullptr;
    std::unique_ptr<store::RegObj> record(found);
    if (!dynamic_cast<store::AppInfo *>(record.get()))
        return nullptr;
    return std::unique_ptr<store::AppInfo>(static_cast<store::AppInfo *>(record.release()));
}

// The value source of the first entry whose name is name exactly; none when no entry has it.
std::optional<std::u16string> sourceOfEntry(store::List &list, const std::u16string &name) {
    // Rewinds the list, so the search does not depend on where an earlier walk stopped. Each entry
    // from next is owned here and freed before the following one is fetched; only the copied
    // source outlives it. A matching name without a source does not end the search, so a later
    // entry of the same name can still answer.
    list.reset();
    while (list.hasNext()) {
        std::unique_ptr<store::RegObj> entry(list.next());
        // An entry without the value is not the one asked for.
        if (entry->findName() == name)
            if (auto source = entry->findStringValue(u"source"))
                return source;
    }
    return std::nullopt;
}

// The comparison is between an optional and a text, so an entry without a source never matches,
// not even when source is empty.
bool listHasSource(store::List &list, const std::u16string &source) {
    list.reset();
    while (list.hasNext()) {
        std::unique_ptr<store::RegObj> entry(list.next());
        // An entry without a source (being written or removed) holds none to match.
        if (entry->findStringValue(u"source") == source)
            return true;
    }
    return false;
}

// The post flag is tested first and wins over instance; a post is searched by name alone, and
// application is ignored. Otherwise an application is required, and instance picks the list: name
// "order", application "shop", instance true and post false give the source of the first entry
// called "order" in the instance list of "shop". With instance false the form list is searched
// instead.
std::optional<std::u16string> nativeInstanceURL(const std::u16string &name,
                                                const std::optional<std::u16string> &application,
                                                bool instance, bool post) {
    log(store::LogLevel::DEBUG5, u"We are getting here");
    if (post) {
        auto queue = newSubmitManager();
        auto found = findQueuedPost(*queue, name);
        if (!found)
            return std::nullopt;
        return found->getSource();
    }
    if (!application)
        return std::nullopt;
    auto app = findApplication(*application);
    if (!app)
        return std::nullopt;
    if (instance) {
        std::unique_ptr<store::InstanceList> instances(app->getInstanceList());
        return sourceOfEntry(*instances, name);
    }
    std::unique_ptr<store::FormList> forms(app->getFormList());
    return sourceOfEntry(*forms, name);
}

// Maps the address, lists it under its application and queues it for deployment, each at most once
// as far as the lists show at the time of the call. The mapped address is returned whether or not
// anything was added.
std::u16string deployResource(const std::u16string &url, const std::u16string &application,
                              const std::optional<std::u16string> &midTierURI,
                              const std::u16string &midTierParams) {
    store::xurl address(url);
    address.replaceScheme(store::xurl::CACHE);
    if (midTierURI)
        address.mapToMidtier(*midTierURI, midTierParams);
    else
        store::mapToApplicationMidtier(address, application);
    // Taken only after the scheme and the midtier have been applied, because this one text serves
    // as the key in both lists and as the result. Comparing the unmapped url instead would miss
    // the entries written by earlier calls.
    const std::u16string resolved = address.toString();

    // An empty or unknown application only skips the resource list; the address still goes to the
    // deploy list below.
    if (auto app = application.empty() ? nullptr : findApplication(application)) {
        // Every render of a page registers its resources again: one entry per resource is enough.
        std::unique_ptr<store::ResourceList> resources(app->getResourceList());
        if (!listHasSource(*resources, resolved)) {
            // The entry is created first and gets its source in a second step, so for a moment it
            // exists without one. listHasSource has to cope with such entries.
            std::unique_ptr<store::RegObj> added(resources->add(u"r"));
            added->setStringValue(u"source", resolved);
        }
    }
    store::DeployList deploy;
    store::DeployInfo *queued = nullptr;
    // A hit hands over an object that is of no further use here and must be deleted. addSource
    // likewise returns an object to free, which is all that entry is for.
    if (deploy.findBySource(resolved, queued)) {
        delete queued;
    } else {
        std::unique_ptr<store::DeployInfo> entry(deploy.addSource(resolved, application));
    }
    return resolved;
}

} // namespace

} // namespace sarnet

using namespace sarnet;

extern "C" {

// Null is returned for a null name, for a missing application when no post is asked for, and when
// nothing is found; the engine cannot tell these apart.
JNIEXPORT jstring JNICALL Java_tarvex_velto_connector_JNIConnector_getNativeInstanceURL(
    JNIEnv *env, jclass, jstring name, jstring application, jboolean instance, jboolean post) {
    return nativeBoundary(
        env, u"JNIConnector.getNativeInstanceURL", nullptr, jstring{nullptr}, [&]() -> jstring {
            const auto wanted = textOf(env, name);
            if (!wanted)
                return nullptr;
            const auto source = nativeInstanceURL(*wanted, textOf(env, application), instance, post);
            return source ? wstringToJString(env, *source) : nullptr;
        });
}

JNIEXPORT jboolean JNICALL Java_tarvex_velto_connector_JNIConnector_onlineStatus(JNIEnv *env, jclass) {
    return nativeBoundary(env, u"JNIConnector.onlineStatus", nullptr, jboolean{JNI_TRUE}, [&]() -> jboolean {
        // The state is asked for anew on every call; nothing is kept between calls here.
        return store::NetworkStatus().isOnline() ? JNI_TRUE : JNI_FALSE;
    });
}

JNIEXPORT jstring JNICALL Java_tarvex_velto_connector_JNIConnector_getVeltoHome(JNIEnv *env, jclass) {
    return nativeBoundary(env, u"JNIConnector.getVeltoHome", nullptr, jstring{nullptr}, [&]() -> jstring {
        // Without a recorded install folder the engine gets null.
        return wstringToJString(env, store::getInstallPath(true));
    });
}

JNIEXPORT jboolean JNICALL Java_tarvex_velto_connector_JNIConnector_checkSavedStatus(JNIEnv *env, jclass,
                                                                                     jstring name) {
    return nativeBoundary(
        env, u"JNIConnector.checkSavedStatus", nullptr, jboolean{JNI_FALSE}, [&]() -> jboolean {
            const auto wanted = textOf(env, name);
            if (!wanted)
                return JNI_FALSE;
            auto queue = newSubmitManager();
            auto post = findQueuedPost(*queue, *wanted);
            // The null test has to come first, since a name that is not queued gives no post. A
            // queued post with any status other than SAVED also answers false.
            return post && post->getStatusCode() == store::PostInfo::SAVED ? JNI_TRUE : JNI_FALSE;
        });
}

JNIEXPORT void JNICALL Java_tarvex_velto_connector_JNICLogger_logMessageWrapper(JNIEnv *env, jclass,
                                                                                jint level, jstring message) {
    nativeBoundary(env, u"JNICLogger.logMessageWrapper", nullptr, 0, [&] {
        // A negative level is dropped because the cast to an unsigned type would turn -1 into
        // 4294967295.
        if (message && level >= 0)
            store::Log::instance().write(store::LogLevel{static_cast<uint32_t>(level)},
                                         jstringToWString(env, message));
        // The native returns nothing; this value only gives the lambda a result like the 0 passed
        // above.
        return 0;
    });
}

JNIEXPORT jstring JNICALL Java_tarvex_velto_connector_renderer_LinkRewriter_deployNativeResource(
    JNIEnv *env, jclass, jstring url, jstring application, jobject, jstring midTierURI,
    jstring midTierParams) {
    return nativeBoundary(
        env, u"LinkRewriter.deployNativeResource", nullptr, jstring{nullptr}, [&]() -> jstring {
            const auto address = textOf(env, url);
            if (!address)
                return nullptr;
            const auto uri = textOf(env, midTierURI);
            // The parameters count only together with a midtier URI. Without one, deployResource
            // maps the address through the application's own midtier and never looks at them. A
            // null application becomes an empty name, which skips the resource list.
            const std::u16string params = uri ? textOf(env, midTierParams).value_or(u"") : u"";
            const std::u16string resolved =
                deployResource(*address, textOf(env, application).value_or(u""), uri, params);
            return wstringToJString(env, resolved);
        });
}

} // extern "C"
