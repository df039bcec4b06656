/*
 * Declares the six accounts receivable enumerations with their EnumTraits. Each has one row per
 * enumerator in order and no third string. Dunning letter and collection activity types take the
 * formatting writer and exact parser. The write-off reason and both credit memo types take only
 * the exact parser, and CollectionStatus neither. No type here sets a failure_prefix.
 */
#pragma once

// Enumerations of the accounts receivable model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class DunningLetterType {
  kReminder1,
  kReminder2,
  kReminder3,
  kDemandLetter,
  kCollectionNotice,
};

template <>
struct EnumTraits<DunningLetterType> {
  // A digit gets its own underscore: Reminder1 is "reminder_1", and Reminder1Sent further down is
  // "reminder_1_sent".
  static constexpr EnumVariant kVariants[] = {
      {"Reminder1", "reminder_1"},
      {"Reminder2", "reminder_2"},
      {"Reminder3", "reminder_3"},
      {"DemandLetter", "demand_letter"},
      {"CollectionNotice", "collection_notice"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::accounts_receivable::DunningLetterType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// PromiseToPay appears here and in CollectionStatus as separate enumerators of separate types,
// both with the text "promise_to_pay".
enum class CollectionActivityType {
  kDunningLetterSent,
  kPhoneCall,
  kEmail,
  kInPersonVisit,
  kPromiseToPay,
  kPaymentPlanCreated,
  kSentToCollections,
  kWriteOffApproved,
  kDisputeLogged,
  kDisputeResolved,
  kNote,
};

template <>
struct EnumTraits<CollectionActivityType> {
  // InPersonVisit becomes "in_person_visit", with an underscore before each capital after the
  // first.
  static constexpr EnumVariant kVariants[] = {
      {"DunningLetterSent", "dunning_letter_sent"},
      {"PhoneCall", "phone_call"},
      {"Email", "email"},
      {"InPersonVisit", "in_person_visit"},
      {"PromiseToPay", "promise_to_pay"},
      {"PaymentPlanCreated", "payment_plan_created"},
      {"SentToCollections", "sent_to_collections"},
      {"WriteOffApproved", "write_off_approved"},
      {"DisputeLogged", "dispute_logged"},
      {"DisputeResolved", "dispute_resolved"},
      {"Note", "note"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::accounts_receivable::CollectionActivityType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class WriteOffReason {
  kUncollectible,
  kBankruptcy,
  kCustomerDispute,
  kSmallBalance,
  kAccountClosed,
  kDeceased,
  kOther,
};

template <>
struct EnumTraits<WriteOffReason> {
  static constexpr EnumVariant kVariants[] = {
      {"Uncollectible", "uncollectible"},
      {"Bankruptcy", "bankruptcy"},
      {"CustomerDispute", "customer_dispute"},
      {"SmallBalance", "small_balance"},
      {"AccountClosed", "account_closed"},
      {"Deceased", "deceased"},
      {"Other", "other"},
  };
  // Writer kNone with parser kExact, the same pairing as both credit memo types below.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::accounts_receivable::WriteOffReason",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class CreditMemoReason {
  kReturnedGoods,
  kPricingError,
  kOverpayment,
  kDamaged,
  kServiceCredit,
  kGoodwillAdjustment,
  kOther,
};

template <>
struct EnumTraits<CreditMemoReason> {
  static constexpr EnumVariant kVariants[] = {
      {"ReturnedGoods", "returned_goods"},
      {"PricingError", "pricing_error"},
      {"Overpayment", "overpayment"},
      {"Damaged", "damaged"},
      {"ServiceCredit", "service_credit"},
      {"GoodwillAdjustment", "goodwill_adjustment"},
      {"Other", "other"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::accounts_receivable::CreditMemoReason",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// kVoided has the text "voided", as PaymentStatusAP's kVoided does, yet the two stay separate
// types.
enum class CreditMemoStatus {
  kOpen,
  kPartiallyApplied,
  kFullyApplied,
  kVoided,
};

template <>
struct EnumTraits<CreditMemoStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Open", "open"},
      {"PartiallyApplied", "partially_applied"},
      {"FullyApplied", "fully_applied"},
      {"Voided", "voided"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::accounts_receivable::CreditMemoStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// kNone here is an ordinary enumerator with text "none". It is unrelated to the EnumWriter::kNone
// and EnumParser::kNone used in kInfo.
enum class CollectionStatus {
  kNone,
  kReminder1Sent,
  kReminder2Sent,
  kReminder3Sent,
  kInCollections,
  kSentToAgency,
  kWrittenOff,
  kPromiseToPay,
  kPaymentPlan,
};

template <>
struct EnumTraits<CollectionStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"None", "none"},
      {"Reminder1Sent", "reminder_1_sent"},
      {"Reminder2Sent", "reminder_2_sent"},
      {"Reminder3Sent", "reminder_3_sent"},
      {"InCollections", "in_collections"},
      {"SentToAgency", "sent_to_agency"},
      {"WrittenOff", "written_off"},
      {"PromiseToPay", "promise_to_pay"},
      {"PaymentPlan", "payment_plan"},
  };
  // Both kinds are kNone, the only such pairing in this header.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::accounts_receivable::CollectionStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kNone,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
