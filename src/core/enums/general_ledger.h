/*
 * Declares eight general ledger enumerations, covering accounts, periods and journal entries. Each
 * has an EnumTraits table of PascalCase and snake_case names, and no entry has a third spelling.
 * The first three traits parse with kExact and set no failure prefix. The last five parse with
 * kLowerCasing, and each sets a failure_prefix naming its type. Writers vary from trait to trait
 * among kFormatting, kNone and kAppend.
 */
#pragma once

// Enumerations of the general ledger model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class AccountType {
  kAsset,
  kLiability,
  kEquity,
  kRevenue,
  kExpense,
};

template <>
struct EnumTraits<AccountType> {
  static constexpr EnumVariant kVariants[] = {
      {"Asset", "asset"},
      {"Liability", "liability"},
      {"Equity", "equity"},
      {"Revenue", "revenue"},
      {"Expense", "expense"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::general_ledger::AccountType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// The thirty subtypes are listed in the order of AccountType's five groups: eight assets, seven
// liabilities, three equity, three revenue and nine expenses. Nothing here ties a subtype to its
// type; the grouping exists only by position.
enum class AccountSubType {
  kCash,
  kAccountsReceivable,
  kInventory,
  kPrepaidExpense,
  kFixedAsset,
  kAccumulatedDepreciation,
  kOtherCurrentAsset,
  kOtherNonCurrentAsset,
  kAccountsPayable,
  kAccruedLiabilities,
  kUnearnedRevenue,
  kShortTermDebt,
  kLongTermDebt,
  kOtherCurrentLiability,
  kOtherNonCurrentLiability,
  kCommonStock,
  kRetainedEarnings,
  kOtherEquity,
  kSalesRevenue,
  kServiceRevenue,
  kOtherRevenue,
  kCostOfGoodsSold,
  kOperatingExpense,
  kPayroll,
  kRentExpense,
  kUtilitiesExpense,
  kDepreciationExpense,
  kInterestExpense,
  kTaxExpense,
  // kOtherExpense is the last subtype, with value 29. A subtype inserted earlier shifts every
  // later value; for example, one added before kCostOfGoodsSold (value 21) moves kOtherExpense to
  // 30.
  kOtherExpense,
};

template <>
struct EnumTraits<AccountSubType> {
  static constexpr EnumVariant kVariants[] = {
      {"Cash", "cash"},
      {"AccountsReceivable", "accounts_receivable"},
      {"Inventory", "inventory"},
      {"PrepaidExpense", "prepaid_expense"},
      {"FixedAsset", "fixed_asset"},
      {"AccumulatedDepreciation", "accumulated_depreciation"},
      {"OtherCurrentAsset", "other_current_asset"},
      {"OtherNonCurrentAsset", "other_non_current_asset"},
      {"AccountsPayable", "accounts_payable"},
      {"AccruedLiabilities", "accrued_liabilities"},
      {"UnearnedRevenue", "unearned_revenue"},
      {"ShortTermDebt", "short_term_debt"},
      {"LongTermDebt", "long_term_debt"},
      {"OtherCurrentLiability", "other_current_liability"},
      {"OtherNonCurrentLiability", "other_non_current_liability"},
      {"CommonStock", "common_stock"},
      {"RetainedEarnings", "retained_earnings"},
      {"OtherEquity", "other_equity"},
      {"SalesRevenue", "sales_revenue"},
      {"ServiceRevenue", "service_revenue"},
      {"OtherRevenue", "other_revenue"},
      {"CostOfGoodsSold", "cost_of_goods_sold"},
      {"OperatingExpense", "operating_expense"},
      {"Payroll", "payroll"},
      {"RentExpense", "rent_expense"},
      {"UtilitiesExpense", "utilities_expense"},
      {"DepreciationExpense", "depreciation_expense"},
      {"InterestExpense", "interest_expense"},
      {"TaxExpense", "tax_expense"},
      {"OtherExpense", "other_expense"},
  };
  // There are thirty entries, one per subtype in the same order. Like AccountType, this trait uses
  // the kFormatting writer and the kExact parser.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::general_ledger::AccountSubType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// The two sides of a balance. Its trait uses the kNone writer and, like the account types, parses
// with kExact and sets no failure prefix.
enum class NormalBalance {
  kDebit,
  kCredit,
};

template <>
struct EnumTraits<NormalBalance> {
  static constexpr EnumVariant kVariants[] = {
      {"Debit", "debit"},
      {"Credit", "credit"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::general_ledger::NormalBalance",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class AccountStatus {
  kActive,
  kInactive,
  kArchived,
};

template <>
struct EnumTraits<AccountStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Active", "active"},
      {"Inactive", "inactive"},
      {"Archived", "archived"},
  };
  // From here on, each trait parses with kLowerCasing and sets a failure_prefix. AccountStatus
  // pairs that with the kAppend writer.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::general_ledger::AccountStatus",
      .writer = EnumWriter::kAppend,
      .parser = EnumParser::kLowerCasing,
      .failure_prefix = "Unknown account status: ",
      .variants = kVariants,
  };
};

enum class PeriodStatus {
  kFuture,
  kOpen,
  kClosed,
  kLocked,
};

template <>
struct EnumTraits<PeriodStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Future", "future"},
      {"Open", "open"},
      {"Closed", "closed"},
      {"Locked", "locked"},
  };
  // PeriodStatus and JournalEntrySource are the only two traits in this file that combine
  // kLowerCasing parsing with the kNone writer.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::general_ledger::PeriodStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kLowerCasing,
      .failure_prefix = "Unknown period status: ",
      .variants = kVariants,
  };
};

