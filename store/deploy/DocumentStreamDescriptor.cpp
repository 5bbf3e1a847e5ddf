// The check every fetched deployment descriptor passes before it replaces the cached copy: it must
// parse as a descriptor. Apart from the rest of the document stream because it needs Xerces-C, which
// plfget, serving documents, does not load (it leaves descriptors to plfget-xml).
#include "store/deploy/DocumentStream.h"

#include "store/deploy/XADParser.h"
#include "store/xmlio/SecureXml.h"
#include "store/xmlio/StreamInputSource.h"

namespace store {

void DocumentStream::checkDescriptor(Stream &copy) {
    initializeXml();
    StreamInputSource source(&copy);
    source.releaseStream();
    XADParser parser(source);
    parser.setDescriptorUrl(url_);
    parser.checkXAD();
}

} // namespace store
