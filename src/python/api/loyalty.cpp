/*
 * Exposes loyalty programs, member accounts, point transactions and rewards to Python as the
 * Loyalty class. Loyalty calls and reward calls need separate backend features; checked() requires
 * the relevant one before returning the backend, so an unsupported engine fails before any
 * repository call. Arguments (UUIDs, enum texts, decimals) are read first, so a malformed argument
 * is reported ahead of a missing feature. Reward creation alone goes through the embedded facade's
 * loyalty_create_reward with the bare backend instead of checked(). is_supported asks about both
 * features without failing.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/loyalty.h"
#include "db/repos/rewards.h"
#include "embedded/facade/engagement.h"
#include "python/api/engagement.h"
#include "python/binding/frame.h"
#include "python/inputs/engagement.h"
#include "python/records/engagement.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Programs, accounts and transactions go through this feature; rewards lookups, listing and
// deletion go through kRewardsFeature.
constexpr auto kLoyaltyFeature = db::Feature::kLoyalty;
constexpr auto kRewardsFeature = db::Feature::kRewards;

// The "program" label names the argument when the text does not read as a UUID.
base::Uuid program_key(const std::string& text) {
  return parse_uuid_arg(text, "program", UuidFault::kOmitted);
}

// The "customer" label names the argument when the text does not read as a UUID.
base::Uuid customer_key(const std::string& text) {
  return parse_uuid_arg(text, "customer", UuidFault::kOmitted);
}

// Reads the text as a RewardType, with "Invalid reward_type" as the message for text that names
// none.
core::RewardType reward_type_of(const std::string& text) {
  return enum_arg_or<core::RewardType>(text, "Invalid reward_type");
}

// require is called before the backend is handed out, so every method using this helper stops
// there when the engine lacks the feature.
const db::DatabaseBackend& checked(const Loyalty& api, db::Feature feature) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(feature);
  return backend;
}

// True only when both features are present; unlike checked() it never raises, so callers can probe
// before using the class.
bool is_supported(const Loyalty& api) {
  const db::DatabaseBackend& backend = api.store().backend();
  return backend.supports(kLoyaltyFeature) && backend.supports(kRewardsFeature);
}

// A negative tier threshold starts the tier at zero points; names, multipliers and perks are
// kept as given.
LoyaltyProgram create_program(const Loyalty& api, std::string name, std::uint32_t points_per_dollar,
                              std::optional<std::string> description,
                              std::vector<LoyaltyTierInput> tiers) {
  core::CreateLoyaltyProgram input;
  input.tiers.reserve(tiers.size());
  // Tiers are copied in the given order; a min_points of -50 is clamped to 0 before the cast to an
  // unsigned count, so it never wraps to a huge threshold, while 200 stays 200.
  for (LoyaltyTierInput& tier : tiers) {
    input.tiers.push_back(
        core::LoyaltyTier{std::move(tier.name),
                          static_cast<std::uint64_t>(std::max<std::int64_t>(tier.min_points, 0)),
                          tier.multiplier, std::move(tier.perks)});
  }
  input.name = std::move(name);
  input.description = std::move(description);
  input.points_per_dollar = static_cast<std::int32_t>(points_per_dollar);
  // The feature check comes after all tiers are built, so bad tier data and a missing feature are
  // reported in that order.
  return loyalty_program_to_py(checked(api, kLoyaltyFeature).loyalty().create_program(input));
}

std::optional<LoyaltyProgram> get_program(const Loyalty& api, std::string id) {
  // The id is read before the feature check; an unknown program returns None.
  const base::Uuid key = parse_uuid_arg(id, "", UuidFault::kOmitted);
  return optional_to_py<LoyaltyProgram>(checked(api, kLoyaltyFeature).loyalty().get_program(key),
                                        &loyalty_program_to_py);
}

std::vector<LoyaltyProgram> list_programs(const Loyalty& api) {
  return each_to_py<LoyaltyProgram>(checked(api, kLoyaltyFeature).loyalty().list_programs(),
                                    &loyalty_program_to_py);
}

// Both ids are required and read in turn, customer first, so a bad customer id is reported even
// when the program id is also bad.
LoyaltyAccount enroll(const Loyalty& api, std::string customer_id, std::string program_id) {
  core::EnrollLoyaltyCustomer input;
  input.customer_id = customer_key(customer_id);
  input.program_id = program_key(program_id);
  return loyalty_account_to_py(checked(api, kLoyaltyFeature).loyalty().enroll(input));
}

std::optional<LoyaltyAccount> get_account(const Loyalty& api, std::string id) {
  const base::Uuid key = parse_uuid_arg(id, "", UuidFault::kOmitted);
  return optional_to_py<LoyaltyAccount>(checked(api, kLoyaltyFeature).loyalty().get_account(key),
                                        &loyalty_account_to_py);
}

LoyaltyTransaction adjust_points(const Loyalty& api, std::string account_id, std::int64_t points,
                                 std::string transaction_type,
                                 std::optional<std::string> reference_id,
                                 std::optional<std::string> description) {
  core::AdjustLoyaltyPoints input;
  // The account id and transaction type are both read before the backend is reached; points are
  // passed with their sign unchanged, so direction is not checked here.
  input.account_id = parse_uuid_arg(account_id, "account", UuidFault::kOmitted);
  input.transaction_type =
      enum_arg_or<core::LoyaltyTransactionType>(transaction_type, "Invalid transaction_type");
  input.points = points;
  input.reference_id = std::move(reference_id);
  input.description = std::move(description);
  return loyalty_transaction_to_py(checked(api, kLoyaltyFeature).loyalty().adjust_points(input));
}

std::vector<LoyaltyTransaction> get_transactions(const Loyalty& api, std::string account_id,
                                                 std::optional<std::uint32_t> limit) {
  // limit is passed through unchanged; None leaves the repository's own limit in place.
  const base::Uuid key = parse_uuid_arg(account_id, "", UuidFault::kOmitted);
  return each_to_py<LoyaltyTransaction>(
      checked(api, kLoyaltyFeature).loyalty().transactions(key, limit), &loyalty_transaction_to_py);
}

// A negative cost is stored as a free reward.
Reward create_reward(const Loyalty& api, std::string program_id, std::string name,
                     std::int64_t points_cost, std::string reward_type,
                     std::optional<std::string> description, std::optional<std::string> value) {
  core::CreateReward input;
  input.program_id = program_key(program_id);
  input.reward_type = reward_type_of(reward_type);
  // value is read as an exact decimal only when given; otherwise the input keeps its default.
  if (value) input.value = parse_decimal_arg(*value, "value");
  // A cost of -10 becomes 0 here, while 250 stays 250.
  input.points_cost = std::max<std::int64_t>(points_cost, 0);
  input.name = std::move(name);
  input.description = std::move(description);
  // Unlike the other reward methods, this one does not call checked(); any feature check belongs
  // to the facade call.
  return reward_to_py(embedded::loyalty_create_reward(api.store().backend(), input));
}

std::optional<Reward> get_reward(const Loyalty& api, std::string id) {
  const base::Uuid key = parse_uuid_arg(id, "", UuidFault::kOmitted);
  // An unknown reward returns None; only the rewards feature is required.
  return optional_to_py<Reward>(checked(api, kRewardsFeature).rewards().get(key), &reward_to_py);
}

void delete_reward(const Loyalty& api, std::string id) {
  const base::Uuid key = parse_uuid_arg(id, "", UuidFault::kOmitted);
  // Removal returns nothing to Python; the outcome for an unknown id is the repository's.
  checked(api, kRewardsFeature).rewards().remove(key);
}

std::optional<LoyaltyAccount> get_account_by_customer(const Loyalty& api, std::string customer_id,
                                                      std::string program_id) {
  // Both ids are required; the account is looked up by the pair, and no match yields None.
  const base::Uuid customer = customer_key(customer_id);
  const base::Uuid program = program_key(program_id);
  return optional_to_py<LoyaltyAccount>(
      checked(api, kLoyaltyFeature).loyalty().get_account_by_customer(customer, program),
      &loyalty_account_to_py);
}

std::vector<LoyaltyAccount> list_accounts(const Loyalty& api,
                                          std::optional<std::string> customer_id,
                                          std::optional<std::string> program_id,
                                          std::optional<std::string> tier,
                                          std::optional<std::uint32_t> limit,
                                          std::optional<std::uint32_t> offset) {
  core::LoyaltyAccountFilter filter;
  // Each filter field is set only when its argument is given, so omitted arguments leave that
  // field unrestricted; the tier text is passed as is.
  if (customer_id) filter.customer_id = customer_key(*customer_id);
  if (program_id) filter.program_id = program_key(*program_id);
  filter.tier = std::move(tier);
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<LoyaltyAccount>(checked(api, kLoyaltyFeature).loyalty().list_accounts(filter),
                                    &loyalty_account_to_py);
}

std::vector<Reward> list_rewards(const Loyalty& api, std::optional<std::string> program_id,
                                 std::optional<std::string> reward_type,
                                 std::optional<bool> is_active, std::optional<std::uint32_t> limit,
                                 std::optional<std::uint32_t> offset) {
  core::RewardFilter filter;
  if (program_id) filter.program_id = program_key(*program_id);
  // reward_type is read only when given, so an absent type never hits the "Invalid reward_type"
  // error.
  if (reward_type) filter.reward_type = reward_type_of(*reward_type);
  filter.is_active = is_active;
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<Reward>(checked(api, kRewardsFeature).rewards().list(filter), &reward_to_py);
}

// is_supported carries no action label, unlike the other entries.
constexpr MethodDef kLoyaltyMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the loyalty backend is available on this engine build.">(),
    api_method<&create_program,
               "create_program($self, name, points_per_dollar, description=None, "
               "tiers=...)\n--\n\n"
               "Create a loyalty program. `tiers` is a list of LoyaltyTierInput.",
               "create program">(),
    api_method<&get_program, "get_program($self, id)\n--\n\n", "get program">(),
    api_method<&list_programs, "list_programs($self)\n--\n\n", "list programs">(),
    api_method<&enroll,
               "enroll($self, customer_id, program_id)\n--\n\n"
               "Enroll a customer in a loyalty program.",
               "enroll">(),
    api_method<&get_account, "get_account($self, id)\n--\n\n", "get account">(),
    api_method<&adjust_points,
               "adjust_points($self, account_id, points, transaction_type, reference_id=None, "
               "description=None)\n--\n\n"
               "Adjust an account's points. `transaction_type` is e.g. \"earn\", \"redeem\".",
               "adjust points">(),
    api_method<&get_transactions, "get_transactions($self, account_id, limit=None)\n--\n\n",
               "get transactions">(),
    api_method<&create_reward,
               "create_reward($self, program_id, name, points_cost, reward_type, "
               "description=None, value=None)\n--\n\n"
               "Create a reward. `value` is an exact decimal string (optional).",
               "create reward">(),
    api_method<&get_reward, "get_reward($self, id)\n--\n\n", "get reward">(),
    api_method<&delete_reward, "delete_reward($self, id)\n--\n\n", "delete reward">(),
    api_method<&get_account_by_customer,
               "get_account_by_customer($self, customer_id, program_id)\n--\n\n", "get account">(),
    api_method<&list_accounts,
               "list_accounts($self, customer_id=None, program_id=None, tier=None, limit=None, "
               "offset=None)\n--\n\n",
               "list accounts">(),
    api_method<&list_rewards,
               "list_rewards($self, program_id=None, reward_type=None, is_active=None, "
               "limit=None, offset=None)\n--\n\n",
               "list rewards">(),
};

}  // namespace

constinit ClassDef Loyalty::py_class = module_made_class<Loyalty>("Loyalty", "", kLoyaltyMethods);

}  // namespace veltrane::python
