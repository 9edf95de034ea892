#pragma once
#include <QString>

namespace q7test {
// A fresh temporary folder for this test process (removed at exit). The registry hives
// live in it: Q7_REGISTRY_DIR points here before any test runs.
QString tempDir();
// A new empty subfolder of tempDir() for one test.
QString freshDir(const QString& name);
}
