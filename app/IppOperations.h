#pragma once
#include <pappl/pappl.h>
class IppOperations {
  public:
    static void Install(pappl_system_t* system);
};