enum class JournalEntryType {
  kStandard,
  kAdjusting,
  kClosing,
  kReversing,
  kOpening,
};

template <>
struct EnumTraits<JournalEntryType> {
  // Each journal entry type is a single word, so each entry's snake_case form is simply its name
  // in lowercase.
  static constexpr EnumVariant kVariants[] = {
      {"Standard", "standard"},
      {"Adjusting", "adjusting"},
      {"Closing", "closing"},
      {"Reversing", "reversing"},
      {"Opening", "opening"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::general_ledger::JournalEntryType",
      .writer = EnumWriter::kAppend,
      .parser = EnumParser::kLowerCasing,
      .failure_prefix = "Unknown journal entry type: ",
      .variants = kVariants,
  };
};

enum class JournalEntrySource {
  kManual,
  kAutoInvoice,
  kAutoPayment,
  kAutoBill,
  kAutoBillPayment,
  kAutoInventory,
  kAutoWriteOff,
  kSystemClosing,
  kImport,
};

template <>
struct EnumTraits<JournalEntrySource> {
  // Multiword sources such as auto_bill_payment have only their underscored form. The fulfillment
  // statuses, by contrast, also add a spelling without underscores.
  static constexpr EnumVariant kVariants[] = {
      {"Manual", "manual"},
      {"AutoInvoice", "auto_invoice"},
      {"AutoPayment", "auto_payment"},
      {"AutoBill", "auto_bill"},
      {"AutoBillPayment", "auto_bill_payment"},
      {"AutoInventory", "auto_inventory"},
      {"AutoWriteOff", "auto_write_off"},
      {"SystemClosing", "system_closing"},
      {"Import", "import"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::general_ledger::JournalEntrySource",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kLowerCasing,
      .failure_prefix = "Unknown journal entry source: ",
      .variants = kVariants,
  };
};

enum class JournalEntryStatus {
  kDraft,
  kPending,
  kPosted,
  kVoided,
  kReversed,
};

template <>
struct EnumTraits<JournalEntryStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"Pending", "pending"},
      {"Posted", "posted"},
      {"Voided", "voided"},
      {"Reversed", "reversed"},
  };
  // AccountStatus, JournalEntryType and JournalEntryStatus all use kAppend with kLowerCasing; only
  // their failure_prefix text differs.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::general_ledger::JournalEntryStatus",
      .writer = EnumWriter::kAppend,
      .parser = EnumParser::kLowerCasing,
      .failure_prefix = "Unknown journal entry status: ",
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
