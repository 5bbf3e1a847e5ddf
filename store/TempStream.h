// A fresh temporary file of the local store that lives exactly as long as the stream.
#pragma once

#include "store/FileStream.h"

namespace store {

class TempStream : public FileStream {
public:
    // Makes a new store file named "t" + unique name + ".tmp" and opens it.
    TempStream();
    // Closes and deletes the file.
    ~TempStream() override;
};

} // namespace store
