// Applications: their property view, child lists and removal with everything they stored.
#include "store/apps/AppInfo.h"

#include "store/apps/FormList.h"
#include "store/apps/InstanceList.h"
#include "store/apps/ResourceList.h"
#include "store/base/Exception.h"

#include <exception>
#include <memory>
#include <new>

namespace store {

std::u16string AppInfo::getProperty(int index, std::u16string &name) {
    static const char16_t *const names[] = {
        u"name", u"downloadComplete", u"midtierParams", u"midtierURI", u"size", u"title", u"url", u"version"};
    if (index < 0 || index >= 8)
        return u"";
    std::u16string value;
    try {
        switch (index) {
        case 1:
            value = isDownloadComplete() ? u"true" : u"false";
            break;
        case 4:
            value = decimal(getSize());
            break;
        default:
            value = getStringValue(names[index]);
        }
    } catch (const RegistryException &e) {
        // A value the application never got is listed empty under its name.
        if (e.getCode() != RegistryException::GET_FAILED)
            throw;
        value.clear();
    }
    name = names[index];
    return value;
}

void AppInfo::requireOpenApp() const {
    if (!isOpen())
        throw AppInfoException(AppInfoException::NOT_OPEN, u"AppInfo not opened");
}

FormList *AppInfo::getFormList() {
    requireOpenApp();
    return new FormList(path);
}

InstanceList *AppInfo::getInstanceList() {
    requireOpenApp();
    return new InstanceList(path);
}

ResourceList *AppInfo::getResourceList() {
    requireOpenApp();
    return new ResourceList(path);
}

RegList *AppInfo::getList(int index) {
    switch (index) {
    case 0:
        return getFormList();
    case 1:
        return getInstanceList();
    case 2:
        return getResourceList();
    default:
        return nullptr;
    }
}

void AppInfo::remove() {
    requireOpen();
    std::unique_ptr<FormList> forms;
    std::unique_ptr<InstanceList> instances;
    std::unique_ptr<ResourceList> resources;
    try {
        forms.reset(new FormList(path));
        instances.reset(new InstanceList(path));
        resources.reset(new ResourceList(path));
    } catch (const std::bad_alloc &) {
        throw AppInfoException(AppInfoException::NO_MEMORY, u"No more memory");
    }
    // Each list is emptied as far as it can be even when an earlier one failed; the application's
    // key goes only when all three did, and the first failure is passed on.
    std::exception_ptr failure;
    for (RegList *list : {static_cast<RegList *>(forms.get()), static_cast<RegList *>(instances.get()),
                          static_cast<RegList *>(resources.get())}) {
        try {
            list->destroy();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    RegObj::remove();
}

} // namespace store
