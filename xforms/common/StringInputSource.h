// An input source over bytes held in memory, for hosts that serve pages, instances and entities
// from text they already have.
#pragma once

#include <string>

#include <xercesc/sax/InputSource.hpp>

namespace xforms {

class StringInputSource : public xercesc::InputSource {
public:
    // bytes are the document in its own encoding (UTF-8 unless it declares another).
    StringInputSource(std::string bytes, const std::u16string &systemId);
    xercesc::BinInputStream *makeStream() const override;

private:
    std::string bytes_;
};

} // namespace xforms
