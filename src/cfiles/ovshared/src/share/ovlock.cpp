#include "ovlock.h"

OVNullLock *OVNullLock::shared()
{
    // Never deleted: logs and lock objects of other libraries may hold it until
    // the process ends.
    static OVNullLock *instance = new OVNullLock();
    return instance;
}
