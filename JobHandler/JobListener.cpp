#include "JobListener.h"

#include <atomic>

namespace nsJobHandler
{
namespace
{
// Read by every job on every status change, from any thread.
std::atomic<JobListener*> g_pListener{nullptr};
}  // namespace

void SetJobListener(JobListener* pListener)
{
    g_pListener = pListener;
}

JobListener* GetJobListener()
{
    return g_pListener;
}
}  // namespace nsJobHandler
