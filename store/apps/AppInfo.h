// A deployed application: one record in AppList named by the application, with its descriptor's
// facts and three child lists for its forms, instance documents and resources.
#pragma once

#include "store/registry/RegObj.h"

namespace store {

class FormList;
class InstanceList;
class ResourceList;

class AppInfo : public RegObj {
public:
    AppInfo() = default;
    AppInfo(const std::u16string &parentPath, const std::u16string &name, bool create = true)
        : RegObj(parentPath, name, create) {}
    AppInfo(const AppInfo &) = default;

    std::u16string getTypeName() override { return u"application"; }
    int getPropertyCount() override { return 8; }
    std::u16string getProperty(int index, std::u16string &name) override;
    int getListCount() override { return 3; }
    // 0 forms, 1 instances, 2 resources; a new list the caller deletes, nullptr for another index.
    RegList *getList(int index) override;
    // Destroys the three child lists (entries with their stored documents), then the record's key.
    void remove() override;

    FormList *getFormList();
    InstanceList *getInstanceList();
    ResourceList *getResourceList();

    void setTitle(const std::u16string &v) { setStringValue(u"title", v); }
    std::u16string getTitle() { return getStringValue(u"title"); }
    void setUrl(const std::u16string &v) { setStringValue(u"url", v); }
    std::u16string getUrl() { return getStringValue(u"url"); }
    std::optional<std::u16string> findUrl() const { return findStringValue(u"url"); }
    void setVersion(const std::u16string &v) { setStringValue(u"version", v); }
    std::u16string getVersion() { return getStringValue(u"version"); }
    std::optional<std::u16string> findVersion() const { return findStringValue(u"version"); }
    void setMidtierURI(const std::u16string &v) { setStringValue(u"midtierURI", v); }
    std::u16string getMidtierURI() { return getStringValue(u"midtierURI"); }
    std::optional<std::u16string> findMidtierURI() const { return findStringValue(u"midtierURI"); }
    void setMidtierParams(const std::u16string &v) { setStringValue(u"midtierParams", v); }
    std::u16string getMidtierParams() { return getStringValue(u"midtierParams"); }
    std::optional<std::u16string> findMidtierParams() const { return findStringValue(u"midtierParams"); }
    void setDownloadComplete(bool complete) { setLongValue(u"downloadComplete", complete ? 1 : 0); }
    bool isDownloadComplete() { return getLongValue(u"downloadComplete") != 0; }
    void setSize(int32_t size) { setLongValue(u"size", size); }
    int32_t getSize() { return getLongValue(u"size"); }

private:
    void requireOpenApp() const;
};

} // namespace store
