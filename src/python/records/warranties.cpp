/*
 * Turns core warranty and claim models into the Python record types and describes each record
 * class to the binding: a constexpr field table per type names the attributes in order, with the
 * enums shown in their text style, and record_class builds each ClassDef from its table, along
 * with a text form that fills a format string from named fields.
 */
#include "python/records/warranties.h"

#include <utility>

#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

template <class E>
using Text = form::Enum<E, EnumStyle::kText>;

constexpr FieldDef kWarrantyFields[] = {
    field<&Warranty::id>("id"),
    field<&Warranty::warranty_number>("warranty_number"),
    field<&Warranty::customer_id>("customer_id"),
    field<&Warranty::product_id>("product_id"),
    field<&Warranty::order_id>("order_id"),
    field<&Warranty::status, Text<core::WarrantyStatus>>("status"),
    field<&Warranty::warranty_type, Text<core::WarrantyType>>("warranty_type"),
    field<&Warranty::start_date>("start_date"),
    field<&Warranty::end_date>("end_date"),
    field<&Warranty::created_at>("created_at"),
};

constexpr FieldDef kWarrantyClaimFields[] = {
    field<&WarrantyClaim::id>("id"),
    field<&WarrantyClaim::claim_number>("claim_number"),
    field<&WarrantyClaim::warranty_id>("warranty_id"),
    field<&WarrantyClaim::status, Text<core::ClaimStatus>>("status"),
    field<&WarrantyClaim::issue_description>("issue_description"),
    field<&WarrantyClaim::resolution, Text<core::ClaimResolution>>("resolution"),
    field<&WarrantyClaim::created_at>("created_at"),
};

}  // namespace

// The text form fills its placeholders from warranty_number, status and warranty_type in that
// order, so the format and the list of names must keep the same count.
constinit ClassDef Warranty::py_class = record_class<Warranty, kWarrantyFields>(
    "Warranty", "Warranty data returned from operations.",
    &text_form<Warranty, kWarrantyFields, "Warranty(number='{}', status='{}', type='{}')",
               "warranty_number", "status", "warranty_type">);

constinit ClassDef WarrantyClaim::py_class = record_class<WarrantyClaim, kWarrantyClaimFields>(
    "WarrantyClaim", "Warranty claim data.",
    &text_form<WarrantyClaim, kWarrantyClaimFields, "WarrantyClaim(number='{}', status='{}')",
               "claim_number", "status">);

// The braced values follow Warranty's member order, so reordering the struct's fields needs the
// same change here; an absent end_date becomes empty text, and a present one its to_rfc3339 form.
Warranty warranty_to_py(core::Warranty w) {
  return Warranty{w.id,
                  std::move(w.warranty_number),
                  w.customer_id,
                  w.product_id,
                  w.order_id,
                  w.status,
                  w.warranty_type,
                  w.start_date,
                  w.end_date ? w.end_date->to_rfc3339() : std::string(),
                  w.created_at};
}

WarrantyClaim warranty_claim_to_py(core::WarrantyClaim c) {
  return WarrantyClaim{c.id,     std::move(c.claim_number), c.warranty_id, c.status,
                       std::move(c.issue_description), c.resolution, c.created_at};
}

}  // namespace veltrane::python
