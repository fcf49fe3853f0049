#pragma once
#include <pappl/pappl.h>
class JobQueue {
  public:
    static void Install(pappl_system_t* system);
};
