// How a run is made, as the program was started: the vendor's support
// telephone number, and whether it is a batch job.
#pragma once

#include <string>

#include "production/disk_production.h"
#include "production/installer_batch.h"
#include "records/run_record.h"

namespace updisk::control {

struct RunOptions {
  // The number "\U.BAT" tells the customer to call (vendor_settings.h).
  std::string supportPhoneNumber = production::kSupportPhoneNumber;
  // updisk --batch: the answers from "\update.rem", nothing asked, nothing
  // read from the keyboard (job_checks.h, production::BatchRule).
  bool batch = false;
  // --occupied: what a batch job does with an occupied diskette.
  production::DiskAction occupied = production::DiskAction::kAbort;
  // The release record the run keeps (records/run_record.h); none when null.
  records::RunRecord* record = nullptr;
};

}  // namespace updisk::control
