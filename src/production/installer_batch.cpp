#include "production/installer_batch.h"

namespace updisk::production {

void WriteInstallerBatch(runtime::Services&, const control::RememberedAnswers&) {}

}  // namespace updisk::production
