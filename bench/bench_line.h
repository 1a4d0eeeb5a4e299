// A socat pseudo-terminal pair (tests/PtyPair.h) for a benchmark: its socat is registered with the
// clean-up as it starts, so that an interrupt ends it as it ends every other child. Header only:
// every bench/*.cpp is its own program.
#pragma once

#include <optional>
#include <string>

#include "bench_util.h"
#include "tests/PtyPair.h"

namespace bench
{
class Line
{
public:
    // Starts the pair as PtyPair does. The registry's lock is held until socat runs and is
    // registered, so an interrupt meanwhile waits for it and then ends it; once the clean-up has
    // begun no pair is started (Ok() is false).
    Line(const std::string& sLinkA, const std::string& sLinkB)
    {
        Cleanup::Registered([&](std::vector<pid_t>& children, std::vector<std::string>&) {
            m_pair.emplace(sLinkA, sLinkB);
            if (m_pair->Pid() > 0)
                children.push_back(m_pair->Pid());
        });
    }

    // Forgotten by the clean-up first: the pair ends and reaps socat, whose pid may then be reused.
    ~Line()
    {
        if (m_pair && m_pair->Pid() > 0)
            Cleanup::RemoveChild(m_pair->Pid());
    }

    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Both links exist.
    bool Ok() const { return m_pair && m_pair->Ok(); }

private:
    std::optional<PtyPair> m_pair;
};
}  // namespace bench
