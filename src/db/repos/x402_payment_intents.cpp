/*
 * Stores x402 payment intents in the x402_payment_intents SQLite table and moves them through a
 * status lifecycle: created, then signed, sequenced and settled, with cancelled, failed and
 * expired as other outcomes. Creation fills derived fields, assigns a per-payer nonce from the
 * stored maximum and computes a signing hash. Signing checks the payer's signature, and any
 * Ed25519 agent-card key bound to the wallet, before storing it. sign, mark_sequenced,
 * mark_settled and cancel run UPDATEs guarded by the expected prior status, and report_lost_race
 * turns a guard that matched no row into a not-found, validation or conflict error. Most writes
 * return the row re-read through read_x402_intent_row, so callers get what the database holds.
 */
#include "db/repos/x402_payment_intents.h"

#include <limits>
#include <unordered_map>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/repos/carts.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;
using core::X402IntentStatus;
using core::X402PaymentIntent;

// Table label used in the conversion error messages raised while reading a row, e.g. "Invalid JSON
// for x402_intent.<column>".
constexpr std::string_view kLabel = "x402_intent";
// Largest value an INTEGER column holds as a non-negative number; nonce and validity arithmetic is
// kept at or below it.
constexpr std::uint64_t kI64Max = static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max());
// Shared by the agent-card key mismatch and a failed verification, so both rejections read the
// same.
constexpr std::string_view kInvalidSignature = "Invalid x402 signature for payment intent";

// Unsigned 64-bit values live in INTEGER columns as the same 64 bits.
SqlParam u64_param(std::uint64_t v) {
  // Values above the int64 maximum wrap to negatives, e.g. 2^64-1 is stored as -1; as_u64 turns it
  // back into the same unsigned value.
  return static_cast<int64_t>(v);
}
std::uint64_t as_u64(int64_t v) {
  return static_cast<std::uint64_t>(v);
}

SqlParam status_param(X402IntentStatus s) {
  return std::string(core::enum_text(s));
}

std::string status_text(X402IntentStatus s) {
  return std::string(core::enum_text(s));
}

// Compares case-insensitively, folding only ASCII A to Z; any other byte must match exactly, and
// strings of different length never match.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// True once any byte is outside the six ASCII whitespace characters; empty or all-whitespace text
// gives false, which sign uses to treat blank signature and key fields as absent.
bool has_visible_char(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return true;
  }
  return false;
}

// Builds a one-member JSON object whose value is the bytes as lowercase hex, two digits per byte:
// bytes 0x0a 0xff under key "k" give {"k":"0aff"}. read_bundle accepts this shape back.
std::string bundle_json(std::string_view key, std::string_view bytes) {
  std::string out = "{";
  base::json::append_escaped_string(out, key);
  out += ":\"";
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xf]);
  }
  out += "\"}";
  return out;
}

// Raises the conversion error for a malformed bundle column, carrying the column index and the
// reason after the table and column label.
[[noreturn]] void bundle_fault(const Statement& row, std::string_view column,
                               const std::string& reason) {
  throw SqliteError::conversion(
      row.column_index(column), StoredType::Text,
      "Invalid JSON for " + std::string(kLabel) + "." + std::string(column) + ": " + reason);
}

// The bytes of a bundle column: {"<key>": "<hex>"} (other keys ignored) or ["<hex>"].
std::optional<std::string> read_bundle(const Statement& row, std::string_view column,
                                       std::string_view key, std::string_view struct_name) {
  // A NULL column means no bundle; parse failures, wrong shapes and bad hex all become conversion
  // errors through bundle_fault.
  auto text = read_optional_text_column(row, column);
  if (!text) return std::nullopt;
  base::json::Value value;
  try {
    value = base::json::parse(*text);
  } catch (const base::json::ParseError& e) {
    bundle_fault(row, column, e.what());
  }
  const base::json::Value* hex = nullptr;
  if (const auto* object = value.if_object()) {
    // Every member is scanned, so a second member with the wanted key is reported as a duplicate
    // rather than overriding the first.
    for (const auto& member : *object) {
      if (member.key != key) continue;
      if (hex) bundle_fault(row, column, "duplicate field `" + std::string(key) + "`");
      hex = &member.value;
    }
    if (!hex) bundle_fault(row, column, "missing field `" + std::string(key) + "`");
  } else if (const auto* array = value.if_array()) {
    // The array form must hold exactly one element, the hex string; [] or ["a","b"] are rejected
    // with their length.
    if (array->size() != 1) {
      bundle_fault(row, column,
                   "invalid length " + std::to_string(array->size()) + ", expected struct " +
                       std::string(struct_name) + " with 1 element");
    }
    hex = &(*array)[0];
  } else {
    bundle_fault(row, column,
                 "invalid type: " + base::json::describe(value) + ", expected struct " +
                     std::string(struct_name));
  }
  if (!hex->is_string()) {
    bundle_fault(row, column,
                 "invalid type: " + base::json::describe(*hex) + ", expected a hex encoded string");
  }
  std::string error;
  // Decoding problems are written into error and reported with it; on success the decoded bytes
  // are returned.
  auto bytes = core::x402_decode_hex_any(hex->as_string(), &error);
  if (!bytes) bundle_fault(row, column, error);
  return bytes;
}

