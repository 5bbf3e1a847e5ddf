// The MIME filter for form pages that arrive over http or https: the page is cached under its plf
// address and the browser receives the page rendered from that copy.
#pragma once

#include "browser/frontdoor/MimeFilter.h"

namespace browser {

class CXFormsFilter final : public MimeFilterObject<IXFormsFilter> {
public:
    // The type the filter is registered for; the cached copy carries the form page type.
    static constexpr const char16_t *MIME_TYPE = u"application/vnd.tarvex.xhtml+xf";
    explicit CXFormsFilter(PageRenderer &renderer) : MimeFilterObject(renderer) {}

private:
    // Whatever type the browser stacked it for.
    bool accepts(const std::u16string &) const override { return true; }
    const char16_t *cachedType() const override;
    // A notification that does not complete the page produces nothing.
    com::HRESULT partialResult() const override { return com::S_FALSE; }
    void process(store::Stream &out) override;
    const com::CoClassInfo &classInfo() const override { return classInfoXFormsFilter(); }
};

} // namespace browser
