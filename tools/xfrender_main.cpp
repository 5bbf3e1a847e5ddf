// xfrender PAGE [OUT]: loads a form page into the engine over a host that serves the page's folder,
// starts it and writes the annotated HTML the browser would be given (UTF-8) to OUT or standard
// output.
#include "browser/live/BrowserController.h"
#include "browser/render/ControllableNode.h"
#include "platform/Text.h"
#include "store/io/BufferedStream.h"
#include "xforms/XFormsProcessor.h"
#include "xforms/host/FolderHost.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Linked documents (the form style sheet) come from the page's folder too.
class FolderNodeFactory : public browser::ListNodeFactory {
public:
    FolderNodeFactory(browser::ControllableNodeList &list, const xforms::FolderHost &host)
        : ListNodeFactory(list), host_(host) {}
    std::string readLinkedDocument(const std::u16string &href) override {
        auto bytes = host_.readFile(href);
        if (!bytes)
            throw std::runtime_error("linked document not in the page's folder: " + platform::toUtf8(href));
        return *bytes;
    }

private:
    const xforms::FolderHost &host_;
};

int usage() {
    std::cerr << "usage: xfrender PAGE [OUT]\n"
                 "  renders the form page PAGE into the annotated HTML the browser shows, as UTF-8\n"
                 "  TVX_XFORMS_LOG_LEVEL=n prints engine messages up to level n on stderr (default 1)\n";
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3)
        return usage();
    const fs::path page = fs::absolute(argv[1]);
    xforms::FolderHost host(page.parent_path(), xforms::FolderHost::levelFromEnvironment());
    browser::ControllableNodeList nodes;
    std::string html;
    try {
        xforms::XFormsProcessor processor(platform::toUtf16(page.filename().string()), &host);
        processor.start();
        store::BufferedStream out;
        browser::BrowserController controller;
        controller.render(processor.getDocument()->getDocumentElement(),
                          std::make_unique<FolderNodeFactory>(nodes, host), out);
        // The text without its two-byte terminator.
        const uint32_t size = out.size();
        out.rewind();
        const auto *bytes = out.getData();
        std::u16string text;
        for (uint32_t i = 0; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
        if (!text.empty() && text.back() == 0)
            text.pop_back();
        html = platform::toUtf8(text);
        // Nodes go before the engine's document does.
        nodes.clear();
    } catch (const xforms::XFormsException &e) {
        std::cerr << "xfrender: " << argv[1] << ": error " << e.getCode() << ": "
                  << platform::toUtf8(e.getMessage()) << "\n";
        return 1;
    } catch (const store::Exception &e) {
        std::cerr << "xfrender: " << argv[1] << ": rendering error " << e.getCode() << ": "
                  << platform::toUtf8(e.getMessage()) << "\n";
        return 1;
    }
    // A byte-order mark tells a browser opening the file that it is UTF-8.
    const std::string bom = "\xEF\xBB\xBF";
    if (argc == 3) {
        std::ofstream file(argv[2], std::ios::binary);
        file << bom << html;
        if (!file) {
            std::cerr << "xfrender: cannot write " << argv[2] << "\n";
            return 1;
        }
    } else {
        std::cout << bom << html;
    }
    return 0;
}
