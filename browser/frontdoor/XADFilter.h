// The MIME filter for application deployment descriptors that arrive over http or https: the
// descriptor is cached, the application it describes deployed and its documents downloaded, and the
// browser receives the application's first form instead of the descriptor.
#pragma once

#include "browser/frontdoor/MimeFilter.h"

namespace browser {

class CXADFilter final : public MimeFilterObject<IXADFilter> {
public:
    static constexpr const char16_t *MIME_TYPE = u"application/vnd.tarvex.xad";
    explicit CXADFilter(PageRenderer &renderer) : MimeFilterObject(renderer) {}

private:
    bool accepts(const std::u16string &mimeType) const override { return mimeType == MIME_TYPE; }
    const char16_t *cachedType() const override { return MIME_TYPE; }
    com::HRESULT partialResult() const override { return com::S_OK; }
    void process(store::Stream &out) override;
    const com::CoClassInfo &classInfo() const override { return classInfoXADFilter(); }
};

} // namespace browser
