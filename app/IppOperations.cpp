/*
 * Hands operations from PAPPL's system callback to PrinterModify::Handle and returns its verdict
 * to PAPPL.
 */
#include "IppOperations.h"

#include "PrinterModify.h"

namespace {

bool Operation(pappl_client_t* client, void*) {
    return PrinterModify::Handle(client);
}

}  // namespace

void IppOperations::Install(pappl_system_t* system) {
    papplSystemSetOperationCallback(system, Operation, nullptr);
}
