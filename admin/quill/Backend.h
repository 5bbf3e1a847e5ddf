// The quillxml classes as the admin program's synchronisation and push back end.
#pragma once

#include "admin/sync/SyncBackend.h"

namespace admin::quill {

const SyncBackend &syncBackend();

// Makes the program the admin program's quillxml build: synchronisation and push on quillxml, and a
// log of the HTML list alone (the companion file serves the engine's messages, which this program
// has none of). Called first thing, before the program's threads start and before its first line.
void useQuillXml();

} // namespace admin::quill
