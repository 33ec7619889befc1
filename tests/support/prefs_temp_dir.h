#pragma once
// A temporary folder for the preferences that goes only after their last write has landed.
// The store writes on a thread of its own; a write that lands after the folder is removed
// makes the folder again, and it stays behind in the system's temp folder.

#include "common_utils/storage/sp_utils.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

namespace testsupport {

class PrefsTempDir : public QTemporaryDir {
public:
    using QTemporaryDir::QTemporaryDir;
    PrefsTempDir(const PrefsTempDir&) = delete;
    PrefsTempDir& operator=(const PrefsTempDir&) = delete;
    ~PrefsTempDir() { runTask(SPUtils::instance().flush()); }
};

}  // namespace testsupport
