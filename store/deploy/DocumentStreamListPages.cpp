// The list pages of the .applist, .postqueue and .filelist pseudo-hosts, generated as XML with
// Xerces-C. Apart from the rest of the document stream so that a program that never serves a list
// page (plfget reading a cached document) links neither these lists nor Xerces-C.
#include "store/deploy/DocumentStream.h"

#include "store/apps/AppList.h"
#include "store/cache/FileMappingList.h"
#include "store/posts/PostInfoList.h"
#include "store/xmlio/RegListXmlExporter.h"
#include "store/xmlio/StreamFormatTarget.h"

#include <memory>

namespace store {

void DocumentStream::writeListPage() {
    std::unique_ptr<RegList> list;
    if (kind_ == POST_QUEUE_PAGE)
        list = std::make_unique<PostInfoList>();
    else if (kind_ == APP_LIST_PAGE)
        list = std::make_unique<AppList>();
    else
        list = std::make_unique<FileMappingList>();
    writeListXml(list.get());
}

void DocumentStream::writeListXml(RegList *list) {
    replaceDocument(
        [&](FileStream &file) {
            // The target writes into the file without owning it, and closes it when done.
            StreamFormatTarget target(&file);
            target.releaseStream();
            RegListXmlExporter exporter(list, &target);
            exporter.build();
            exporter.write();
        },
        [&](bool) {
            // A list page is generated anew at every open: never retrieved, expired at once.
            setContentType(u"text/xml");
            setRetrieved(false);
            setTtl(0);
            setDocType(FileMapping::ORDINARY);
        });
    openReplacedCopy();
}

} // namespace store
