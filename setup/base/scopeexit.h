#pragma once

#include <utility>

namespace fenkard {

// Runs the cleanup however the scope is left: for what WipeOnExit and FileDescriptor do not own
// (a batch marked as holding a secret, a buffer on the stack, an optional password).
template <typename Cleanup> class ScopeExit {
public:
    explicit ScopeExit(Cleanup cleanup) : m_cleanup(std::move(cleanup)) {}
    ~ScopeExit() { m_cleanup(); }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    Cleanup m_cleanup;
};

} // namespace fenkard
