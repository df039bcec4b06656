/*
 * Tests the enumeration registry and its typed accessors. Each EnumInfo lists variants with a text
 * form, an optional JSON form and JSON alias, and an alias list, along with a parser kind and a
 * failure prefix. Writing, exact text matching, JSON reading and the normalising parsers all work
 * from that shared table. The round-trip test walks all_enum_infos, while table-driven cases pin
 * particular aliases, error messages, and the padding, truncation and fill rules of format_enum.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/enums/all_enums.h"
#include "core/enums/enum_text.h"
#include "core/enums/registry.h"

namespace veltrane::core {
namespace {

// Changes only ASCII letters, so the exact-form probes use plain ASCII folding and never a Unicode
// one.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The mirror of ascii_upper, used to probe the upper-casing parser with lower-case input.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string> split_aliases(std::string_view aliases) {
  std::vector<std::string> out;
  // take_alias removes one alias from the front of rest on each call, so the loop ends once the
  // list is used up. An empty alias list gives no entries.
  for (std::string_view rest = aliases; !rest.empty();) out.emplace_back(take_alias(rest));
  return out;
}

const EnumInfo& info_named(std::string_view name) {
  const EnumInfo* info = find_enum_info(name);
  // Throws instead of returning null, so a misspelled enumeration name fails its own case with the
  // name in the message.
  if (info == nullptr) throw std::invalid_argument("no enumeration " + std::string(name));
  return *info;
}

// Every variant of every enumeration: written, read back through each of its texts, and
// probed with the case and white-space rules of its parser kind.
TEST(EnumRegistry, EveryVariantRoundTrips) {
  for (const EnumInfo* info : all_enum_infos()) {
    SCOPED_TRACE(std::string(info->type_path));
    for (std::size_t i = 0; i < info->variants.size(); ++i) {
      const EnumVariant& v = info->variants[i];
      SCOPED_TRACE(std::string(v.text));

      std::string written;
      // Writing with a default format must give exactly the text form, and each lookup path must
      // bring back the same index i.
      write_enum_index(written, *info, i, {});
      EXPECT_EQ(written, v.text);
      EXPECT_EQ(match_enum_text_index(*info, v.text), i);
      // A variant with no JSON form reads its text form as JSON.
      EXPECT_EQ(parse_enum_json_index(*info, v.json.empty() ? v.text : v.json), i);
      if (!v.json_alias.empty()) {
        EXPECT_EQ(parse_enum_json_index(*info, v.json_alias), i);
      }

      // Enumerations with no parser are only written and matched exactly, so the alias and case
      // probes below do not apply to them.
      if (info->parser == EnumParser::kNone) continue;
      EXPECT_EQ(parse_enum_index(*info, v.text).index, i);
      for (const std::string& alias : split_aliases(v.aliases)) {
        const EnumIndexParseResult r = parse_enum_index(*info, alias);
        ASSERT_EQ(r.index, i) << alias;
        // Each alias parses to its variant, whose written form is the canonical text rather than
        // the alias.
        EXPECT_EQ(enum_text_at(*info, *r.index), v.text);  // an alias reads back as the form
      }

      // The surrounding spaces probe trimming. Where a message is expected, it is the failure
      // prefix followed by the padded input unchanged.
      const std::string padded = " " + std::string(v.text) + " ";
      const std::string failure = std::string(info->failure_prefix) + padded;
      switch (info->parser) {
        case EnumParser::kNone:
          break;
        // The exact kind folds ASCII case but trims nothing. Its failure is the generic
        // kNoMatchingVariant, with no input echoed.
        case EnumParser::kExact:
          EXPECT_EQ(parse_enum_index(*info, ascii_upper(v.text)).index, i);
          EXPECT_EQ(parse_enum_index(*info, padded).error, kNoMatchingVariant);
          break;
        case EnumParser::kExactCaseSensitive:
          EXPECT_EQ(parse_enum_index(*info, ascii_upper(v.text)).error, kNoMatchingVariant);
          EXPECT_EQ(parse_enum_index(*info, padded).error, kNoMatchingVariant);
          break;
        // Trimming parsers strip white space on both ends and fold case. A non-space character
        // before the padding still fails, and the whole raw input is echoed.
        case EnumParser::kTrimming:
          EXPECT_EQ(parse_enum_index(*info, "\t " + ascii_upper(v.text) + "\n").index, i);
          EXPECT_EQ(parse_enum_index(*info, "x" + padded).error,
                    std::string(info->failure_prefix) + "x" + padded);
          break;
        // The lower- and upper-casing kinds accept the opposite case but do not trim, and their
        // failure echoes the input after the prefix.
        case EnumParser::kLowerCasing:
          EXPECT_EQ(parse_enum_index(*info, ascii_upper(v.text)).index, i);
          EXPECT_EQ(parse_enum_index(*info, padded).error, failure);
          break;
        case EnumParser::kUpperCasing:
          EXPECT_EQ(parse_enum_index(*info, ascii_lower(v.text)).index, i);
          EXPECT_EQ(parse_enum_index(*info, padded).error, failure);
          break;
      }
    }
  }
}

TEST(EnumRegistry, FindsByNameOrTypePath) {
  struct Case {
    std::string_view lookup;
    std::string_view type_path;
  };
  // Both a short name and a full type path resolve. The match is exact, so a prefix such as
  // "Order", a different case, or an empty string finds nothing.
  const Case cases[] = {
      {"OrderStatus", "veltrane_core::models::order::OrderStatus"},
      {"veltrane_core::models::order::FulfillmentStatus",
       "veltrane_core::models::order::FulfillmentStatus"},
      {"AgentWalletProofType", "veltrane_core::models::erc8004::AgentWalletProofType"},
      {"TrustLevel", "veltrane_core::models::agent_card::TrustLevel"},
      {"X402CreditDirection", "veltrane_core::models::x402::X402CreditDirection"},
      {"Currency", "veltrane_core::models::currency::Currency"},
      {"ReturnReason", "veltrane_core::models::returns::ReturnReason"},
  };
  for (const Case& c : cases) {
    const EnumInfo* info = find_enum_info(c.lookup);
    ASSERT_NE(info, nullptr) << c.lookup;
    EXPECT_EQ(info->type_path, c.type_path);
  }
  EXPECT_EQ(find_enum_info("Order"), nullptr);
  EXPECT_EQ(find_enum_info("orderstatus"), nullptr);
  EXPECT_EQ(find_enum_info(""), nullptr);
}

TEST(EnumText, TypedAccessors) {
  EXPECT_EQ(enum_text(OrderStatus::kCancelled), "cancelled");
  EXPECT_EQ(enum_type_path<PaymentTerms>(), "veltrane_core::models::purchase_order::PaymentTerms");
  EXPECT_EQ(enum_name<MovementType>(), "MovementType");
  EXPECT_EQ(enum_module(enum_info<MovementType>()), "warehouse");
  EXPECT_EQ(enum_count<Currency>(), 36u);
  EXPECT_EQ(enum_text(Currency::kUsdt), "USDT");
  EXPECT_EQ(enum_text(ShippingCarrier{}), "other");  // the unlisted carrier comes first
  EXPECT_EQ(enum_text(PaymentTerms::kTwoTenNet30), "2/10_net_30");
  EXPECT_EQ(enum_text(FulfillmentType::kPickUp), "pick-up");
  EXPECT_EQ(enum_text(X402Network::kArcTestnet), "arc-testnet");
  EXPECT_EQ(enum_text(A2ASkill::kSell), "commerce.sell");
  // Text forms can differ from enumerator names: kUsdt is written "TETHER" and kEth "ETHER".
  EXPECT_EQ(enum_text(X402Asset::kUsdt), "TETHER");
  EXPECT_EQ(enum_text(X402Asset::kEth), "ETHER");
  EXPECT_EQ(enum_text(VendorCreditTargetType::kPaymentObligation), "payment_obligation");
}

TEST(EnumText, VariantNames) {
  // In these cases the name is the enumerator spelt without its leading k. The lower-case accessor
  // folds it and keeps no separators, so kBuyXGetY gives "buyxgety".
  EXPECT_EQ(enum_variant_name(BackorderStatus::kPartiallyFulfilled), "PartiallyFulfilled");
  EXPECT_EQ(enum_variant_name_lower(PromotionType::kBuyXGetY), "buyxgety");
  // Names that are not the text form respelled.
  EXPECT_EQ(enum_variant_name(ReceiptType::kReturn), "Return");
  EXPECT_EQ(enum_text(ReceiptType::kReturn), "returns");
  EXPECT_EQ(enum_variant_name_lower(BillingInterval::kAnnual), "annual");
  EXPECT_EQ(enum_text(BillingInterval::kAnnual), "yearly");
  EXPECT_EQ(enum_variant_name_lower(BillingInterval::kBiweekly), "biweekly");
  EXPECT_EQ(enum_text(BillingInterval::kBiweekly), "bi-weekly");
  EXPECT_EQ(enum_variant_name_lower(SubscriptionStatus::kPastDue), "pastdue");
  EXPECT_EQ(enum_variant_name_lower(ExemptionType::kNonProfit), "nonprofit");
}

TEST(EnumText, OutOfRangeValueThrows) {
  // Values both above the last variant and negative throw std::out_of_range.
  EXPECT_THROW(enum_text(static_cast<OrderStatus>(7)), std::out_of_range);
  EXPECT_THROW(enum_text(static_cast<OrderStatus>(-1)), std::out_of_range);
  std::string out;
  EXPECT_THROW(write_enum(out, static_cast<ShipStatus>(99)), std::out_of_range);
  EXPECT_THROW(enum_text_at(enum_info<OrderStatus>(), 7), std::out_of_range);
  // The failing write_enum left the output empty, so nothing was appended before the throw.
  EXPECT_TRUE(out.empty());
}

// Parses `input` as the named enumeration; gives the written form or the failure message.
std::string parse_outcome(std::string_view enum_name, std::string_view input) {
  // A failure becomes "error: " plus the message, so one string column holds either outcome. A
  // success gives the canonical text, not the input.
  const EnumInfo& info = info_named(enum_name);
  EnumIndexParseResult r = parse_enum_index(info, input);
  if (!r.index) return "error: " + r.error;
  return std::string(enum_text_at(info, *r.index));
}

TEST(EnumParse, Cases) {
  struct Case {
    std::string_view type;
    std::string_view input;
    std::string_view expected;  // the variant's text form, or "error: " and the message
  };
  // Expected values show the canonical text for each accepted spelling, so aliases and folded case
  // must land on the right variant. Failures from the exact kinds carry only the generic message.
  // The normalising kinds add a type-specific prefix and echo the input exactly and untrimmed, as
  // the " Canceled " purchase-order case shows.
  const Case cases[] = {
      // Exact form: ASCII case folded, nothing trimmed.
      {"OrderStatus", "Canceled", "cancelled"},
      {"OrderStatus", "CANCELLED", "cancelled"},
      {"OrderStatus", "cAnCeLlEd", "cancelled"},
      {"OrderStatus", " cancelled", "error: Matching variant not found"},
      {"OrderStatus", "cancelled ", "error: Matching variant not found"},
      {"OrderStatus", "", "error: Matching variant not found"},
      {"OrderStatus", "cancelledx", "error: Matching variant not found"},
      {"FulfillmentType", "PICK_UP", "pick-up"},
      {"FulfillmentType", "Pickup", "pick-up"},
      {"FulfillmentType", "pick-up", "pick-up"},
      {"CartStatus", " Canceled ", "error: Matching variant not found"},
      {"FulfillmentSourceType", "PO", "purchase_order"},
      {"CreditApplicationStatus", "Denied", "rejected"},
      {"CostMethod", "AVG", "average"},
      {"FixedAssetCategory", "building", "building"},
      {"FixedAssetCategory", "Buildings", "error: Matching variant not found"},
      {"NormalBalance", "Credit", "credit"},
      {"NormalBalance", "CR", "error: Matching variant not found"},
      {"WorkOrderStatus", "OnHold", "on_hold"},
      {"WorkOrderStatus", "on-hold", "error: Matching variant not found"},
      {"LotTransactionType", "Quarantine_Released", "quarantine_released"},
      {"CertificateType", "SDS", "sds"},
      {"CertificateType", "MSDS", "msds"},
      {"PaymentStatus", "PartiallyPaid", "partially_paid"},
      {"PaymentStatus", "Partially_Refunded", "partially_refunded"},
      {"BlockchainNetwork", "Mainnet-Beta", "solana"},
      {"BlockchainNetwork", "ATOM", "cosmos"},
      {"StablecoinType", "Tether", "usdt"},
      {"PrepaymentTargetType", "Payment_Obligation", "payment_obligation"},
      {"PrepaymentTargetType", "obligation", "error: Matching variant not found"},
      {"VendorCreditTargetType", "BILL", "bill"},
      {"PaymentMethodType", "COD", "cash_on_delivery"},
      {"PaymentMethodType", "USDC", "stablecoin"},
      {"CardBrand", "Amex", "american_express"},
      {"PromotionType", "FreeShipping", "free_shipping"},
      {"PromotionType", "FREE_SHIPPING", "free_shipping"},
      {"PaymentTerms", "2_10_net_30", "2/10_net_30"},
      {"PaymentTerms", "2/10_NET_30", "2/10_net_30"},
      {"PaymentTerms", "LC", "letter_of_credit"},
      {"PaymentTerms", "Net30", "net_30"},
      {"ReceiptType", "PO", "purchase_order"},
      {"ReceiptType", "Return", "returns"},
      {"ConditionOperator", "NotIn", "not_in"},
      {"ConditionOperator", "not in", "error: Matching variant not found"},
      {"ShippingCarrier", "FedEx", "fed_ex"},
      {"ShippingCarrier", "FEDEX", "fed_ex"},
      {"ShippingCarrier", "Fed_Ex", "fed_ex"},
      {"ShipmentStatus", "OnHold", "on_hold"},
      {"ShipmentStatus", "On_Hold", "on_hold"},
      {"ShipmentStatus", "canceled", "cancelled"},
      {"ReturnReason", "WrongItem", "wrong_item"},
      {"BillingInterval", "BiWeekly", "bi-weekly"},
      {"BillingInterval", "Bi_Weekly", "bi-weekly"},
      {"BillingInterval", "bi-weekly", "bi-weekly"},
      {"BillingInterval", "Annual", "yearly"},
      {"SubscriptionStatus", "PastDue", "past_due"},
      {"SubscriptionEventType", "PaymentRetrySucceeded", "payment_retry_succeeded"},
      {"LocationType", "CrossDock", "cross_dock"},
      {"TaxType", "VAT", "vat"},
      {"TrustLevel", "Business", "enterprise"},
      {"X402Asset", "TETHER", "TETHER"},
      {"X402Asset", "tether", "TETHER"},
      {"X402Asset", "USDT", "TETHER"},
      {"X402Asset", "usdt", "TETHER"},
      {"X402Asset", "Ether", "ETHER"},
      {"X402Asset", "ETH", "ETHER"},
      {"X402Asset", "vt_usd", "VT_USD"},
      {"X402Asset", "VTUSD", "VT_USD"},
      {"X402Asset", "WvtUsd", "WVT_USD"},
      {"X402Network", "arc_testnet", "arc-testnet"},
      {"X402Network", "ARC-TESTNET", "arc-testnet"},
      {"X402Network", "Mainnet", "ethereum"},
      {"X402Network", "OP", "optimism"},
      {"X402CreditDirection", "DR", "debit"},
      // Exact form, case-sensitive.
      {"AgentWalletProofType", "eip712", "eip_712"},
      {"AgentWalletProofType", "eip_712", "eip_712"},
      {"AgentWalletProofType", "EIP712", "error: Matching variant not found"},
      {"AgentWalletProofType", "Erc_1271", "error: Matching variant not found"},
      // Trimming normalising: White_Space trimmed, ASCII folded, input kept in the message.
      {"BillStatus", " Canceled ", "cancelled"},
      {"BillStatus", " Cancelled\t", "cancelled"},
      {"BillStatus", "CANCELED", "cancelled"},
      {"BillStatus", "  Foo ", "error: Unknown bill status:   Foo "},
      {"BillStatus", "", "error: Unknown bill status: "},
      {"BillStatus", "   ", "error: Unknown bill status:    "},
      {"BillStatus", "\u00A0paid\u3000", "paid"},
      {"BillStatus", "\u2028\u0085paid\u205F", "paid"},
      {"BillStatus", "\u200Bpaid", "error: Unknown bill status: \u200Bpaid"},  // not White_Space
      {"BillStatus", "partially paid", "error: Unknown bill status: partially paid"},
      {"PaymentRunStatus", "InProgress", "processing"},
      {"PaymentStatusAP", "Foo", "error: Unknown payment status: Foo"},
      {"RoundingMode", "Half-Even", "half_even"},
      {"RoundingMode", "BANKERS", "half_even"},
      {"RoundingMode", "  half_even \r\n", "half_even"},
      {"RoundingMode", "Foo", "error: Unknown rounding mode: Foo"},
      {"ShipStatus", " LabelPrinted ", "label_printed"},
      {"ReceiptStatus", " putting_away\n", "putting_away"},
      {"ExemptionType", "Non-Profit ", "non_profit"},
      {"CouponStatus", "\tExhausted", "exhausted"},
      {"JurisdictionLevel", "County", "county"},
      {"TaxCompoundMethod", "Chained", "error: Unknown tax compound method: Chained"},
      // Lower-casing normalising: full Unicode lower-casing, nothing trimmed.
      {"JournalEntryStatus", "Posted", "posted"},
      {"JournalEntryStatus", "posted ", "error: Unknown journal entry status: posted "},
      {"InvoiceType", "Credit_Note", "credit_memo"},
      {"LotStatus", "Quarantine", "quarantine"},
      {"LotStatus", "quarantined", "error: Unknown lot status: quarantined"},
      {"PurchaseOrderStatus", "CANCELED", "cancelled"},
      {"PurchaseOrderStatus", "CANCELLED", "cancelled"},
      {"PurchaseOrderStatus", " Canceled ", "error: Unknown purchase order status:  Canceled "},
      {"PurchaseOrderStatus", " Cancelled\t",
       "error: Unknown purchase order status:  Cancelled\t"},
      {"NcrStatus", "Canceled", "error: Unknown NCR status: Canceled"},
      {"SerialStatus", "In_Service", "in_service"},
      {"SerialStatus", "In_Service ", "error: Unknown serial status: In_Service "},
      {"MovementType", "PICK", "pick"},
      {"MovementType", " Pick", "error: Invalid movement type:  Pick"},
      {"MovementType", "PIC\u212A", "pick"},  // the Kelvin sign lower-cases to k
      {"MovementType", "", "error: Invalid movement type: "},
      {"X402IntentStatus", "Canceled", "cancelled"},
      {"X402IntentStatus", "Canceled ", "error: Unknown x402 intent status: Canceled "},
      {"AccountStatus", "\u0130nactive", "error: Unknown account status: \u0130nactive"},
      // Only ASCII letters fold in the exact form: the Kelvin sign stays itself.
      {"FulfillmentType", "pic\u212A-up", "error: Matching variant not found"},
      // Currency: full Unicode upper-casing, nothing trimmed.
      {"Currency", "usdc", "USDC"},
      {"Currency", "btc", "BTC"},
      {"Currency", "XYZ", "error: Unknown currency code: XYZ"},
      {"Currency", " USD", "error: Unknown currency code:  USD"},
      {"Currency", "U SD", "error: Unknown currency code: U SD"},
      {"Currency", "u\u017Fd", "USD"},  // long s upper-cases to S
      {"Currency", "\u0131nr", "INR"},  // dotless i upper-cases to I
      {"Currency", "", "error: Unknown currency code: "},
  };
  // The type and the input are printed, with the input in angle brackets so that leading and
  // trailing white space stays visible.
  for (const Case& c : cases) {
    EXPECT_EQ(parse_outcome(c.type, c.input), c.expected) << c.type << " <" << c.input << ">";
  }
}

TEST(EnumParse, TypedParserReturnsVariantOrMessage) {
  // EnumParseResult converts to true when it holds a value, and a success leaves error empty. The
  // trimming BillStatus parser accepts the padded camel-case input.
  const EnumParseResult<BillStatus> ok = parse_enum<BillStatus>(" PartiallyPaid ");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok.value, BillStatus::kPartiallyPaid);
  EXPECT_TRUE(ok.error.empty());

  const EnumParseResult<BillStatus> bad = parse_enum<BillStatus>("later");
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error, "Unknown bill status: later");

  // An exact-kind failure gives the generic message, not the "Unknown ..." form.
  const EnumParseResult<CartStatus> no_match = parse_enum<CartStatus>("open");
  EXPECT_FALSE(no_match.value.has_value());
  EXPECT_EQ(no_match.error, "Matching variant not found");

  // The currency parser upper-cases its input before matching, so "eur" reads as kEur.
  EXPECT_EQ(parse_enum<Currency>("eur").value, Currency::kEur);
  EXPECT_EQ(parse_enum<X402Network>("vyl").value, X402Network::kVelChain);
}

TEST(EnumParse, StoresWithoutParserCompareExactTexts) {
  // match_enum_text compares the stored text byte for byte, so "Pending" does not match.
  EXPECT_EQ(match_enum_text<A2AQuoteStatus>("pending"), A2AQuoteStatus::kPending);
  EXPECT_EQ(match_enum_text<A2AQuoteStatus>("Pending"), std::nullopt);
  EXPECT_EQ(match_enum_text<A2APurchaseStatus>("payment_pending"),
            A2APurchaseStatus::kPaymentPending);
  EXPECT_EQ(match_enum_text<OrderStatus>("canceled"), std::nullopt);  // aliases are parser-only
  EXPECT_EQ(match_enum_text<X402Asset>("tether"), std::nullopt);
}

TEST(EnumJson, SeparateFormsReadBackExactly) {
  // A2ASkill has a JSON form separate from its text. The JSON reader accepts only that form,
  // exactly, so neither the text "commerce.sell" nor a capitalised "Sell" is read.
  EXPECT_EQ(enum_json_text(A2ASkill::kSell), "sell");
  EXPECT_EQ(enum_json_text(A2ASkill::kRequestQuote), "request_quote");
  EXPECT_EQ(parse_enum_json<A2ASkill>("digital_deliver"), A2ASkill::kDigitalDeliver);
  EXPECT_EQ(parse_enum_json<A2ASkill>("commerce.sell"), std::nullopt);
  EXPECT_EQ(parse_enum_json<A2ASkill>("Sell"), std::nullopt);

  EXPECT_EQ(enum_json_text(X402Asset::kUsdt), "usdt");
  EXPECT_EQ(enum_json_text(X402Asset::kEth), "eth");
  EXPECT_EQ(parse_enum_json<X402Asset>("vt_usd"), X402Asset::kVtUsd);
  EXPECT_EQ(parse_enum_json<X402Asset>("wvt_usd"), X402Asset::kWvtUsd);
  // The JSON reader accepts neither the upper-case code nor the text form "tether", although the
  // parser takes both.
  EXPECT_EQ(parse_enum_json<X402Asset>("USDT"), std::nullopt);
  EXPECT_EQ(parse_enum_json<X402Asset>("tether"), std::nullopt);

  EXPECT_EQ(enum_json_text(X402Network::kArcTestnet), "arc_testnet");
  // The hyphenated text form and "eth" are refused; only the JSON form "arc_testnet" reads back.
  EXPECT_EQ(parse_enum_json<X402Network>("arc-testnet"), std::nullopt);
  EXPECT_EQ(parse_enum_json<X402Network>("eth"), std::nullopt);

  // Without a separate form the JSON form is the text form, case included.
  EXPECT_EQ(parse_enum_json<RuleOperator>("gte"), RuleOperator::kGte);
  EXPECT_EQ(parse_enum_json<RuleOperator>("Gte"), std::nullopt);
  EXPECT_EQ(parse_enum_json<QuoteAvailability>("pre_order"), QuoteAvailability::kPreOrder);
  EXPECT_EQ(parse_enum_json<QuoteAvailability>("PRE_ORDER"), std::nullopt);
  // "canceled", which the OrderStatus parser accepts, is not read as JSON.
  EXPECT_EQ(parse_enum_json<OrderStatus>("canceled"), std::nullopt);
}

TEST(EnumFormat, WidthFillAlignmentPrecision) {
  struct Case {
    TextFormat format;
    std::string_view expected;
  };
  // Default alignment is left. Centring puts the odd fill character on the right, so width 12
  // around nine characters gives one space before and two after. The fill 0x110000, which is
  // outside Unicode, is written as U+FFFD. Width never truncates, but precision cuts the text
  // before padding, so precision 3 with right-aligned width 6 gives three spaces and "can".
  const Case cases[] = {
      {{}, "cancelled"},
      {{.width = 12, .align = TextAlign::kRight}, "   cancelled"},
      {{.width = 12}, "cancelled   "},
      {{.width = 12, .align = TextAlign::kCenter}, " cancelled  "},
      {{.width = 13, .fill = U'*', .align = TextAlign::kCenter}, "**cancelled**"},
      {{.width = 11, .fill = U'\u2192', .align = TextAlign::kRight}, "\u2192\u2192cancelled"},
      {{.width = 10, .fill = static_cast<char32_t>(0x110000), .align = TextAlign::kRight},
       "\uFFFDcancelled"},
      {{.width = 5}, "cancelled"},
      {{.precision = 3}, "can"},
      {{.precision = 0}, ""},
      {{.precision = 20}, "cancelled"},
      {{.width = 6, .align = TextAlign::kRight, .precision = 3}, "   can"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_enum(OrderStatus::kCancelled, c.format), c.expected);
  }
}

TEST(EnumFormat, AppendWritersIgnoreOptions) {
  // Only some writers honour the format. write_enum for ShipStatus and format_enum for the listed
  // types return the plain text. InvoiceStatus applies precision 3 and then right-aligns to width
  // 12, giving nine spaces and "pai".
  const TextFormat wide{.width = 12, .align = TextAlign::kRight, .precision = 3};
  std::string out = "status=";
  write_enum(out, ShipStatus::kLabelPrinted, wide);
  EXPECT_EQ(out, "status=label_printed");
  EXPECT_EQ(format_enum(AccountStatus::kActive, wide), "active");
  EXPECT_EQ(format_enum(JournalEntryType::kReversing, wide), "reversing");
  EXPECT_EQ(format_enum(JournalEntryStatus::kPosted, wide), "posted");
  EXPECT_EQ(format_enum(JurisdictionLevel::kCounty, wide), "county");
  EXPECT_EQ(format_enum(MovementType::kCycleCount, wide), "cycle_count");
  EXPECT_EQ(format_enum(InvoiceStatus::kPaid, wide), "         pai");  // a formatting writer
}

TEST(EnumFormat, CountsCharactersNotBytes) {
  // In UTF-8, "é" is two bytes, so "été" is five bytes but three characters. Width 5 therefore
  // adds two fill characters, and precision 2 keeps "ét", which is three bytes.
  std::string out;
  append_formatted_text(out, "\u00E9t\u00E9", {.width = 5, .fill = U'.'});
  EXPECT_EQ(out, "\u00E9t\u00E9..");
  out.clear();
  append_formatted_text(out, "\u00E9t\u00E9", {.precision = 2});
  EXPECT_EQ(out, "\u00E9t");
}

}  // namespace
}  // namespace veltrane::core
