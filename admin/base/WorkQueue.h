// The admin program's one work queue: the UI thread and the push thread append work items, the
// worker thread takes them in order. Appending never fails and never waits for a running item.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>

namespace admin {

struct WorkItem {
    // Commands.
    static constexpr int32_t SEND_POSTS = 1;     // text: the one post to send, empty for all waiting
    static constexpr int32_t SYNCHRONISE = 2;    // synchronise all applications
    static constexpr int32_t PURGE = 3;          // purge old posts and expired cache entries
    static constexpr int32_t SEND_DUE_POSTS = 4; // the schedule's send: the waiting posts that are due

    int32_t command = 0;
    std::u16string text;
    bool operator==(const WorkItem &) const = default;
};

class WorkQueue {
public:
    // Appends at the back and wakes the worker.
    void push(WorkItem item);
    // Takes the front item, waiting while the queue is empty; false when stop was requested first.
    bool pop(WorkItem &item, std::stop_token stop);
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<WorkItem> items_;
};

// The process-wide queue the program's worker thread serves.
WorkQueue &workQueue();
// Appends to the process-wide queue.
void queueWorkItem(int32_t command, std::u16string text);

} // namespace admin