std::optional<core::SignatureScheme> read_scheme(const Statement& row) {
  // The stored name is matched case-insensitively against the three known schemes; NULL gives no
  // scheme and any other text is a conversion error.
  auto text = read_optional_text_column(row, "payer_signature_scheme");
  if (!text) return std::nullopt;
  for (auto s : {core::SignatureScheme::kEd25519, core::SignatureScheme::kMlDsa65,
                 core::SignatureScheme::kEd25519MlDsa65}) {
    if (ascii_iequals(*text, core::enum_text(s))) return s;
  }
  throw SqliteError::conversion(
      row.column_index("payer_signature_scheme"), StoredType::Text,
      "Invalid x402_intent.payer_signature_scheme '" + *text + "': Matching variant not found");
}

// The payer's next nonce, read inside the caller's write transaction.
std::uint64_t next_nonce_in(Connection& conn, const std::string& payer) {
  // MAX over no rows still yields one row holding NULL, so step has a row here and a payer with no
  // intents reads as null.
  auto st = conn.prepare("SELECT MAX(nonce) FROM x402_payment_intents WHERE payer_address = ?");
  st.bind_text(1, payer);
  st.step();
  auto highest = read_optional_integer_at(st, 0);
  // A payer's first nonce is 0; otherwise it is the stored maximum plus one, e.g. 4 gives 5.
  if (!highest) return 0;
  // A negative maximum (a stored value above the int64 range) or one at the int64 maximum leaves
  // no next nonce that fits the column, so the payer is refused.
  if (*highest < 0 || as_u64(*highest) >= kI64Max) {
    throw CommerceError::validation_error("x402 nonce range exhausted for payer");
  }
  return as_u64(*highest) + 1;
}

// The record of a new intent, its derived fields filled; nonce and hash left to the caller.
X402PaymentIntent new_intent(const core::CreateX402PaymentIntent& in, const base::Timestamp& now) {
  // Zero-amount intents are rejected before anything else is built.
  if (in.amount == 0) {
    throw CommerceError::validation_error("x402 amount must be greater than zero");
  }
  X402PaymentIntent x;
  // A fresh random v4 id; status and version are not set here, so they carry whatever
  // X402PaymentIntent initialises them to.
  x.id = base::Uuid::new_v4();
  x.payer_address = in.payer_address;
  x.payee_address = in.payee_address;
  x.amount = in.amount;
  // The decimal form and chain id derive from asset and network; a token address is set only when
  // the asset has one on that network.
  x.amount_decimal = core::x402_amount_decimal(in.amount, in.asset);
  x.asset = in.asset;
  x.network = in.network;
  x.chain_id = core::x402_chain_id(in.network);
  if (auto token = core::x402_token_address(in.asset, in.network))
    x.token_address = std::string(*token);
  // Times before the Unix epoch clamp to 0 so the unsigned arithmetic below starts from a
  // non-negative second.
  const std::uint64_t created = now.unix_seconds() < 0 ? 0 : as_u64(now.unix_seconds());
  // Validity defaults to one hour: created at second 1000 with no validity_seconds gives
  // valid_until 4600.
  const std::uint64_t validity = in.validity_seconds.value_or(3600);
  // Written as validity > max - created so the check itself cannot overflow and the sum stays
  // within the int64 range the column holds.
  if (created > kI64Max || validity > kI64Max - created) {
    throw CommerceError::validation_error("x402 validity_seconds out of range");
  }
  x.created_at_unix = created;
  x.valid_until = created + validity;
  x.idempotency_key = in.idempotency_key;
  x.resource_uri = in.resource_uri;
  x.resource_method = in.resource_method;
  x.description = in.description;
  x.cart_id = in.cart_id;
  x.order_id = in.order_id;
  x.invoice_id = in.invoice_id;
  x.merchant_id = in.merchant_id;
  x.metadata = in.metadata;
  x.created_at = now;
  x.updated_at = now;
  return x;
}

