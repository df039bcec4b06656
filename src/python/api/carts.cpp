/*
 * Exposes shopping carts and checkout to Python as the Carts class. Almost every method parses the
 * cart or item id, fills a core input where one is needed, and makes one call into the cart
 * repository obtained through repo. It then converts the returned cart, item or list into Python
 * records. Two calls, adding an item and setting shipping, go through the embedded facade with the
 * whole backend instead. The methods fall into groups for reading and listing, lines, addresses
 * with shipping and payment, discounts and tax, and state changes from checkout through expiry.
 */
#include "python/api/carts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/uuid.h"
#include "core/money.h"
#include "db/repos/carts.h"
#include "embedded/facade/carts.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/inputs/sales.h"
#include "python/records/sales.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Fetches the repository from the backend afresh on each call. No repository is kept between
// methods.
db::CartRepository repo(const Carts& api) {
  return api.store().backend().carts();
}

// Shared by list, for_customer, get_abandoned and get_expired. Converts each stored cart in order,
// so an empty list stays empty.
std::vector<Cart> carts_to_py(std::vector<core::Cart> carts) {
  return each_to_py<Cart>(std::move(carts), &cart_to_py);
}

// ---- Creation, reading and listing -------------------------------------------------------------

Cart create(const Carts& api, std::optional<std::string> customer_id,
            std::optional<std::string> customer_email, std::optional<std::string> customer_name,
            std::optional<std::string> currency, std::optional<std::int64_t> expires_in_minutes) {
  // The customer id is optional, so a cart can be made without one. It is parsed only when
  // present.
  core::CreateCart input;
  input.customer_id = parse_optional_uuid_arg(customer_id, "customer");
  // The currency is parsed only when given. When it is omitted, the field keeps whatever
  // CreateCart starts it with.
  if (currency) input.currency = parse_currency_arg(*currency);
  input.customer_email = std::move(customer_email);
  input.customer_name = std::move(customer_name);
  // The expiry in minutes is forwarded as given; any limit on it belongs to the repository.
  input.expires_in_minutes = expires_in_minutes;
  return cart_to_py(repo(api).create(std::move(input)));
}

std::optional<Cart> get(const Carts& api, std::string id) {
  // An unknown id returns an empty result instead of raising.
  std::optional<core::Cart> cart = repo(api).get(parse_uuid_arg(id, "", UuidFault::kOmitted));
  if (!cart) return std::nullopt;
  return cart_to_py(std::move(*cart));
}

std::optional<Cart> get_by_number(const Carts& api, std::string cart_number) {
  // The cart number is passed as plain text with no parsing, and a miss returns an empty result.
  std::optional<core::Cart> cart = repo(api).get_by_number(cart_number);
  if (!cart) return std::nullopt;
  return cart_to_py(std::move(*cart));
}

Cart update(const Carts& api, std::string id, std::optional<std::string> customer_email,
            std::optional<std::string> customer_phone, std::optional<std::string> customer_name,
            std::optional<std::string> shipping_method, std::optional<std::string> coupon_code,
            std::optional<std::string> notes) {
  // Only the id is parsed. The six optional texts below go through untouched, absent ones as empty
  // optionals, and the repository decides what an empty field means.
  const base::Uuid cart_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  core::UpdateCart input;
  input.customer_email = std::move(customer_email);
  input.customer_phone = std::move(customer_phone);
  input.customer_name = std::move(customer_name);
  input.shipping_method = std::move(shipping_method);
  input.coupon_code = std::move(coupon_code);
  input.notes = std::move(notes);
  return cart_to_py(repo(api).update(cart_id, std::move(input)));
}

void delete_cart(const Carts& api, std::string id) {
  // Exposed to Python as delete, as the method table shows. Nothing is returned.
  repo(api).delete_cart(parse_uuid_arg(id, "", UuidFault::kOmitted));
}

std::vector<Cart> list(const Carts& api) {
  // An empty filter, so nothing is narrowed on this side.
  return carts_to_py(repo(api).list(core::CartFilter{}));
}

std::vector<Cart> for_customer(const Carts& api, std::string customer_id) {
  // Here the customer id is required and parsed with an empty label, unlike the optional customer
  // id in create.
  return carts_to_py(repo(api).for_customer(parse_uuid_arg(customer_id, "", UuidFault::kOmitted)));
}

std::uint64_t count(const Carts& api) {
  // Counts under the same empty filter as list.
  return repo(api).count(core::CartFilter{});
}

std::vector<Cart> get_abandoned(const Carts& api) {
  // Returns the carts the repository reports as abandoned, converted one by one.
  return carts_to_py(repo(api).get_abandoned());
}

