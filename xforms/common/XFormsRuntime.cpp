// One start of Xerces-C and Xalan-C per process, ended in reverse order at exit.
#include "xforms/common/XFormsRuntime.h"

#include <xalanc/XPath/XPathEvaluator.hpp>
#include <xercesc/util/PlatformUtils.hpp>

namespace xforms {

namespace {

struct Runtime {
    Runtime() {
        xercesc::XMLPlatformUtils::Initialize();
        xalanc::XPathEvaluator::initialize();
    }
    ~Runtime() {
        xalanc::XPathEvaluator::terminate();
        xercesc::XMLPlatformUtils::Terminate();
    }
};

} // namespace

void initializeXFormsRuntime() {
    static Runtime runtime;
}

} // namespace xforms
