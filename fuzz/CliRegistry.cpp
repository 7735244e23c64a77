// quillane2-cli's command list lives beside its main(); fuzz targets call the commands' code
// directly, so registering a command does nothing here.
#include "cli/Commands.h"

bool RegisterCliCommand(TCliCommandSetup)
{
    return true;
}
