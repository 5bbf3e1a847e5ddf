// The entry points of libvelto.so, the client library of the C++ engine: its module renders form
// pages through the process's page engines.
#include "browser/frontdoor/ModuleEntryPoints.h"

#include "browser/engine/PageEngines.h"
#include "browser/frontdoor/CsarnetModule.h"

namespace browser {

const platform::com::Module &entryModule() {
    static const platform::com::Module instance = CsarnetModule::make(modulePath(), getConnector);
    return instance;
}

} // namespace browser
