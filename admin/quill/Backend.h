// The quillxml classes as the admin program's synchronisation and push back end.
#pragma once

#include "admin/SyncBackend.h"

namespace admin::quill {

const SyncBackend &syncBackend();

} // namespace admin::quill
