#pragma once

#include <QString>

// The PC type this build announces: "test" in a test build (ROLVAN_TEST_BUILD), which shows the
// test button of the console, "qorv" otherwise.
QString PcType();
