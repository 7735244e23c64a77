// The service framework's cases under the Qt main loop.
#include "Qorva/Services/ServiceCases.h"
#include "ui/QtPump.h"

QUILLANE_SERVICE_CASES(ServiceManagerQtTest, TestSupport::QtPump())