std::vector<Cart> get_expired(const Carts& api) {
  // The Python get_expired is answered by the repository's expire_stale, not by a filtered list
  // call.
  return carts_to_py(repo(api).expire_stale());
}

// ---- Lines -------------------------------------------------------------------------------------

CartItem add_item(const Carts& api, std::string cart_id, AddCartItemInput item) {
  // The cart id is parsed first. Next come the optional product and variant ids, then the prices
  // and weight. A bad argument fails at the first of these in that order.
  const base::Uuid id = parse_uuid_arg(cart_id, "", UuidFault::kOmitted);
  core::AddCartItem line;
  line.product_id = parse_optional_uuid_arg(item.product_id, "product");
  line.variant_id = parse_optional_uuid_arg(item.variant_id, "variant");
  // The unit price is required. Original price and weight are optional and stay empty when absent.
  line.unit_price = decimal_from_py_float(item.unit_price, "unit_price");
  line.original_price = opt_decimal_from_py_float(item.original_price, "original_price");
  line.weight = opt_decimal_from_py_float(item.weight, "weight");
  line.sku = std::move(item.sku);
  line.name = std::move(item.name);
  // The quantity is copied as the integer given, with no check here.
  line.quantity = item.quantity;
  line.description = std::move(item.description);
  line.image_url = std::move(item.image_url);
  line.requires_shipping = item.requires_shipping;
  // Like backorder creation, adding a line goes through the embedded facade with the whole backend
  // rather than through repo.
  return cart_item_to_py(embedded::carts_add_item(api.store().backend(), id, std::move(line)));
}

CartItem update_item(const Carts& api, std::string item_id, std::optional<std::int32_t> quantity) {
  // Only the quantity can be changed through this call. An absent quantity is forwarded as an
  // empty optional.
  const base::Uuid id = parse_uuid_arg(item_id, "", UuidFault::kOmitted);
  core::UpdateCartItem input;
  input.quantity = quantity;
  return cart_item_to_py(repo(api).update_item(id, std::move(input)));
}

void remove_item(const Carts& api, std::string item_id) {
  // Takes the item's own id, not the cart's.
  repo(api).remove_item(parse_uuid_arg(item_id, "", UuidFault::kOmitted));
}

std::vector<CartItem> get_items(const Carts& api, std::string cart_id) {
  // Returns the cart's lines converted one by one, in repository order.
  return each_to_py<CartItem>(repo(api).get_items(parse_uuid_arg(cart_id, "", UuidFault::kOmitted)),
                              &cart_item_to_py);
}

void clear_items(const Carts& api, std::string cart_id) {
  // Takes the cart id and removes every line of that cart.
  repo(api).clear_items(parse_uuid_arg(cart_id, "", UuidFault::kOmitted));
}

// ---- Addresses, shipping and payment ----------------------------------------------------------

Cart set_shipping_address(const Carts& api, std::string id, CartAddress address) {
  const base::Uuid cart_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  // The Python address is converted to its core form before the repository call. Billing below
  // follows the same path.
  return cart_to_py(
      repo(api).set_shipping_address(cart_id, cart_address_to_core(std::move(address))));
}

Cart set_billing_address(const Carts& api, std::string id, CartAddress address) {
  const base::Uuid cart_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  return cart_to_py(
      repo(api).set_billing_address(cart_id, cart_address_to_core(std::move(address))));
}

Cart set_shipping(const Carts& api, std::string id, CartAddress address,
                  std::optional<std::string> shipping_method,
                  std::optional<std::string> shipping_carrier,
                  std::optional<Amount> shipping_amount) {
  // The amount is checked before the address is converted. A bad amount therefore fails before any
  // address work.
  const base::Uuid cart_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  core::SetCartShippingInput selection;
  if (shipping_amount) {
    // Unlike the other money arguments, which use decimal_from_py_float, the shipping amount is
    // read through the Amount's own decimal(). A value that yields no decimal raises ArgumentError
    // with a fixed message.
    std::optional<base::Decimal> amount = shipping_amount->decimal();
    if (!amount) throw ArgumentError("Invalid shipping amount");
    selection.shipping_amount = *amount;
  }
  // Address, method and carrier are set together. An omitted amount leaves shipping_amount unset
  // in the selection.
  selection.address = cart_address_to_core(std::move(address));
  selection.shipping_method = std::move(shipping_method);
  selection.shipping_carrier = std::move(shipping_carrier);
  // Goes through the embedded facade rather than repo, just as add_item does.
  return cart_to_py(
      embedded::carts_set_shipping(api.store().backend(), cart_id, std::move(selection)));
}