// Writes the intent; `with_signing` adds signing_hash and payer_signature_scheme.
void insert_intent(Connection& conn, const X402PaymentIntent& x, bool with_signing) {
  // Parameter order must follow the column list of the chosen INSERT text exactly; the vector is
  // built in that order.
  std::vector<SqlParam> p{uuid_param(x.id),
                          x.version,
                          status_param(x.status),
                          x.payer_address,
                          x.payee_address,
                          u64_param(x.amount),
                          decimal_param(x.amount_decimal),
                          core::x402_asset_column_text(x.asset),
                          std::string(core::enum_text(x.network)),
                          u64_param(x.chain_id),
                          optional_text_param(x.token_address),
                          u64_param(x.created_at_unix),
                          u64_param(x.valid_until),
                          u64_param(x.nonce),
                          optional_text_param(x.idempotency_key),
                          optional_text_param(x.resource_uri),
                          optional_text_param(x.resource_method),
                          optional_text_param(x.description),
                          optional_uuid_param(x.cart_id),
                          optional_uuid_param(x.order_id),
                          optional_uuid_param(x.invoice_id),
                          optional_text_param(x.merchant_id)};
  // The signing pair sits between merchant_id and metadata, where the longer column list names
  // them; the two statements have 27 and 25 placeholders.
  if (with_signing) {
    p.push_back(optional_text_param(x.signing_hash));
    p.push_back(optional_enum_param(x.payer_signature_scheme));
  }
  p.push_back(optional_text_param(x.metadata));
  p.push_back(timestamp_param(x.created_at));
  p.push_back(timestamp_param(x.updated_at));
  // Columns not listed, such as payer_signature and the sequence and settlement fields, are left
  // to the table's defaults.
  execute(conn,
          with_signing
              ? "INSERT INTO x402_payment_intents (id, version, status, payer_address, "
                "payee_address, amount, amount_decimal, asset, network, chain_id, token_address, "
                "created_at_unix, valid_until, nonce, idempotency_key, resource_uri, "
                "resource_method, description, cart_id, order_id, invoice_id, merchant_id, "
                "signing_hash, payer_signature_scheme, metadata, created_at, updated_at) VALUES "
                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
              : "INSERT INTO x402_payment_intents (id, version, status, payer_address, "
                "payee_address, amount, amount_decimal, asset, network, chain_id, token_address, "
                "created_at_unix, valid_until, nonce, idempotency_key, resource_uri, "
                "resource_method, description, cart_id, order_id, invoice_id, merchant_id, "
                "metadata, created_at, updated_at) VALUES "
                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          p);
}

// Steps the prepared statement to the end, mapping each row; no rows gives an empty vector.
std::vector<X402PaymentIntent> collect(Statement& st) {
  std::vector<X402PaymentIntent> out;
  while (st.step()) out.push_back(read_x402_intent_row(st));
  return out;
}

std::string filter_conditions(const core::X402PaymentIntentFilter& f, std::vector<SqlParam>& p) {
  // The always-true seed lets each condition be appended with " AND " the same way; an empty
  // filter yields just "1=1" and matches every row.
  std::string where = "1=1";
  // Each condition pushes its value in the same order as its placeholder, so values already in p
  // must belong to earlier placeholders.
  auto add = [&](const char* condition, SqlParam value) {
    where += " AND ";
    where += condition;
    p.push_back(std::move(value));
  };
  // E.g. a filter with payer and status gives "1=1 AND payer_address = ? AND status = ?" with two
  // values in p.
  if (f.payer_address) add("payer_address = ?", *f.payer_address);
  if (f.payee_address) add("payee_address = ?", *f.payee_address);
  if (f.status) add("status = ?", status_param(*f.status));
  if (f.network) add("network = ?", std::string(core::enum_text(*f.network)));
  if (f.asset) add("asset = ?", core::x402_asset_column_text(*f.asset));
  if (f.order_id) add("order_id = ?", uuid_param(*f.order_id));
  if (f.batch_id) add("batch_id = ?", uuid_param(*f.batch_id));
  // created_from and created_to are both inclusive bounds on created_at.
  if (f.created_from) add("created_at >= ?", timestamp_param(*f.created_from));
  if (f.created_to) add("created_at <= ?", timestamp_param(*f.created_to));
  return where;
}

// The public key of the agent card registered for this wallet, when it is a 32-byte Ed25519
// key: such a payer is bound to it.
std::optional<std::string> card_ed25519_key(Connection& conn, const std::string& wallet) {
  // Only the first matching card is read; no card, or a NULL public key, means the wallet is
  // unbound.
  auto st = conn.prepare("SELECT public_key FROM agent_cards WHERE wallet_address = ?");
  st.bind_text(1, wallet);
  if (!st.step() || st.is_null(0)) return std::nullopt;
  // Decoded with an expected length of 32 bytes and no error output.
  return core::x402_decode_hex(st.column_text(0), 32, nullptr);
}

}  // namespace

