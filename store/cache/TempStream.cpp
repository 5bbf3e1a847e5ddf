// Temporary store files.
#include "store/cache/TempStream.h"

#include "store/log/Log.h"

namespace store {

TempStream::TempStream() {
    setName(file_.path());
    open();
}

TempStream::~TempStream() {
    Log::instance().write(LogLevel::DEBUG4, u"tempstr:  destructor");
    try {
        close();
        FileStream::remove();
    } catch (...) {
        // A destructor cannot report; the file is at worst left in the store folder.
    }
}

} // namespace store