std::vector<ShippingRate> get_shipping_rates(const Carts& api, std::string id) {
  // Returns the repository's rate options for the cart, converted one by one.
  return each_to_py<ShippingRate>(
      repo(api).get_shipping_rates(parse_uuid_arg(id, "", UuidFault::kOmitted)),
      &shipping_rate_to_py);
}

Cart set_payment(const Carts& api, std::string id, std::string payment_method,
                 std::optional<std::string> payment_token) {
  // The payment method text is required and the token optional. Neither is checked here.
  const base::Uuid cart_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  core::SetCartPaymentInput input;
  input.payment_method = std::move(payment_method);
  input.payment_token = std::move(payment_token);
  return cart_to_py(repo(api).set_payment(cart_id, std::move(input)));
}

// ---- Tax and totals ----------------------------------------------------------------------------

Cart apply_discount(const Carts& api, std::string id, std::string coupon_code) {
  // The coupon code is passed as plain text. Whether it is valid is left to the repository.
  return cart_to_py(
      repo(api).apply_discount(parse_uuid_arg(id, "", UuidFault::kOmitted), coupon_code));
}

Cart remove_discount(const Carts& api, std::string id) {
  // Takes only the cart id; no coupon code is needed to remove it.
  return cart_to_py(repo(api).remove_discount(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

Cart set_tax(const Carts& api, std::string id, Amount tax_amount) {
  const base::Uuid cart_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  // The tax amount is read with decimal_from_py_float, labelled tax_amount, and the cart id is
  // parsed before it.
  const base::Decimal amount = decimal_from_py_float(tax_amount, "tax_amount");
  return cart_to_py(repo(api).set_tax(cart_id, amount));
}

Cart recalculate(const Carts& api, std::string id) {
  // Takes only the id and returns the cart as the repository leaves it after recalculating.
  return cart_to_py(repo(api).recalculate(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

// ---- Checkout and state changes ----------------------------------------------------------------

Cart mark_ready_for_payment(const Carts& api, std::string id) {
  // This and each state change below parse the id and return the cart as the repository leaves it.
  // Which transitions are allowed is the repository's rule.
  return cart_to_py(repo(api).mark_ready_for_payment(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

Cart begin_checkout(const Carts& api, std::string id) {
  return cart_to_py(repo(api).begin_checkout(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

CheckoutResult complete(const Carts& api, std::string id) {
  // Completion returns a CheckoutResult rather than a Cart, converted by checkout_result_to_py.
  return checkout_result_to_py(repo(api).complete(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

Cart cancel(const Carts& api, std::string id) {
  // The cart comes back in the cancelled state.
  return cart_to_py(repo(api).cancel(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

Cart abandon(const Carts& api, std::string id) {
  // Marks the cart abandoned on request.
  return cart_to_py(repo(api).abandon(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

Cart expire(const Carts& api, std::string id) {
  // Expires a single cart by id, unlike get_expired, which goes through expire_stale.
  return cart_to_py(repo(api).expire(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

Cart reserve_inventory(const Carts& api, std::string id) {
  // Returns the cart after the repository records the inventory hold.
  return cart_to_py(repo(api).reserve_inventory(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

Cart release_inventory(const Carts& api, std::string id) {
  // Returns the cart after the repository releases the inventory hold.
  return cart_to_py(repo(api).release_inventory(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

// Each entry gives the CPython text signature, a description and the operation's wording. The C++
// delete_cart is named delete on the Python side, and get and get_by_number share the wording "get
// cart".
constexpr MethodDef kCartsMethods[] = {
    api_method<&create,
               "create($self, customer_id=None, customer_email=None, customer_name=None, "
               "currency=None, expires_in_minutes=None)\n--\n\n"
               "Create a new cart.\n\n"
               "Args:\n"
               "    customer_id: Customer UUID (optional for guest checkout)\n"
               "    customer_email: Customer email (optional)\n"
               "    customer_name: Customer name (optional)\n"
               "    currency: Currency code (default \"USD\")\n"
               "    expires_in_minutes: Cart expiration time (optional)\n\n"
               "Returns:\n"
               "    Cart: The created cart",
               "create cart">(),
    api_method<&get,
               "get($self, id)\n--\n\n"
               "Get a cart by ID.\n\n"
               "Args:\n"
               "    id: Cart UUID\n\n"
               "Returns:\n"
               "    Cart or None if not found",
               "get cart">(),
    api_method<&get_by_number,
               "get_by_number($self, cart_number)\n--\n\n"
               "Get a cart by cart number.\n\n"
               "Args:\n"
               "    cart_number: Cart number string\n\n"
               "Returns:\n"
               "    Cart or None if not found",
               "get cart">(),
    api_method<&update,
               "update($self, id, customer_email=None, customer_phone=None, customer_name=None, "
               "shipping_method=None, coupon_code=None, notes=None)\n--\n\n"
               "Update a cart.\n\n"
               "Args:\n"
               "    id: Cart UUID\n"
               "    customer_email: Customer email (optional)\n"
               "    customer_phone: Customer phone (optional)\n"
               "    customer_name: Customer name (optional)\n"
               "    shipping_method: Shipping method string (optional)\n"
               "    coupon_code: Coupon code (optional)\n"
               "    notes: Notes (optional)\n\n"
               "Returns:\n"
               "    Cart: Updated cart",
               "update cart">(),
    api_method<&delete_cart,
               "delete($self, id)\n--\n\n"
               "Delete a cart.\n\n"
               "Args:\n"
               "    id: Cart UUID",
               "delete cart">(),
    api_method<&list,
               "list($self)\n--\n\n"
               "List all carts.\n\n"
               "Returns:\n"
               "    List[Cart]: All carts",
               "list carts">(),
    api_method<&for_customer,
               "for_customer($self, customer_id)\n--\n\n"
               "Get all carts for a customer.\n\n"
               "Args:\n"
               "    customer_id: Customer UUID\n\n"
               "Returns:\n"
               "    List[Cart]: Customer's carts",
               "get customer carts">(),
    api_method<&count,
               "count($self)\n--\n\n"
               "Count carts.\n\n"
               "Returns:\n"
               "    int: Number of carts",
               "count carts">(),
    api_method<&get_abandoned,
               "get_abandoned($self)\n--\n\n"
               "Get abandoned carts.\n\n"
               "Returns:\n"
               "    List[Cart]: Abandoned carts",
               "get abandoned carts">(),
    api_method<&get_expired,
               "get_expired($self)\n--\n\n"
               "Get expired carts.\n\n"
               "Returns:\n"
               "    List[Cart]: Expired carts",
               "get expired carts">(),
    api_method<&add_item,
               "add_item($self, cart_id, item)\n--\n\n"
               "Add an item to the cart.\n\n"
               "Args:\n"
               "    cart_id: Cart UUID\n"
               "    item: AddCartItemInput\n\n"
               "Returns:\n"
               "    CartItem: The added item",
               "add item">(),
    api_method<&update_item,
               "update_item($self, item_id, quantity=None)\n--\n\n"
               "Update a cart item.\n\n"
               "Args:\n"
               "    item_id: Cart item UUID\n"
               "    quantity: New quantity (optional)\n\n"
               "Returns:\n"
               "    CartItem: The updated item",
               "update item">(),
    api_method<&remove_item,
               "remove_item($self, item_id)\n--\n\n"
               "Remove an item from the cart.\n\n"
               "Args:\n"
               "    item_id: Cart item UUID",
               "remove item">(),
    api_method<&get_items,
               "get_items($self, cart_id)\n--\n\n"
               "Get all items in a cart.\n\n"
               "Args:\n"
               "    cart_id: Cart UUID\n\n"
               "Returns:\n"
               "    List[CartItem]: Cart items",
               "get items">(),
    api_method<&clear_items,
               "clear_items($self, cart_id)\n--\n\n"
               "Clear all items from a cart.\n\n"
               "Args:\n"
               "    cart_id: Cart UUID",
               "clear items">(),
    api_method<&set_shipping_address,
               "set_shipping_address($self, id, address)\n--\n\n"
               "Set the shipping address.\n\n"
               "Args:\n"
               "    id: Cart UUID\n"
               "    address: CartAddress\n\n"
               "Returns:\n"
               "    Cart: Updated cart",
               "set shipping address">(),
    api_method<&set_billing_address,
               "set_billing_address($self, id, address)\n--\n\n"
               "Set the billing address.\n\n"
               "Args:\n"
               "    id: Cart UUID\n"
               "    address: CartAddress\n\n"
               "Returns:\n"
               "    Cart: Updated cart",
               "set billing address">(),
    api_method<&set_shipping,
               "set_shipping($self, id, address, shipping_method=None, shipping_carrier=None, "
               "shipping_amount=None)\n--\n\n"
               "Set shipping address, method and amount.\n\n"
               "Args:\n"
               "    id: Cart UUID\n"
               "    address: CartAddress\n"
               "    shipping_method: Shipping method (optional)\n"
               "    shipping_carrier: Shipping carrier (optional)\n"
               "    shipping_amount: Shipping amount (optional)\n\n"
               "Returns:\n"
               "    Cart: Updated cart",
               "set shipping">(),
    api_method<&get_shipping_rates,
               "get_shipping_rates($self, id)\n--\n\n"
               "Get available shipping rates.\n\n"
               "Args:\n"
               "    id: Cart UUID\n\n"
               "Returns:\n"
               "    List[ShippingRate]: Shipping options",
               "get shipping rates">(),
    api_method<&set_payment,
               "set_payment($self, id, payment_method, payment_token=None)\n--\n\n"
               "Set the payment method.\n\n"
               "Args:\n"
               "    id: Cart UUID\n"
               "    payment_method: Payment method (e.g. \"credit_card\")\n"
               "    payment_token: Payment token (optional)\n\n"
               "Returns:\n"
               "    Cart: Updated cart",
               "set payment">(),
    api_method<&apply_discount,
               "apply_discount($self, id, coupon_code)\n--\n\n"
               "Apply a coupon code.\n\n"
               "Args:\n"
               "    id: Cart UUID\n"
               "    coupon_code: Coupon code\n\n"
               "Returns:\n"
               "    Cart: Updated cart",
               "apply discount">(),
    api_method<&remove_discount,
               "remove_discount($self, id)\n--\n\n"
               "Remove the coupon code.\n\n"
               "Args:\n"
               "    id: Cart UUID\n\n"
               "Returns:\n"
               "    Cart: Updated cart",
               "remove discount">(),
    api_method<&set_tax,
               "set_tax($self, id, tax_amount)\n--\n\n"
               "Set the tax amount.\n\n"
               "Args:\n"
               "    id: Cart UUID\n"
               "    tax_amount: Tax amount\n\n"
               "Returns:\n"
               "    Cart: Updated cart",
               "set tax">(),
    api_method<&recalculate,
               "recalculate($self, id)\n--\n\n"
               "Recalculate cart totals.\n\n"
               "Args:\n"
               "    id: Cart UUID\n\n"
               "Returns:\n"
               "    Cart: Updated cart",
               "recalculate">(),
    api_method<&mark_ready_for_payment,
               "mark_ready_for_payment($self, id)\n--\n\n"
               "Mark the cart ready for payment.\n\n"
               "Args:\n"
               "    id: Cart UUID\n\n"
               "Returns:\n"
               "    Cart: Updated cart",
               "mark ready">(),
    api_method<&begin_checkout,
               "begin_checkout($self, id)\n--\n\n"
               "Begin checkout.\n\n"
               "Args:\n"
               "    id: Cart UUID\n\n"
               "Returns:\n"
               "    Cart: Updated cart",
               "begin checkout">(),
    api_method<&complete,
               "complete($self, id)\n--\n\n"
               "Complete checkout and create an order.\n\n"
               "Args:\n"
               "    id: Cart UUID\n\n"
               "Returns:\n"
               "    CheckoutResult: The order made from the cart",
               "complete checkout">(),
    api_method<&cancel,
               "cancel($self, id)\n--\n\n"
               "Cancel a cart.\n\n"
               "Args:\n"
               "    id: Cart UUID\n\n"
               "Returns:\n"
               "    Cart: Cancelled cart",
               "cancel cart">(),
    api_method<&abandon,
               "abandon($self, id)\n--\n\n"
               "Mark a cart as abandoned.\n\n"
               "Args:\n"
               "    id: Cart UUID\n\n"
               "Returns:\n"
               "    Cart: Abandoned cart",
               "abandon cart">(),
    api_method<&expire,
               "expire($self, id)\n--\n\n"
               "Expire a cart.\n\n"
               "Args:\n"
               "    id: Cart UUID\n\n"
               "Returns:\n"
               "    Cart: Expired cart",
               "expire cart">(),
    api_method<&reserve_inventory,
               "reserve_inventory($self, id)\n--\n\n"
               "Mark the cart as holding inventory for 15 minutes.\n\n"
               "Args:\n"
               "    id: Cart UUID\n\n"
               "Returns:\n"
               "    Cart: Updated cart",
               "reserve inventory">(),
    api_method<&release_inventory,
               "release_inventory($self, id)\n--\n\n"
               "Release the cart's inventory hold.\n\n"
               "Args:\n"
               "    id: Cart UUID\n\n"
               "Returns:\n"
               "    Cart: Updated cart",
               "release inventory">(),
};

}  // namespace

// Registers the class as Carts with a one-line docstring over the method table above.
constinit ClassDef Carts::py_class =
    module_made_class<Carts>("Carts", "Cart and checkout management operations.", kCartsMethods);

}  // namespace veltrane::python