// Stored in the payer_signature_bundle column by sign and parsed back by read_bundle.
std::string x402_signature_bundle_json(const core::X402SignatureBundle& bundle) {
  return bundle_json("ml_dsa_65_signature", bundle.ml_dsa_65_signature);
}
std::string x402_public_key_bundle_json(const core::X402PublicKeyBundle& bundle) {
  return bundle_json("ml_dsa_65_public_key", bundle.ml_dsa_65_public_key);
}

// Reads every column by name, so it works with any SELECT * over this table; a malformed value
// throws a conversion error naming the column with the kLabel prefix.
X402PaymentIntent read_x402_intent_row(const Statement& row) {
  X402PaymentIntent x;
  x.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  x.version = read_text_column(row, "version");
  x.status = parse_x402_intent_status_field(read_text_column(row, "status"), kLabel, "status");
  x.payer_address = read_text_column(row, "payer_address");
  x.payee_address = read_text_column(row, "payee_address");
  // Unsigned fields are read back through as_u64, undoing the reinterpretation applied on insert.
  x.amount = as_u64(read_integer_column(row, "amount"));
  x.amount_decimal =
      parse_decimal_text(read_text_column(row, "amount_decimal"), kLabel, "amount_decimal");
  x.asset = parse_x402_asset_field(read_text_column(row, "asset"), kLabel, "asset");
  x.network = parse_x402_network_field(read_text_column(row, "network"), kLabel, "network");
  x.chain_id = as_u64(read_integer_column(row, "chain_id"));
  x.token_address = read_optional_text_column(row, "token_address");
  x.created_at_unix = as_u64(read_integer_column(row, "created_at_unix"));
  x.valid_until = as_u64(read_integer_column(row, "valid_until"));
  x.nonce = as_u64(read_integer_column(row, "nonce"));
  x.idempotency_key = read_optional_text_column(row, "idempotency_key");
  x.resource_uri = read_optional_text_column(row, "resource_uri");
  x.resource_method = read_optional_text_column(row, "resource_method");
  x.description = read_optional_text_column(row, "description");
  x.cart_id =
      parse_optional_uuid_text(read_optional_text_column(row, "cart_id"), kLabel, "cart_id");
  x.order_id =
      parse_optional_uuid_text(read_optional_text_column(row, "order_id"), kLabel, "order_id");
  x.invoice_id =
      parse_optional_uuid_text(read_optional_text_column(row, "invoice_id"), kLabel, "invoice_id");
  x.merchant_id = read_optional_text_column(row, "merchant_id");
  x.signing_hash = read_optional_text_column(row, "signing_hash");
  x.payer_signature_scheme = read_scheme(row);
  x.payer_signature = read_optional_text_column(row, "payer_signature");
  x.payer_public_key = read_optional_text_column(row, "payer_public_key");
  if (auto b = read_bundle(row, "payer_signature_bundle", "ml_dsa_65_signature",
                           "X402SignatureBundle")) {
    x.payer_signature_bundle = core::X402SignatureBundle{std::move(*b)};
  }
  if (auto b = read_bundle(row, "payer_public_key_bundle", "ml_dsa_65_public_key",
                           "X402PublicKeyBundle")) {
    x.payer_public_key_bundle = core::X402PublicKeyBundle{std::move(*b)};
  }
  x.sequence_number = read_optional_integer_column(row, "sequence_number");
  x.sequenced_at = parse_optional_datetime_value(read_optional_text_column(row, "sequenced_at"),
                                                 kLabel, "sequenced_at");
  x.batch_id =
      parse_optional_uuid_text(read_optional_text_column(row, "batch_id"), kLabel, "batch_id");
  x.batch_merkle_root = read_optional_text_column(row, "batch_merkle_root");
  // The inclusion proof is stored as a JSON list of strings; parse failures are rethrown as
  // conversion errors on that column.
  if (auto proof = read_optional_text_column(row, "inclusion_proof")) {
    try {
      x.inclusion_proof = json_parse_string_list(*proof);
    } catch (const std::exception& e) {
      throw SqliteError::conversion(
          row.column_index("inclusion_proof"), StoredType::Text,
          "Invalid JSON for x402_intent.inclusion_proof: " + std::string(e.what()));
    }
  }
  x.tx_hash = read_optional_text_column(row, "tx_hash");
  x.block_number = read_optional_integer_column(row, "block_number");
  x.gas_used = read_optional_integer_column(row, "gas_used");
  x.settled_at = parse_optional_datetime_value(read_optional_text_column(row, "settled_at"), kLabel,
                                               "settled_at");
  x.metadata = read_optional_text_column(row, "metadata");
  x.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  x.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return x;
}

// Fetches the stored row and throws not_found when the id has none; used after writes so callers
// get the persisted state.
X402PaymentIntent X402PaymentIntentRepository::reread(const base::Uuid& id) {
  auto x = get(id);
  if (!x) throw CommerceError::not_found();
  return std::move(*x);
}

