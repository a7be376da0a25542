#include "production/disk_production.h"

namespace updisk::production {

void ProduceDisks(runtime::Services&, control::RunState&) {}

}  // namespace updisk::production
