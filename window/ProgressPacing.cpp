/*
 * Gives a new percent-label text only when the text changes, and cuts the bar's bounds to 16 bits.
 * It also paces drawing, so that changes within one frame interval are held and drawn together.
 */
#include "window/ProgressPacing.h"

#include "engine/PercentLabel.h"

namespace kavex::window {

std::optional<std::string> PercentLabelChange(std::string_view shown, std::int32_t position,
                                              std::int32_t low, std::int32_t high) {
    std::string text = PercentLabel(position, low, high);
    if (text == shown) return std::nullopt;
    return text;
}

// 70000 becomes 4464, and -1 becomes 65535.
int BarBound(std::int32_t bound) { return static_cast<std::uint16_t>(bound); }

FramePacer::Timing FramePacer::BeforeChange(Clock::time_point now) {
    if (m_bHeld) return {Timing::Kind::AlreadyHeld};
    // The first change after a reset, or any change at least 33 ms after the last frame, is drawn
    // at once.
    if (!m_lastFrame || now - *m_lastFrame >= kFrameInterval) {
        m_lastFrame = now;
        return {Timing::Kind::DrawNow};
    }
    m_bHeld = true;
    // The wait is what remains of the interval: a change 10 ms after a frame waits 23 ms.
    return {Timing::Kind::Hold, kFrameInterval - (now - *m_lastFrame)};
}

bool FramePacer::TakeHeldFrame(Clock::time_point now) {
    if (!m_bHeld) return false;
    m_bHeld = false;
    m_lastFrame = now;
    return true;
}

void FramePacer::Reset() {
    m_lastFrame.reset();
    m_bHeld = false;
}

}  // namespace kavex::window
