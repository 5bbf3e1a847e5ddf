// The status bar's activity animation as state: which kind of background work it shows, which of its
// four frames, and when it stops by itself. Background threads start and stop it; the UI thread
// advances it on its timer and draws whatever state() holds.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace admin {

class ActivityIndicator {
public:
    // Kinds of work, each with its own picture strip.
    static constexpr int32_t POSTING = 1;
    static constexpr int32_t SYNCHRONISING = 2;
    static constexpr int32_t PUSH = 3;
    // Frames of each strip while an animation runs.
    static constexpr int32_t FRAMES = 4;

    struct State {
        int32_t currentImages = 0; // the kind whose pictures are shown; 0 before the first animation
        int32_t frameCount = 0;    // 0 idle, FRAMES while an animation runs
        int32_t frame = 0;         // the frame shown, 0 to FRAMES - 1
        int32_t tickLimit = 0;     // ticks after which the animation stops by itself; 0 never
        int32_t ticks = 0;         // ticks counted since the start
        bool operator==(const State &) const = default;
    };

    // Called after every change, on the thread that made it, so the view can ask for a repaint
    // (which reads state() on the UI thread). Set before background threads run.
    void setChangeCallback(std::function<void()> callback);

    // Kinds 1 to 3 switch to that kind's pictures and restart at frame 0; another kind keeps the
    // pictures and frame as they are. Either way the tick limit is taken and the count restarts.
    void startAnimation(int32_t kind, int32_t tickLimit);
    void stopAnimation();
    // One timer step: nothing when idle; the limit reached stops the animation, otherwise the next
    // frame is shown.
    void tick();

    State state() const;
    bool isAnimating() const { return state().frameCount != 0; }

private:
    void changed();

    mutable std::mutex mutex_;
    State state_;
    std::function<void()> callback_;
};

} // namespace admin
