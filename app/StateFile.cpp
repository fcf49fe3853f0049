#include "StateFile.h"

void StateFile::Install(pappl_system_t* /*system*/) {}
