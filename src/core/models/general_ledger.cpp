/*
 * Implements the ledger's shared rules: a USD code built once, each account type's normal side,
 * the signed balance change of a debit and credit, the one-sided line check, the lines of an FX
 * revaluation entry, and the decimal places per base currency. Arithmetic that can overflow runs
 * inside with_decimal_errors.
 */
#include "core/models/general_ledger.h"

#include "core/decimal_guard.h"

namespace veltrane::core {

CurrencyCode usd_code() {
  // A function-local static, parsed on the first call and returned as the same value afterwards.
  static const CurrencyCode usd = *parse_currency_code("USD");
  return usd;
}

NormalBalance normal_balance_for(AccountType type) {
  switch (type) {
    case AccountType::kAsset:
    case AccountType::kExpense:
      return NormalBalance::kDebit;
    case AccountType::kLiability:
    case AccountType::kEquity:
    case AccountType::kRevenue:
      break;
  }
  // Liability, equity and revenue fall through to credit, as does any value outside the listed
  // cases.
  return NormalBalance::kCredit;
}

base::Decimal account_balance_by_type(AccountType type, const base::Decimal& debit,
                                      const base::Decimal& credit) {
  return with_decimal_errors([&] {
    return normal_balance_for(type) == NormalBalance::kDebit ? debit - credit : credit - debit;
  });
}

bool is_valid_journal_line(const base::Decimal& debit, const base::Decimal& credit) {
  const base::Decimal zero;
  return (debit > zero && credit.is_zero()) || (debit.is_zero() && credit > zero);
}

std::vector<CreateJournalEntryLine> fx_revaluation_lines(const std::vector<RevaluationLine>& lines,
                                                         const base::Uuid& gain_loss_account) {
  return with_decimal_errors([&] {
    std::vector<CreateJournalEntryLine> out;
    base::Decimal net;  // debits − credits
    const base::Decimal zero;
    for (const auto& l : lines) {
      if (l.adjustment.is_zero()) continue;
      CreateJournalEntryLine line;
      line.account_id = l.account_id;
      // A debit-normal account with adjustment +50 gets a 50 debit, a credit-normal one with +50
      // gets a 50 credit, and a negative adjustment flips each side.
      const bool debit_side = (l.normal_balance == NormalBalance::kDebit) == (l.adjustment > zero);
      const base::Decimal amount = l.adjustment.abs();
      if (debit_side) {
        line.debit = amount;
        net += amount;
      } else {
        line.credit = amount;
        net -= amount;
      }
      line.description = "FX revaluation of " + l.account_number + " (" +
                         std::string(l.currency.text()) + ")";
      line.reference_type = "fx_revaluation";
      line.reference_id = l.account_id;
      out.push_back(std::move(line));
    }
    // net is debits minus credits, so debits of 50 and credits of 20 give net 30, balanced by a 30
    // credit on the gain/loss account; a negative net becomes a debit.
    if (!net.is_zero()) {
      CreateJournalEntryLine balancing;
      balancing.account_id = gain_loss_account;
      if (net > zero) {
        balancing.credit = net;
      } else {
        balancing.debit = net.abs();
      }
      balancing.description = "Unrealized FX gain/loss";
      balancing.reference_type = "fx_revaluation";
      out.push_back(std::move(balancing));
    }
    return out;
  });
}

std::uint32_t revaluation_places(Currency base) {
  switch (base) {
    case Currency::kJpy:
    case Currency::kKrw:
    case Currency::kVnd:
      return 0;
    case Currency::kBtc:
    case Currency::kEth:
      return 8;
    default:
      return 2;
  }
}

}  // namespace veltrane::core
