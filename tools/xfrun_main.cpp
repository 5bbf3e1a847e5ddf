// xfrun PAGE [SCRIPT]: loads a form page into the XForms engine over a host that serves files of the
// page's folder, starts it and prints the change list; a script feeds page events and value changes.
#include "platform/Text.h"
#include "xforms/XFormsProcessor.h"
#include "xforms/document/XFE.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/FolderHost.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/model/XFEModel.h"
#include "xforms/xpath/XXPathResult.h"

#include <xalanc/PlatformSupport/DOMStringHelper.hpp>
#include <xalanc/PlatformSupport/XSLException.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::toUtf16;
using platform::toUtf8;

namespace {

void printChanges(const xforms::XFormsProcessor &p) {
    const auto list = p.maskedChangeList();
    if (list.empty())
        std::cout << "  (no change)\n";
    for (const auto &c : list)
        std::cout << "  " << toUtf8(c->toString()) << "\n";
}

// The submissions the host received since the last call, with the data it was handed.
void printHostCalls(const xforms::MemoryHost &host, std::size_t &seen) {
    for (; seen < host.calls().size(); ++seen)
        std::cout << "  host " << toUtf8(host.calls()[seen].operation) << ": "
                  << toUtf8(host.calls()[seen].data) << "\n";
}

void printElements(const xforms::XFormsProcessor &p) {
    std::cout << "elements:\n";
    std::vector<xforms::XFE *> all;
    for (int32_t code = 0; code <= 74; ++code)
        for (xforms::XFE *e : p.getXFormsDocument()->getElementsByType(code))
            all.push_back(e);
    std::sort(all.begin(), all.end(), [](auto *a, auto *b) { return a->getId() < b->getId(); });
    for (xforms::XFE *e : all) {
        std::cout << "  " << e->getId() << " " << toUtf8(e->getElement()->getNodeName());
        std::u16string id = e->AttrCollectionCommon::getId();
        if (!id.empty())
            std::cout << " id='" << toUtf8(id) << "'";
        std::cout << "\n";
    }
}

// eval EXPR: the result's kind and value over the default model's data as it is now (from its
// default instance's root); a node set lists each node's name and string value. False when the
// expression fails.
bool printEvaluation(xforms::XFEModel &model, const std::string &expr) {
    std::unique_ptr<xforms::XXPathResult> r;
    std::string error;
    try {
        r = model.evaluateXPath(&model, toUtf16(expr), nullptr);
    } catch (const xforms::XFormsException &e) {
        error = std::to_string(e.getCode()) + ": " + toUtf8(e.getMessage());
    } catch (const xalanc::XSLException &e) {
        error = toUtf8(std::u16string(e.getMessage().c_str(), e.getMessage().length()));
    } catch (const std::exception &e) {
        error = e.what();
    }
    std::cout << "eval " << expr << ": ";
    if (!error.empty()) {
        std::cout << "error " << error << "\n";
        return false;
    }
    switch (r ? r->getType() : 0) {
    case xforms::XXPathResult::TYPE_BOOLEAN:
        std::cout << "boolean " << (r->getBoolean() ? "true" : "false") << "\n";
        break;
    case xforms::XXPathResult::TYPE_NUMBER: {
        xalanc::XalanDOMString text;
        xalanc::NumberToDOMString(r->getNumber(), text);
        std::cout << "number " << toUtf8(std::u16string(text.c_str(), text.length())) << "\n";
        break;
    }
    case xforms::XXPathResult::TYPE_STRING:
        std::cout << "string \"" << toUtf8(r->getString()) << "\"\n";
        break;
    case xforms::XXPathResult::TYPE_NODESET:
        std::cout << "nodeset " << r->getNodes().size() << "\n";
        for (xercesc::DOMNode *n : r->getNodes()) {
            const XMLCh *value = n->getTextContent();
            std::cout << "  " << toUtf8(n->getNodeName()) << ": " << toUtf8(value ? value : u"") << "\n";
        }
        break;
    default:
        std::cout << "no result\n";
        break;
    }
    return true;
}

// data: every model's instances as they are now, one serialised document each.
void printData(const xforms::XFormsProcessor &p) {
    for (xforms::XFE *m : p.getXFormsDocument()->getElementsByType(xforms::TYPE_MODEL)) {
        auto *model = static_cast<xforms::XFEModel *>(m);
        for (const auto &[key, instance] : model->getInstances())
            std::cout << "data " << toUtf8(model->AttrCollectionCommon::getId()) << " " << toUtf8(key) << ": "
                      << toUtf8(instance->serialize()) << "\n";
    }
}

int usage() {
    std::cerr << "usage: xfrun PAGE [SCRIPT]\n"
                 "  SCRIPT lines: 'event ID NAME', 'value ID TEXT', 'data' (every instance's data now),\n"
                 "  'eval EXPR' (XPath over the default instance's data); '#' starts a comment\n"
                 "  TVX_XFORMS_LOG_LEVEL=n prints engine messages up to level n on stderr (default 1)\n";
    return 2;
}

// The program's end with status once a page is loaded, leaving the page as it is: the end of the
// process frees it at once, while tearing its documents down node by node costs about a quarter
// of what loading and starting it did. Sanitizer builds tear it down, so that their leak check
// still covers the engine.
int leave(int status) {
#ifndef __SANITIZE_ADDRESS__
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(status);
#endif
    return status;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3)
        return usage();
    fs::path page = fs::absolute(argv[1]);
    xforms::FolderHost host(page.parent_path(), xforms::FolderHost::levelFromEnvironment());
    // Nothing here reads the saved page sources, traces or master documents.
    host.setKeepsSavedTexts(false);
    std::unique_ptr<xforms::XFormsProcessor> processor;
    int status = 0;
    try {
        processor = std::make_unique<xforms::XFormsProcessor>(toUtf16(page.filename().string()), &host);
        printElements(*processor);
        processor->start();
        std::cout << "start:\n";
        printChanges(*processor);
    } catch (const xforms::XFormsException &e) {
        std::cerr << "xfrun: " << argv[1] << ": error " << e.getCode() << ": " << toUtf8(e.getMessage())
                  << "\n";
        return 1;
    }
    if (argc < 3)
        return leave(0);
    std::ifstream script(argv[2]);
    if (!script) {
        std::cerr << "xfrun: cannot read " << argv[2] << "\n";
        return leave(2);
    }
    std::string line;
    std::size_t hostCalls = 0;
    for (int number = 1; std::getline(script, line); ++number) {
        std::istringstream in(line);
        std::string command, rest;
        long long target = 0;
        if (!(in >> command) || command[0] == '#')
            continue;
        if (command == "data") {
            printData(*processor);
            continue;
        }
        if (command == "eval") {
            in >> std::ws;
            std::getline(in, rest);
            std::cout << std::flush; // engine messages of the evaluation go to stderr before its line
            if (!printEvaluation(*processor->getXFormsDocument()->getDefaultModel(), rest))
                status = 1;
            continue;
        }
        if ((command != "event" && command != "value") || !(in >> target)) {
            std::cerr << "xfrun: " << argv[2] << ":" << number
                      << ": expected 'event ID NAME' or 'value ID TEXT'\n";
            return leave(2);
        }
        in >> std::ws;
        std::getline(in, rest);
        if (command == "event" && rest.empty()) {
            std::cerr << "xfrun: " << argv[2] << ":" << number << ": event without a name\n";
            return leave(2);
        }
        try {
            bool ok = command == "event"
                          ? processor->notifyEvent(static_cast<int32_t>(target), toUtf16(rest))
                          : processor->updateControlValue(static_cast<int32_t>(target), toUtf16(rest));
            std::cout << command << " " << target << " " << rest << ": " << (ok ? "ok" : "refused") << "\n";
            if (ok) {
                printHostCalls(host, hostCalls);
                printChanges(*processor);
            }
            // As the renderer does once it has applied the changes: removed repeat items go.
            processor->applyRemoveNodeChanges();
        } catch (const xforms::XFormsException &e) {
            std::cout << command << " " << target << " " << rest << ": error " << e.getCode() << ": "
                      << toUtf8(e.getMessage()) << "\n";
            status = 1;
        }
    }
    return leave(status);
}