X402PaymentIntent X402PaymentIntentRepository::create(const core::CreateX402PaymentIntent& input) {
  if (input.amount == 0) {
    throw CommerceError::validation_error("x402 amount must be greater than zero");
  }
  // Nonce lookup and insert run inside one immediate write transaction, so the nonce read from MAX
  // and the new row are committed together.
  const base::Uuid id = with_immediate_transaction(*pool_, [&](Connection& conn) {
    X402PaymentIntent x = new_intent(input, clock_->now());
    // A caller-supplied nonce is used as is and not checked against stored ones.
    x.nonce = input.nonce ? *input.nonce : next_nonce_in(conn, input.payer_address);
    // Creation defaults the scheme to the combined Ed25519 and ML-DSA-65 scheme; sign then
    // requires signatures in whichever scheme is stored.
    x.payer_signature_scheme =
        input.payer_signature_scheme.value_or(core::SignatureScheme::kEd25519MlDsa65);
    // The signing hash is computed from the record after its nonce and scheme are set, and stored
    // as text.
    x.signing_hash = core::x402_hash_text(core::x402_signing_hash(x));
    insert_intent(conn, x, true);
    return x.id;
  });
  // Re-read after the transaction has committed, outside it.
  return reread(id);
}

std::optional<X402PaymentIntent> X402PaymentIntentRepository::get(const base::Uuid& id) {
  // A pooled connection is held for the query; a missing id returns nullopt rather than throwing.
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<X402PaymentIntent> {
    auto st = conn->prepare("SELECT * FROM x402_payment_intents WHERE id = ?");
    st.bind_text(1, id.to_string());
    if (!st.step()) return std::nullopt;
    return read_x402_intent_row(st);
  });
}

std::optional<X402PaymentIntent> X402PaymentIntentRepository::get_by_idempotency_key(
    const std::string& key) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<X402PaymentIntent> {
    // If several rows share the key, only the first one stepped is returned.
    auto st = conn->prepare("SELECT * FROM x402_payment_intents WHERE idempotency_key = ?");
    st.bind_text(1, key);
    if (!st.step()) return std::nullopt;
    return read_x402_intent_row(st);
  });
}

namespace {

// After a guarded UPDATE changed nothing: what the guard says now.
[[noreturn]] void report_lost_race(X402PaymentIntentRepository& repo, const base::Uuid& id,
                                   X402IntentStatus expected, std::string_view verb) {
  // Re-reads the row to tell the causes apart: gone is not_found, a moved status repeats the
  // caller's status message, and a row still in the expected status is reported as a conflict.
  auto now = repo.get(id);
  if (!now) throw CommerceError::not_found();
  if (now->status != expected) {
    throw CommerceError::validation_error(std::string(verb) + status_text(now->status) + " status");
  }
  throw CommerceError::conflict("x402 payment intent changed concurrently");
}

}  // namespace

