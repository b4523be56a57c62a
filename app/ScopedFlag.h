// A flag raised for as long as a scope lives (the window's "a run is under way").
//
//   { const kavex::app::ScopedFlag running(m_bRunning); ... }  // m_bRunning is true in here
#pragma once

#include <utility>

namespace kavex::app {

// Raises the flag, then gives it back the value it had.
class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag) : m_flag(flag), m_bWas(std::exchange(flag, true)) {}
    ~ScopedFlag() { m_flag = m_bWas; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& m_flag;
    bool m_bWas;
};

}  // namespace kavex::app
