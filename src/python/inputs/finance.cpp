/*
 * Defines the Python field tables and signature docstrings of the two finance input classes. Each
 * table entry ties a struct member to its Python attribute name and, for some, a short doc. Each
 * docstring opens with a signature block whose parameters carry the defaults.
 */
#include "python/inputs/finance.h"

#include "python/binding/classes.h"

namespace veltrane::python {
namespace {

// One doc text, shared by recognition_start and recognition_end.
constexpr const char* kRatableDate = "ISO date (YYYY-MM-DD); required for ratable_over_time";

constexpr FieldDef kSetExchangeRateInputFields[] = {
    settable_field<&SetExchangeRateInput::base_currency>("base_currency"),
    settable_field<&SetExchangeRateInput::quote_currency>("quote_currency"),
    settable_field<&SetExchangeRateInput::rate>("rate"),
    settable_field<&SetExchangeRateInput::source>("source"),
};

constexpr FieldDef kPerformanceObligationInputFields[] = {
    settable_field<&PerformanceObligationInput::description>("description"),
    settable_field<&PerformanceObligationInput::allocated_amount>(
        "allocated_amount", "Exact decimal string; obligations must sum to the transaction price"),
    settable_field<&PerformanceObligationInput::recognition_method>(
        "recognition_method", "point_in_time, ratable_over_time, milestone"),
    settable_field<&PerformanceObligationInput::standalone_selling_price>(
        "standalone_selling_price", "Exact decimal string"),
    settable_field<&PerformanceObligationInput::recognition_start>("recognition_start",
                                                                   kRatableDate),
    settable_field<&PerformanceObligationInput::recognition_end>("recognition_end", kRatableDate),
};

}  // namespace

// source=None matches the std::optional member; the three parameters before it have no default, so
// the signature's required count is 3.
constinit ClassDef SetExchangeRateInput::py_class =
    input_class<SetExchangeRateInput,
                "SetExchangeRateInput(base_currency, quote_currency, rate, source=None)\n--\n\n"
                "Input for setting an exchange rate.",
                kSetExchangeRateInputFields>();

// Adjacent literals join into one docstring. The three trailing parameters default to None,
// matching the optional members, so required is 3.
constinit ClassDef PerformanceObligationInput::py_class =
    input_class<PerformanceObligationInput,
                "PerformanceObligationInput(description, allocated_amount, recognition_method, "
                "standalone_selling_price=None, recognition_start=None, "
                "recognition_end=None)\n--\n\n"
                "Input for a performance obligation under a revenue contract.",
                kPerformanceObligationInputFields>();

}  // namespace veltrane::python