X402PaymentIntent X402PaymentIntentRepository::sign(const base::Uuid& id,
                                                    const core::SignX402PaymentIntent& input) {
  // The body's intent id must name the same intent as the target id.
  if (input.intent_id != id) {
    throw CommerceError::validation_error("Sign intent_id does not match target payment intent");
  }
  PooledConnection conn = take_connection(*pool_);
  X402PaymentIntent intent = reread(id);
  if (intent.status != X402IntentStatus::kCreated) {
    throw CommerceError::validation_error("Cannot sign intent in " + status_text(intent.status) +
                                          " status");
  }
  // Expiry is strict: at second valid_until the intent can still be signed, one second later it
  // cannot; expire_stale uses the same boundary.
  if (clock_->now().unix_seconds() > static_cast<int64_t>(intent.valid_until)) {
    throw CommerceError::validation_error("Payment intent has expired");
  }
  // Scheme precedence: the submitted scheme, then the stored one, then plain Ed25519.
  const core::SignatureScheme scheme = input.payer_signature_scheme.value_or(
      intent.payer_signature_scheme.value_or(core::SignatureScheme::kEd25519));
  // A stored scheme pins the intent: a different submitted scheme is refused before any
  // verification.
  if (intent.payer_signature_scheme && *intent.payer_signature_scheme != scheme) {
    throw CommerceError::validation_error(
        "x402 intent requires " + std::string(core::enum_text(*intent.payer_signature_scheme)) +
        " signatures; refusing " + std::string(core::enum_text(scheme)) +
        " authorization for this intent");
  }
  X402PaymentIntent signed_copy = intent;
  signed_copy.payer_signature_scheme = scheme;
  // Signature and key are cleared first and set from the input only when they contain a
  // non-whitespace character, so blank strings are stored as NULL.
  signed_copy.payer_signature = std::nullopt;
  signed_copy.payer_public_key = std::nullopt;
  if (has_visible_char(input.payer_signature)) signed_copy.payer_signature = input.payer_signature;
  if (has_visible_char(input.payer_public_key)) {
    signed_copy.payer_public_key = input.payer_public_key;
  }
  signed_copy.payer_signature_bundle = input.payer_signature_bundle;
  signed_copy.payer_public_key_bundle = input.payer_public_key_bundle;
  // The hash is recomputed from the stored intent, not from signed_copy, and both verification and
  // the UPDATE use it.
  const std::string hash = core::x402_hash_text(core::x402_signing_hash(intent));
  signed_copy.signing_hash = hash;

  // A payer whose wallet has an agent card with an Ed25519 key must sign with that key.
  auto bound_key = mapped([&] { return card_ed25519_key(*conn, intent.payer_address); });
  // When the wallet is bound, ML-DSA-65-only signing is refused and the submitted key must decode
  // to the same 32 bytes; a missing or undecodable key gives nullopt, which never equals a bound
  // key.
  if (bound_key) {
    std::optional<std::string> submitted;
    if (signed_copy.payer_public_key) {
      submitted = core::x402_decode_hex(*signed_copy.payer_public_key, 32, nullptr);
    }
    if (scheme == core::SignatureScheme::kMlDsa65 || submitted != bound_key) {
      throw CommerceError::validation_error(std::string(kInvalidSignature));
    }
  }
  // Only a kVerified verdict is accepted; any other verdict rejects the signature.
  if (core::verify_x402_signature(signed_copy).verdict != core::X402Verdict::kVerified) {
    throw CommerceError::validation_error(std::string(kInvalidSignature));
  }

  // Bundles are stored in their JSON form, or as NULL when not supplied.
  std::optional<std::string> sig_bundle, key_bundle;
  if (input.payer_signature_bundle) {
    sig_bundle = x402_signature_bundle_json(*input.payer_signature_bundle);
  }
  if (input.payer_public_key_bundle) {
    key_bundle = x402_public_key_bundle_json(*input.payer_public_key_bundle);
  }
  const base::Timestamp now = clock_->now();
  // The status guard applies the transition only if the row is still in created status when the
  // UPDATE runs, after all the checks above.
  const int64_t changed = mapped([&] {
    execute(*conn,
            "UPDATE x402_payment_intents SET status = ?, signing_hash = ?, "
            "payer_signature_scheme = ?, payer_signature = ?, payer_public_key = ?, "
            "payer_signature_bundle = ?, payer_public_key_bundle = ?, updated_at = ? "
            "WHERE id = ? AND status = ?",
            {status_param(X402IntentStatus::kSigned), hash, enum_param(scheme),
             optional_text_param(signed_copy.payer_signature),
             optional_text_param(signed_copy.payer_public_key), optional_text_param(sig_bundle),
             optional_text_param(key_bundle), timestamp_param(now), uuid_param(id),
             status_param(X402IntentStatus::kCreated)});
    return conn->changes();
  });
  // Not exactly one changed row means the row was deleted or left created status between the read
  // and the update.
  if (changed != 1)
    report_lost_race(*this, id, X402IntentStatus::kCreated, "Cannot sign intent in ");
  return reread(id);
}

X402PaymentIntent X402PaymentIntentRepository::mark_sequenced(const base::Uuid& id,
                                                              std::uint64_t sequence_number,
                                                              const base::Uuid& batch_id) {
  PooledConnection conn = take_connection(*pool_);
  // Same pattern as sign: a precondition check on a fresh read, then a status-guarded UPDATE, with
  // report_lost_race explaining a guard miss.
  constexpr std::string_view kVerb = "Cannot sequence intent in ";
  X402PaymentIntent intent = reread(id);
  if (intent.status != X402IntentStatus::kSigned) {
    throw CommerceError::validation_error(std::string(kVerb) + status_text(intent.status) +
                                          " status");
  }
  // Two separate clock reads, so sequenced_at and updated_at can differ slightly.
  const base::Timestamp sequenced_at = clock_->now();
  const base::Timestamp updated_at = clock_->now();
  const int64_t changed = mapped([&] {
    execute(*conn,
            "UPDATE x402_payment_intents SET status = ?, sequence_number = ?, batch_id = ?, "
            "sequenced_at = ?, updated_at = ? WHERE id = ? AND status = ?",
            {status_param(X402IntentStatus::kSequenced), u64_param(sequence_number),
             uuid_param(batch_id), timestamp_param(sequenced_at), timestamp_param(updated_at),
             uuid_param(id), status_param(X402IntentStatus::kSigned)});
    return conn->changes();
  });
  if (changed != 1) report_lost_race(*this, id, X402IntentStatus::kSigned, kVerb);
  return reread(id);
}

