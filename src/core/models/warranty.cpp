/*
 * Decides whether a warranty is in effect: status first, then dates against one clock reading,
 * then claims left.
 */
#include "core/models/warranty.h"

namespace veltrane::core {

bool Warranty::is_in_effect(const base::Clock& clock) const {
  if (status != WarrantyStatus::kActive) return false;
  const base::Timestamp now = clock.now();
  if (start_date > now) return false;
  if (end_date && now > *end_date) return false;
  // With max_claims 3, claims_used 2 passes and 3 fails; with no limit, this check passes.
  return !max_claims || claims_used < *max_claims;
}

}  // namespace veltrane::core
