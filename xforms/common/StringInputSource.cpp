// In-memory input source: each stream gets its own copy, so the source may be read more than once.
#include "xforms/common/StringInputSource.h"

#include <xercesc/util/BinMemInputStream.hpp>

namespace xforms {

StringInputSource::StringInputSource(std::string bytes, const std::u16string &systemId)
    : bytes_(std::move(bytes)) {
    setSystemId(systemId.c_str());
}

xercesc::BinInputStream *StringInputSource::makeStream() const {
    return new xercesc::BinMemInputStream(reinterpret_cast<const XMLByte *>(bytes_.data()), bytes_.size(),
                                          xercesc::BinMemInputStream::BufOpt_Copy);
}

} // namespace xforms
