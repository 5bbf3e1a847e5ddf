// The delivered shared library exports the XML library's C interface and nothing of the services
// under it, whose plain names could otherwise bind to other libraries' symbols.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(QuillxmlLibraryTest, ExportsTheInterfaceAndHidesTheServices) {
    const char *build = std::getenv("TVX_BUILD_DIR");
    std::string path = std::string(build ? build : ".") + "/xml/parser/libquillxml.so";
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char *name :
         {"LpxInitEncoded", "LpxTerminate", "LpxErrMsgV", "LpxmemAlloc", "LpxhashMake", "LpxmListAppend",
          "LpxutMakeArray", "LpxEncodingSet", "LpxBufferParse", "LpxbufPushURL", "LpxmCreateElement",
          "LpxAppendChild", "LpxPrintStream", "lpxdnode", "LpxRunGuarded",
          // the plain C names, the function table and the C++ classes
          "normalize", "numAttributes", "getAttrLocal", "getAttrValue", "getAttributeIndex", "xmlinit",
          "VltDomIterNext", "VltDomDescriptor", "VltDomInitDomDoc", "_ZN4Node11appendChildEPS_",
          "_ZN9XMLParser8xmlparseEPKhPKcj"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    for (const char *name : {"lstclo", "lpuparse", "lehpdt", "lxhLaToId", "lxgcnv", "lmsagbf", "lxuStrLen",
                             "lxu4TstClass", "SlfFopen", "ss_mem_alc", "ss_mem_rlc",
                             // slots the descriptor alone reaches
                             "VltDomParseFile", "VltDomFreeNodeStrings"})
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}

} // namespace
