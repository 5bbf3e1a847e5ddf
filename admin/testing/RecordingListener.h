// A progress listener for tests: each call becomes one line of text ("setPhase Starting up",
// "reportPost p1 2 crm 1 0 http://... Submitted"), so a test compares the whole report sequence.
#pragma once

#include "admin/jobs/PostProgressListener.h"
#include "platform/Text.h"

#include <mutex>
#include <string>
#include <vector>

namespace admin::testing {

// Flattens the listener calls into strings through one private method that appends under a mutex,
// so a worker thread may report while the test thread reads. Calls from several threads are listed
// in the order in which they got the lock.
class RecordingListener : public PostProgressListener {
public:
    void onRunStarted() override { add("onRunStarted"); }
    void onRunFinished(bool scanned) override {
        add(std::string("onRunFinished ") + (scanned ? "true" : "false"));
    }
    void setPhase(std::u16string phase) override { add("setPhase " + platform::toUtf8(phase)); }
    void reportPost(std::u16string name, int32_t status, std::u16string app, int32_t size, int32_t retries,
                    std::u16string target, std::u16string message) override {
        // Fields are joined by single spaces without quoting, so an empty one still leaves its
        // separator: name p1, status 2, app crm, size 1, retries 0, target t and no message give
        // "reportPost p1 2 crm 1 0 t " with a trailing space.
        add("reportPost " + platform::toUtf8(name) + " " + std::to_string(status) + " " +
            platform::toUtf8(app) + " " + std::to_string(size) + " " + std::to_string(retries) + " " +
            platform::toUtf8(target) + " " + platform::toUtf8(message));
    }
    void setProgress(int32_t position, int32_t range) override {
        add("setProgress " + std::to_string(position) + " " + std::to_string(range));
    }
    void setRunning(bool running) override { add(std::string("setRunning ") + (running ? "true" : "false")); }
    void clearCurrentPost() override { add("clearCurrentPost"); }
    void setStatusLine(std::u16string line) override { add("setStatusLine " + platform::toUtf8(line)); }

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns a copy made under the lock, so the caller can walk it while further reports
        // arrive.
        return calls_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

private:
    void add(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(line));
    }
    // Mutable because calls() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace admin::testing
