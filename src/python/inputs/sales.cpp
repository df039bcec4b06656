/*
 * Describes to Python the sales input classes: order and cart lines, product variants, cart
 * addresses and stock snapshot lines. Each uses a FieldDef table naming the attribute for every
 * struct member. input_class joins that table to a docstring whose opening signature, before the
 * "--" line, lists the required arguments first and the None defaults after. Prices are Amount
 * values, while the stock quantities are strings documented as exact decimals. sales_to_core.cpp
 * later turns the order and variant inputs into core domain values.
 */
#include "python/inputs/sales.h"

#include "python/binding/classes.h"

namespace veltrane::python {
namespace {

// Doc text for the two stock quantity fields below.
constexpr const char* kExactDecimal = "Exact decimal string";

constexpr FieldDef kCreateOrderItemInputFields[] = {
    settable_field<&CreateOrderItemInput::sku>("sku"),
    settable_field<&CreateOrderItemInput::name>("name"),
    settable_field<&CreateOrderItemInput::quantity>("quantity"),
    settable_field<&CreateOrderItemInput::unit_price>("unit_price"),
    settable_field<&CreateOrderItemInput::product_id>("product_id"),
    settable_field<&CreateOrderItemInput::variant_id>("variant_id"),
};

// The table follows the struct's member order, while the signature places the optional name after
// price.
constexpr FieldDef kCreateProductVariantInputFields[] = {
    settable_field<&CreateProductVariantInput::sku>("sku"),
    settable_field<&CreateProductVariantInput::name>("name"),
    settable_field<&CreateProductVariantInput::price>("price"),
    settable_field<&CreateProductVariantInput::compare_at_price>("compare_at_price"),
};

// Built with field rather than settable_field, as the record tables in agents.cpp are, since the
// struct also serves as the address carts return.
constexpr FieldDef kCartAddressFields[] = {
    field<&CartAddress::first_name>("first_name"), field<&CartAddress::last_name>("last_name"),
    field<&CartAddress::company>("company"),       field<&CartAddress::line1>("line1"),
    field<&CartAddress::line2>("line2"),           field<&CartAddress::city>("city"),
    field<&CartAddress::state>("state"),           field<&CartAddress::postal_code>("postal_code"),
    field<&CartAddress::country>("country"),       field<&CartAddress::phone>("phone"),
    field<&CartAddress::email>("email"),
};

// Eleven entries, one per member. The first four are required in the signature, and the other
// seven default to None.
constexpr FieldDef kAddCartItemInputFields[] = {
    settable_field<&AddCartItemInput::sku>("sku"),
    settable_field<&AddCartItemInput::name>("name"),
    settable_field<&AddCartItemInput::quantity>("quantity"),
    settable_field<&AddCartItemInput::unit_price>("unit_price"),
    settable_field<&AddCartItemInput::product_id>("product_id"),
    settable_field<&AddCartItemInput::variant_id>("variant_id"),
    settable_field<&AddCartItemInput::description>("description"),
    settable_field<&AddCartItemInput::image_url>("image_url"),
    settable_field<&AddCartItemInput::original_price>("original_price"),
    settable_field<&AddCartItemInput::weight>("weight"),
    settable_field<&AddCartItemInput::requires_shipping>("requires_shipping"),
};

constexpr FieldDef kCaptureStockLineInputFields[] = {
    settable_field<&CaptureStockLineInput::product_id>("product_id"),
    settable_field<&CaptureStockLineInput::sku>("sku"),
    settable_field<&CaptureStockLineInput::quantity_on_hand>("quantity_on_hand", kExactDecimal),
    settable_field<&CaptureStockLineInput::quantity_available>("quantity_available", kExactDecimal),
    settable_field<&CaptureStockLineInput::location>("location"),
};

}  // namespace

// quantity is a 32-bit integer and unit_price an Amount; both are required arguments.
constinit ClassDef CreateOrderItemInput::py_class =
    input_class<CreateOrderItemInput,
                "CreateOrderItemInput(sku, name, quantity, unit_price, product_id=None, "
                "variant_id=None)\n--\n\nInput for creating an order item.",
                kCreateOrderItemInputFields>();

constinit ClassDef CreateProductVariantInput::py_class =
    input_class<CreateProductVariantInput,
                "CreateProductVariantInput(sku, price, name=None, compare_at_price=None)\n--\n\n"
                "Input for creating a product variant.",
                kCreateProductVariantInputFields>();

// Besides the table, the class gets a text form whose three placeholders take first_name,
// last_name and city in that order. For first_name "A", last_name "B" and city "C" it reads
// CartAddress(name='A B', city='C').
constinit ClassDef CartAddress::py_class =
    input_class<CartAddress,
                "CartAddress(first_name, last_name, line1, city, postal_code, country, "
                "company=None, line2=None, state=None, phone=None, email=None)\n--\n\n"
                "Cart address data.",
                kCartAddressFields>(
        &text_form<CartAddress, kCartAddressFields, "CartAddress(name='{} {}', city='{}')",
                   "first_name", "last_name", "city">);

constinit ClassDef AddCartItemInput::py_class =
    input_class<AddCartItemInput,
                "AddCartItemInput(sku, name, quantity, unit_price, product_id=None, "
                "variant_id=None, description=None, image_url=None, original_price=None, "
                "weight=None, requires_shipping=None)\n--\n\nInput for adding a cart item.",
                kAddCartItemInputFields>();

// Both quantities are held as the strings given, unlike the int32 quantity of order and cart
// lines.
constinit ClassDef CaptureStockLineInput::py_class =
    input_class<CaptureStockLineInput,
                "CaptureStockLineInput(product_id, sku, quantity_on_hand, quantity_available, "
                "location=None)\n--\n\nA line on a capture-stock-snapshot request. Quantities "
                "are exact decimal\nstrings.",
                kCaptureStockLineInputFields>();

}  // namespace veltrane::python
