#include "MainThreadCases.h"
#include "ui/QtPump.h"

QUILLANE_MAIN_THREAD_CASES(QtMainLoopTest, TestSupport::QtPump())
