// The admin program's quillxml build as its program sets it up: synchronisation and push on
// quillxml, and a log of the HTML list alone, where the Xerces-C build also keeps the companion file.
#include "admin/quill/Backend.h"

#include "platform/Text.h"
#include "store/log/Log.h"
#include "store/registry/Registry.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(QuillBackendTest, TheQuillxmlBuildKeepsOnlyTheHtmlLog) {
    testsupport::TempRegistry registry;
    testsupport::TempDir dir;
    const std::string path = dir.dir() + "kova.log";
    store::Registry settings(platform::HKEY_LOCAL_MACHINE, std::u16string(store::REGISTRY_ROOT) + u"\\Log");
    settings.setStringValue(u"filename", platform::toUtf16(path));
    settings.setLongValue(u"level", 3);
    {
        store::Log xerces;
        xerces.write(store::LogLevel::FATAL, u"xerces");
    }
    EXPECT_TRUE(std::filesystem::exists(path + ".xml")) << "the Xerces-C build keeps the companion";
    std::filesystem::remove(path + ".xml");

    admin::quill::useQuillXml();
    {
        store::Log log;
        log.write(store::LogLevel::FATAL, u"quill");
        log.writeXml(store::LogLevel::FATAL, u"quill", u"xfp", u"Nobody");
    }
    EXPECT_EQ(&admin::syncBackend(), &admin::quill::syncBackend());
    store::Log::keepFiles(store::Log::Files::HTML_AND_XML);
    admin::useSyncBackend(admin::xercesSyncBackend());
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    EXPECT_FALSE(std::filesystem::exists(path + ".xml"));
}

} // namespace
