// kova: the admin program of the offline forms client. Its quillxml build (admin/qt/quillxml/kova in
// every tree, and kova itself with TVX_ADMIN_XML=quill) reads the servers' synchronisation and push
// documents with quillxml instead of Xerces-C.
#include "admin/qt/KovaProgram.h"

#ifdef TVX_ADMIN_ON_QUILLXML
#include "admin/quill/Backend.h"
#endif

int main(int argc, char **argv) {
#ifdef TVX_ADMIN_ON_QUILLXML
    admin::quill::useQuillXml();
#endif
    return adminqt::runKova(argc, argv);
}
