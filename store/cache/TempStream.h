// A fresh temporary file of the local store that lives exactly as long as the stream.
#pragma once

#include "store/cache/StoreFile.h"
#include "store/io/FileStream.h"

namespace store {

class TempStream : public FileStream {
public:
    // Makes a new store file named "t" + unique name + ".tmp" and opens it.
    TempStream();
    // Closes and deletes the file.
    ~TempStream() override;

private:
    // Held for the stream's life, so the store's sweep leaves it alone; a killed program's
    // temporary file is swept at a later run.
    NewStoreFile file_{u"t"};
};

} // namespace store
