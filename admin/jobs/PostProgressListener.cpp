// The process-wide progress listener slot.
#include "admin/jobs/PostProgressListener.h"

namespace admin {

PostProgressListenerSlot &currentPostProgressListener() {
    static PostProgressListenerSlot slot;
    return slot;
}

} // namespace admin
