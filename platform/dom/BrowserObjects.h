// How a page's embedded object reaches the page: the container's site offers the browser object as
// a service, the browser object hands out the document it shows and its address, and a page script
// passes an element to the object as a reference. Also the small objects a host of the page DOM
// gives an embedded object: the site over a window, and element references.
#pragma once

#include "platform/com/Site.h"
#include "platform/dom/PageDom.h"

#include <string>

namespace platform::dom {

namespace com = platform::com;

// The service under which a container offers its browser object.
inline constexpr com::Guid SID_SWebBrowserApp = com::Guid::parse("{0002DF05-0000-0000-C000-000000000046}");

struct IWebBrowser2 : com::IUnknown {
    static constexpr com::Guid IID = com::Guid::parse("{D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}");
    using Base = com::IUnknown;

    // The document shown; E_FAIL when there is none.
    virtual com::HRESULT get_Document(Document **document) = 0;
    // The address of the page shown.
    virtual com::HRESULT get_LocationURL(std::u16string *url) = 0;

protected:
    ~IWebBrowser2() = default;
};

// An element of the page, as a script passes it ("this") to an object's method.
struct IPageElement : com::IUnknown {
    static constexpr com::Guid IID = com::Guid::parse("{3050F1FF-98B5-11CF-BB82-00AA00BDCE0B}");
    using Base = com::IUnknown;

    virtual Element *element() = 0;

protected:
    ~IPageElement() = default;
};

class ElementReference final : public com::Object<IPageElement> {
public:
    explicit ElementReference(Element *element) : element_(element) {}
    Element *element() override { return element_; }

private:
    Element *element_;
};

// The site of an object embedded in a window's page: the browser object is its one service.
class BrowserSite final : public com::Object<com::IServiceProvider, IWebBrowser2> {
public:
    BrowserSite(Window &window, std::u16string url) : window_(window), url_(std::move(url)) {}

    com::HRESULT QueryService(const com::Guid &service, const com::Guid &iid, void **object) override {
        if (!object)
            return com::E_POINTER;
        *object = nullptr;
        if (service != SID_SWebBrowserApp)
            return com::E_NOINTERFACE;
        return QueryInterface(iid, object);
    }
    com::HRESULT get_Document(Document **document) override {
        if (!document)
            return com::E_POINTER;
        *document = window_.document();
        return *document ? com::S_OK : com::E_FAIL;
    }
    com::HRESULT get_LocationURL(std::u16string *url) override {
        if (!url)
            return com::E_POINTER;
        *url = url_;
        return com::S_OK;
    }
    // The page's address changes with a navigation.
    void setUrl(std::u16string url) { url_ = std::move(url); }

private:
    Window &window_;
    std::u16string url_;
};

} // namespace platform::dom
