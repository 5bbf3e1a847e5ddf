// What the post-queue processor reports while it sends queued posts, and where it finds the one
// listener to report to: the post progress dialog while "Post now" runs, otherwise the list view.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace admin {

// Every operation has an empty body, so a listener overrides only what it shows. The processor calls
// them on the worker thread; a listener that draws hands the work to the UI thread itself.
class PostProgressListener {
public:
    virtual ~PostProgressListener() = default;

    // A run begins.
    virtual void onRunStarted() {}
    // A run ended; postsScanned is true when at least one post was handed to the submit queue.
    virtual void onRunFinished(bool postsScanned) { (void)postsScanned; }
    // A phase title: "Starting up", "Posting completed".
    virtual void setPhase(std::u16string phase) { (void)phase; }
    // One post was handled.
    virtual void reportPost(std::u16string postName, int32_t statusCode, std::u16string appName, int32_t size,
                            int32_t retries, std::u16string target, std::u16string message) {
        (void)postName, (void)statusCode, (void)appName, (void)size, (void)retries, (void)target,
            (void)message;
    }
    // Overall progress: position within 0 to range.
    virtual void setProgress(int32_t position, int32_t range) { (void)position, (void)range; }
    // True while a run is in progress.
    virtual void setRunning(bool running) { (void)running; }
    // Forget the details of the post shown as current.
    virtual void clearCurrentPost() {}
    // One line of status text.
    virtual void setStatusLine(std::u16string line) { (void)line; }
};

// The listener currently reported to. The UI thread sets it; the worker takes a reference for each
// call, so a listener replaced or released by the UI thread lives on until the call through it is
// over, and is destroyed only when no call into it is under way.
class PostProgressListenerSlot {
public:
    void set(std::shared_ptr<PostProgressListener> listener) {
        std::lock_guard<std::mutex> lock(mutex_);
        listener_ = std::move(listener);
    }
    // Empty when no listener is current.
    std::shared_ptr<PostProgressListener> get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return listener_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<PostProgressListener> listener_;
};

// The process-wide slot the program's post-queue processor reports through; empty until the main
// window sets it.
PostProgressListenerSlot &currentPostProgressListener();

} // namespace admin
