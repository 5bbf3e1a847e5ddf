// The local error page in a real browser (headless Chromium): opened with a subject and a message in
// its address, as the MIME filters send the browser there, it shows both as text, whatever they hold.
#include "browser/common/ProtoFilter.h"
#include "platform/Text.h"
#include "tests/support/Process.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The page's DOM after its scripts ran.
std::string renderedDom(const std::string &url) {
    // The address is percent-encoded and the folder a temporary one: nothing in it needs quoting.
    return testsupport::runProgram("/bin/sh",
                                   {"-c", "timeout 60 chromium --headless --no-sandbox --disable-gpu "
                                          "--disable-dev-shm-usage --dump-dom '" +
                                              url + "' 2>/dev/null"})
        .output;
}

TEST(ErrorPageBrowserTest, ShowsSubjectAndMessageAsText) {
    testsupport::TempInstall install;
    const std::u16string subject = u"XAD Process Error";
    const std::u16string message = u"Bad <b id=\"x\">markup</b></script>\"quote\" \\ line\nnext; #6 été";
    const std::u16string address = browser::ProtoFilter::errorPageUrl(subject, message);
    const std::string fragment = platform::toUtf8(address.substr(address.find(u'#')));
    const std::string dom = renderedDom("file://" + install.htmlDir() + "generalError.html" + fragment);
    ASSERT_NE(dom.find("<h3 id=\"subject\">"), std::string::npos) << "chromium did not render the page:\n"
                                                                  << dom;
    EXPECT_NE(dom.find("<h3 id=\"subject\">XAD Process Error</h3>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<p id=\"message\">Bad &lt;b id=\"x\"&gt;markup&lt;/b&gt;&lt;/script&gt;\"quote\" \\ "
                       "line\nnext; #6 "
                       "été</p>"),
              std::string::npos)
        << dom;
    EXPECT_EQ(dom.find("<b id=\"x\">"), std::string::npos) << "markup of the message became an element";
    EXPECT_NE(dom.find("src=\"errorIcon.jpg\""), std::string::npos);
}

} // namespace