X402PaymentIntent X402PaymentIntentRepository::mark_settled(const base::Uuid& id,
                                                            const std::string& tx_hash,
                                                            std::uint64_t block_number) {
  PooledConnection conn = take_connection(*pool_);
  constexpr std::string_view kVerb = "Cannot settle intent in ";
  X402PaymentIntent intent = reread(id);
  // Only sequenced intents can be settled; the UPDATE re-checks this in its WHERE clause.
  if (intent.status != X402IntentStatus::kSequenced) {
    throw CommerceError::validation_error(std::string(kVerb) + status_text(intent.status) +
                                          " status");
  }
  const base::Timestamp settled_at = clock_->now();
  const base::Timestamp updated_at = clock_->now();
  const int64_t changed = mapped([&] {
    execute(*conn,
            "UPDATE x402_payment_intents SET status = ?, tx_hash = ?, block_number = ?, "
            "settled_at = ?, updated_at = ? WHERE id = ? AND status = ?",
            {status_param(X402IntentStatus::kSettled), tx_hash, u64_param(block_number),
             timestamp_param(settled_at), timestamp_param(updated_at), uuid_param(id),
             status_param(X402IntentStatus::kSequenced)});
    return conn->changes();
  });
  if (changed != 1) report_lost_race(*this, id, X402IntentStatus::kSequenced, kVerb);
  return reread(id);
}

X402PaymentIntent X402PaymentIntentRepository::mark_failed(const base::Uuid& id,
                                                           const std::string& reason) {
  PooledConnection conn = take_connection(*pool_);
  // The WHERE clause matches by id only, so the intent is marked failed from any status; an
  // unknown id changes nothing and reread then throws not_found.
  const base::Timestamp now = clock_->now();
  // json_set on JSON that is not an object would drop the reason; such metadata is kept
  // beside it as a string instead. Text that is not JSON fails the statement.
  mapped([&] {
    // Numbered placeholders bind the reason once for both branches. E.g. NULL metadata gives
    // {"failure_reason": reason}, and {"a":1} gives {"a":1,"failure_reason": reason}, replacing
    // any earlier reason.
    execute(
        *conn,
        "UPDATE x402_payment_intents SET status = ?1, metadata = CASE "
        "WHEN metadata IS NOT NULL AND json_valid(metadata) AND json_type(metadata) <> "
        "'object' THEN json_object('failure_reason', ?2, 'previous_metadata', metadata) "
        "ELSE json_set(COALESCE(metadata, '{}'), '$.failure_reason', ?2) END, "
        "updated_at = ?3 WHERE id = ?4",
        {status_param(X402IntentStatus::kFailed), reason, timestamp_param(now), uuid_param(id)});
  });
  return reread(id);
}

X402PaymentIntent X402PaymentIntentRepository::mark_expired(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  const base::Timestamp now = clock_->now();
  mapped([&] {
    // Like mark_failed, matches by id only, with no status guard and no check of valid_until.
    execute(*conn, "UPDATE x402_payment_intents SET status = ?, updated_at = ? WHERE id = ?",
            {status_param(X402IntentStatus::kExpired), timestamp_param(now), uuid_param(id)});
  });
  return reread(id);
}

X402PaymentIntent X402PaymentIntentRepository::cancel(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  constexpr std::string_view kVerb = "Cannot cancel intent in ";
  X402PaymentIntent intent = reread(id);
  // Cancellation is allowed from created or signed only.
  if (intent.status != X402IntentStatus::kCreated && intent.status != X402IntentStatus::kSigned) {
    throw CommerceError::validation_error(std::string(kVerb) + status_text(intent.status) +
                                          " status");
  }
  const base::Timestamp now = clock_->now();
  const int64_t changed = mapped([&] {
    // The guard uses the status just read, so any status change between the read and the update is
    // caught.
    execute(*conn,
            "UPDATE x402_payment_intents SET status = ?, updated_at = ? WHERE id = ? AND "
            "status = ?",
            {status_param(X402IntentStatus::kCancelled), timestamp_param(now), uuid_param(id),
             status_param(intent.status)});
    return conn->changes();
  });
  if (changed != 1) report_lost_race(*this, id, intent.status, kVerb);
  return reread(id);
}

std::vector<X402PaymentIntent> X402PaymentIntentRepository::list_for_cart(
    const base::Uuid& cart_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Newest first with no limit; an unknown cart gives an empty list.
    auto st = conn->prepare(
        "SELECT * FROM x402_payment_intents WHERE cart_id = ? ORDER BY created_at DESC");
    st.bind_text(1, cart_id.to_string());
    return collect(st);
  });
}

std::vector<X402PaymentIntent> X402PaymentIntentRepository::list_for_order(
    const base::Uuid& order_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT * FROM x402_payment_intents WHERE order_id = ? ORDER BY created_at DESC");
    st.bind_text(1, order_id.to_string());
    return collect(st);
  });
}

