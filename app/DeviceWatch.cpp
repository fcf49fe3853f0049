#include "DeviceWatch.h"

void DeviceWatch::Install(pappl_system_t* /*system*/) {}
