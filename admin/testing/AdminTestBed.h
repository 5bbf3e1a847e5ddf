// The world the admin program's background work runs in, for one test: a private install folder and
// registry, a loopback mid-tier, a clock that stands still, and helpers that put posts, applications
// and instance documents into the store as the client library leaves them.
#pragma once

#include "admin/base/CKovaApp.h"
#include "browser/pages/ConnectorPageServices.h"
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/InstanceInfo.h"
#include "store/apps/InstanceList.h"
#include "store/cache/NamedStream.h"
#include "store/io/FileStream.h"
#include "store/posts/PostInfoList.h"
#include "store/submit/InstanceSubmitManager.h"
#include "store/xmlio/SecureXml.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MidTier.h"
#include "tests/support/TempInstall.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>

namespace admin::testing {

class AdminTestBed {
public:
    AdminTestBed() { store::initializeXml(); }

    std::u16string url(const std::string &path) const { return platform::toUtf16(mid.url(path)); }
    void setForceOffline(bool offline) {
        CKovaApp::setRegistryDword(u"Software\\Tarvex\\Xforms\\Network", u"forceOffline", offline ? 1 : 0);
    }

    // A queued post of the given state and tries whose data is xml, sent to postUrl; its name.
    std::u16string addPost(int32_t status, int32_t tries, const std::u16string &postUrl,
                           const std::string &xml = "<data>x</data>", const std::u16string &app = u"crm") {
        xercesc::XercesDOMParser parser;
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "post");
        parser.parse(source);
        store::PostResult result;
        manager.createNewPost(app, u"plf://127.0.0.1/crm/form.xhtml", postUrl, false, &parser, result);
        std::unique_ptr<store::PostInfo> post(result.getPostInfo());
        post->setStatusCode(status);
        post->setStatusMsg(store::PostInfo::statusText(status));
        post->setLongValue(u"tryCount", tries);
        return post->getName();
    }
    std::unique_ptr<store::PostInfo> post(const std::u16string &name) {
        return std::make_unique<store::PostInfo>(u"Software\\Tarvex\\Xforms\\PostList", name, false);
    }
    bool hasPost(const std::u16string &name) { return post(name)->isOpen(); }

    // An application's instance whose local copy (a permanent cache entry) holds xml; empty xml
    // leaves the copy out. The record is returned open.
    std::unique_ptr<store::InstanceInfo> addInstance(const std::u16string &app,
                                                     const std::u16string &instance,
                                                     const std::u16string &syncRef, const std::string &xml) {
        store::AppList apps;
        std::unique_ptr<store::RegObj> record(apps.add(app));
        std::unique_ptr<store::InstanceList> list(static_cast<store::AppInfo &>(*record).getInstanceList());
        std::unique_ptr<store::RegObj> entry(list->add(instance));
        auto info = std::unique_ptr<store::InstanceInfo>(static_cast<store::InstanceInfo *>(entry.release()));
        const std::u16string cacheName = u"plf://127.0.0.1/" + app + u"/" + instance + u".xml";
        info->setSource(cacheName);
        if (!syncRef.empty())
            info->setSyncRef(syncRef);
        if (!xml.empty()) {
            store::NamedStream copy(cacheName);
            copy.setTtl(0xffffffffu);
            copy.setDocType(1);
            copy.setRetrieved(true);
            std::ofstream(platform::toUtf8(copy.getName()), std::ios::binary) << xml;
        }
        return info;
    }
    // The local copy of an instance as it is stored now.
    std::string localCopy(store::InstanceInfo &instance) {
        store::NamedStream copy(instance.getSource());
        std::ifstream in(platform::toUtf8(copy.getName()), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::ManualClock clock;
    testsupport::MidTier mid;
    browser::ConnectorPageServices services;
    store::InstanceSubmitManager manager{services};
};

} // namespace admin::testing