// Runs outside any transaction, so another create can take the value before the caller uses it;
// create reads it inside its own transaction instead.
std::uint64_t X402PaymentIntentRepository::next_nonce(const std::string& payer_address) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return next_nonce_in(*conn, payer_address); });
}

std::vector<X402PaymentIntent> X402PaymentIntentRepository::list(
    const core::X402PaymentIntentFilter& filter) {
  std::vector<SqlParam> params;
  // The WHERE text and its params are built together; the LIMIT and OFFSET values are appended
  // after them, matching the last two placeholders.
  const std::string sql = "SELECT * FROM x402_payment_intents WHERE " +
                          filter_conditions(filter, params) +
                          " ORDER BY created_at DESC LIMIT ? OFFSET ?";
  // Limit defaults to 100 and is capped at 1000, e.g. a requested 5000 becomes 1000; offset
  // defaults to 0.
  params.push_back(static_cast<int64_t>(std::min<std::uint32_t>(filter.limit.value_or(100), 1000)));
  params.push_back(static_cast<int64_t>(filter.offset.value_or(0)));
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    return collect(st);
  });
}

std::uint64_t X402PaymentIntentRepository::count(const core::X402PaymentIntentFilter& filter) {
  std::vector<SqlParam> params;
  // Same conditions as list but without limit and offset, so every matching row is counted.
  const std::string sql =
      "SELECT COUNT(*) FROM x402_payment_intents WHERE " + filter_conditions(filter, params);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return as_u64(query_int64(*conn, sql, params)); });
}

std::uint64_t X402PaymentIntentRepository::expire_stale() {
  PooledConnection conn = take_connection(*pool_);
  // Two clock reads: the Unix second for the comparison and a timestamp for updated_at.
  const int64_t second = clock_->now().unix_seconds();
  const base::Timestamp now = clock_->now();
  return mapped([&] {
    // Only created and signed intents whose valid_until is strictly before now expire; the result
    // is how many rows changed.
    execute(*conn,
            "UPDATE x402_payment_intents SET status = ?, updated_at = ? "
            "WHERE status IN (?, ?) AND valid_until < ?",
            {status_param(X402IntentStatus::kExpired), timestamp_param(now),
             status_param(X402IntentStatus::kCreated), status_param(X402IntentStatus::kSigned),
             int_param(second)});
    return as_u64(conn->changes());
  });
}

BatchResult<X402PaymentIntent> X402PaymentIntentRepository::create_batch(
    const std::vector<core::CreateX402PaymentIntent>& inputs) {
  // Each input goes through create by index, so each successful item is committed in its own
  // transaction.
  return run_per_item<X402PaymentIntent>(
      inputs.size(), [&](std::size_t i) { return create(inputs[i]); }, no_batch_id);
}

std::vector<X402PaymentIntent> X402PaymentIntentRepository::create_batch_atomic(
    const std::vector<core::CreateX402PaymentIntent>& inputs) {
  // Next nonce per payer within this batch, so repeated payers get consecutive nonces without
  // re-querying: a payer whose stored maximum is 4 gets 5 and then 6.
  std::unordered_map<std::string, std::uint64_t> next_by_payer;
  const auto ids = run_atomic<base::Uuid>(
      *pool_, inputs, [&](Connection& conn, const core::CreateX402PaymentIntent& in) {
        X402PaymentIntent x = new_intent(in, clock_->now());
        // A caller-supplied nonce is used as is and does not update the per-payer cache.
        if (in.nonce) {
          x.nonce = *in.nonce;
        } else if (auto it = next_by_payer.find(in.payer_address); it != next_by_payer.end()) {
          // The cached next value must still fit the int64 column.
          if (it->second > kI64Max) {
            throw CommerceError::validation_error("x402 nonce range exhausted for payer");
          }
          x.nonce = it->second++;
        } else {
          x.nonce = next_nonce_in(conn, in.payer_address);
          next_by_payer[in.payer_address] = x.nonce + 1;
        }
        // Batch rows are inserted without signing hash and scheme, unlike create.
        insert_intent(conn, x, false);
        return x.id;
      });
  std::vector<X402PaymentIntent> out;
  out.reserve(ids.size());
  // Each row is re-read after the batch commits, in the order of the returned ids.
  for (const auto& id : ids) out.push_back(reread(id));
  return out;
}

std::vector<X402PaymentIntent> X402PaymentIntentRepository::get_batch(
    const std::vector<base::Uuid>& ids) {
  // Rows are mapped with read_x402_intent_row.
  return select_by_ids(*pool_, "x402_payment_intents", ids, read_x402_intent_row);
}

}  // namespace veltrane::db
