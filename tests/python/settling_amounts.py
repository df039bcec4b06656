"""The totals that the calls settling a balance (a refund's rest, available credit, a remaining
quantity, an amount due) are tried with, as a caller reads them back from records as floats.

The float of a cent total lies a hair above it (1000.07, 1000.11, 1001.99, 0.07) or below it
(1000.01, 1000.13, 0.3); 1002.00 is held exactly; the rest carry the four places amounts are
stored with."""

from decimal import ROUND_HALF_EVEN, Decimal, localcontext

import veltrane_embedded as ve

hooks = getattr(ve, "_test_hooks", None)

TOTALS = ["1000.01", "1000.07", "1000.11", "1000.13", "1001.99", "1002.00", "0.07", "0.3",
          "0.0003", "9999.9999", "12345.6789", "123456789.1234"]


def read_as(value):
    """The engine's text of the decimal it takes a float argument for."""
    return hooks.opt_decimal_from_py_float(value, "amount")


def minus(a, *bs):
    """The text of a - b - ... on stored decimal texts, one step at a time as the engine's decimal
    works: exact whenever the result's coefficient fits in 96 bits (every figure of a thousand
    and its float's 25 places does), otherwise rounded half-even at the greatest scale where
    it fits."""
    with localcontext() as context:
        context.prec = 80
        result = Decimal(a)
        for b in bs:
            exact = result - Decimal(b)
            for places in range(max(0, -exact.as_tuple().exponent), -1, -1):
                result = exact.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_EVEN)
                if abs(result.scaleb(places)) < 2**96:
                    break
        return format(result, "f")
