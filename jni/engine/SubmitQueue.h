// The post queue as the Java engine bridge uses it: a submit manager that never spiders returned
// pages (the Java engine loads them itself), and the post records that keep their instance
// documents as quillxml markup.
#pragma once

#include "store/quill/PostInfo.h"
#include "store/submit/InstanceSubmitManager.h"

#include <memory>
#include <string>

namespace sarnet {

// A new submit manager over the post queue.
std::unique_ptr<store::InstanceSubmitManager> newSubmitManager();

// The post of that name as a quillxml post; none when the queue has no such post.
std::unique_ptr<store::quill::PostInfo> findQueuedPost(store::InstanceSubmitManager &queue,
                                                       const std::u16string &name);

} // namespace sarnet
