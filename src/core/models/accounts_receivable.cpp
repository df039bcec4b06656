/*
 * Maps a dunning letter to the collection status it leaves on its invoice. Each of the three
 * reminders maps to its matching ReminderNSent status. Demand letters, collection notices and any
 * value outside the enum all yield InCollections.
 */
#include "core/models/accounts_receivable.h"

namespace veltrane::core {

CollectionStatus collection_status_after(DunningLetterType letter) {
  switch (letter) {
    case DunningLetterType::kReminder1:
      return CollectionStatus::kReminder1Sent;
    case DunningLetterType::kReminder2:
      return CollectionStatus::kReminder2Sent;
    case DunningLetterType::kReminder3:
      return CollectionStatus::kReminder3Sent;
    case DunningLetterType::kDemandLetter:
    case DunningLetterType::kCollectionNotice:
      break;
  }
  return CollectionStatus::kInCollections;
}

}  // namespace veltrane::core
