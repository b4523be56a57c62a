// The progress dialog's rules that are not drawing: the percent label's text, the bar's bounds,
// and the pace of its drawing. A run can report thousands of files a second; the dialog draws at
// most kFramesPerSecond frames a second, a change that comes too soon waits (held) for the next
// frame, and the latest state is always drawn in the end.
//
//   window::FramePacer pacer;
//   switch (pacer.BeforeChange(now).kind) { ... }   // before a control changes
//   if (pacer.TakeHeldFrame(now)) DrawControls();   // when the wait is over, and at the close
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavex::window {

inline constexpr int kFramesPerSecond = 30;
inline constexpr std::chrono::milliseconds kFrameInterval{1000 / kFramesPerSecond};
// A pump that follows another by less than this finds nothing new: the bar may move without one.
inline constexpr std::chrono::milliseconds kPumpGap{1};

// The label's new text for the position, or nothing when it already shows it (so repeated
// positions with the same percentage cost no repaint).
[[nodiscard]] std::optional<std::string> PercentLabelChange(std::string_view shown,
                                                            std::int32_t position, std::int32_t low,
                                                            std::int32_t high);

// A bound as the bar control takes it: its low 16 bits, as a number from 0 to 65535.
[[nodiscard]] int BarBound(std::int32_t bound);

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    struct Timing {
        enum class Kind {
            DrawNow,     // this change starts a frame: let the controls draw it
            Hold,        // too soon: hold the controls' drawing and draw after `wait`
            AlreadyHeld  // a frame is already waited for: the change joins it
        } kind;
        Clock::duration wait{};
    };

    // Before a control changes, at time `now`.
    [[nodiscard]] Timing BeforeChange(Clock::time_point now);
    // True when a held frame is to be drawn now (its wait is over, or the dialog closes); the
    // frame counts as drawn at `now`.
    [[nodiscard]] bool TakeHeldFrame(Clock::time_point now);
    [[nodiscard]] bool Held() const { return m_bHeld; }
    // A new opening: the first change draws at once.
    void Reset();

private:
    std::optional<Clock::time_point> m_lastFrame;
    bool m_bHeld = false;
};

}  // namespace kavex::window
