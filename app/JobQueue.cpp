#include "JobQueue.h"
void JobQueue::Install(pappl_system_t* /*system*/) {}
